#include "checks/sentry_check_array.h"

QVariantList SentryCheckArray::dictionaries() const {
    QVariantList out;
    for (const SentryCheck& c : array)
        out.append(c.dictionary());
    return out;
}

void SentryCheckArray::setWithDictionaries(const QVariantList& dictionaries) {
    array.clear();
    for (const QVariant& d : dictionaries)
        array.append(SentryCheck::sentryCheckWithDictionary(d.toMap()));
}
