// The records of security checks and extension lists, as stored in a domain that another
// program or a hand edit may have damaged: any JSON reads without harm, and what is read once
// is kept exactly by the next store and read (a fixed point), so a damaged record cannot
// change again each time the agent or the preferences store it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "checks/extension_array.h"
#include "checks/sentry_check_array.h"

namespace {

// The list as it comes back from the domain file: stored as JSON and read again.
QVariantList throughJson(const QVariantList& list) {
    return QJsonDocument(QJsonArray::fromVariantList(list)).array().toVariantList();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isArray()) return 0;
    const QVariantList records = document.array().toVariantList();

    SentryCheckArray checks;
    checks.setWithDictionaries(records);
    SentryCheckArray checksAgain;
    checksAgain.setWithDictionaries(throughJson(checks.dictionaries()));
    if (checksAgain.count() != checks.count()) std::abort();
    for (int i = 0; i < checks.count(); ++i)
        if (checksAgain.checkAtIndex(i) != checks.checkAtIndex(i)) std::abort();

    ExtensionArray extensions;
    extensions.setWithDictionaries(records);
    const QVariantList stored = throughJson(extensions.dictionaries());
    ExtensionArray extensionsAgain;
    extensionsAgain.setWithDictionaries(stored);
    if (throughJson(extensionsAgain.dictionaries()) != stored) std::abort();
    return 0;
}
