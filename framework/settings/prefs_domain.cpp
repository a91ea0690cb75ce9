/*
 * Reads and writes one shared settings domain so that the result holds just the keys of the
 * defaults table. completedDomain fills gaps from that table; loadCompletedDomain runs it on a
 * plain read and, when a default was needed, once more inside the store's update.
 * storeDomainChanges merges a program's edits with what is stored, using sameStoredValue to tell
 * which keys were edited.
 */
#include "settings/prefs_domain.h"

#include "preferences/domain_store.h"
#include "preferences/preferences.h"

#include <QJsonValue>

QVariantMap completedDomain(const QVariantMap& stored, bool* defaultsUsed) {
    const DefaultValues& defaults = defaultValues();
    QVariantMap values;
    bool used = false;
    for (const QString& key : defaults.keys()) {
        const auto found = stored.constFind(key);
        if (found != stored.constEnd()) {
            values.insert(key, *found);
        } else {
            values.insert(key, defaults.value(key));
            used = true;
        }
    }
    if (defaultsUsed) *defaultsUsed = used;
    return values;
}

bool sameStoredValue(const QVariant& a, const QVariant& b) {
    return QJsonValue::fromVariant(a) == QJsonValue::fromVariant(b);
}

bool sameDomain(const QVariantMap& a, const QVariantMap& b) {
    // With equal sizes, finding each key of a in b also proves that b has no extra key.
    if (a.size() != b.size()) return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd() || !sameStoredValue(*it, *other)) return false;
    }
    return true;
}

QVariantMap loadCompletedDomain() {
    DomainStore store(kVornexDomain);
    bool used = false;
    QVariantMap values = completedDomain(store.read(), &used);
    if (used)
        // Completed again under the lock, from what is stored by then.
        store.update([&values](QVariantMap& stored) { stored = values = completedDomain(stored); });
    return values;
}

QVariantMap storeDomainChanges(const QVariantMap& working, const QVariantMap& base) {
    Preferences& prefs = *Preferences::preferencesWithDomainName(kVornexDomain);
    const QVariantMap stored = prefs.persistentDomain();
    QVariantMap values;
    for (const QString& key : defaultValues().keys()) {
        const QVariant mine = working.value(key);
        const bool untouched = sameStoredValue(mine, base.value(key));
        const auto theirs = stored.constFind(key);
        // With base 1 and stored 5, a working 1 yields 5, while a working 2 wins over the 5; a key
        // absent from the store takes the working value.
        values.insert(key, untouched && theirs != stored.constEnd() ? *theirs : mine);
    }
    prefs.setPersistentDomain(values);
    return values;
}
