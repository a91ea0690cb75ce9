#include "preferences/preferences.h"

#include "checks/extension_array.h"
#include "preferences/domain_store.h"
#include "values/pref_utils.h"
#include "prefpane/preferences_bus.h"

#include <limits>

namespace {

Preferences* g_shared = nullptr;

// Every write of the shared domain passes here, so every program that writes it tells the
// running ones, whoever wrote.
bool announced(const QString& domain, bool written) {
    if (written && domain == kVornexDomain)
        postNotification(QString::fromLatin1(kDefaultsChangedName));
    return written;
}

} // namespace

Preferences* Preferences::preferences() {
    if (!g_shared) g_shared = new Preferences(QString());
    return g_shared;
}

Preferences* Preferences::preferencesWithDomainName(const QString& name) {
    if (!g_shared) g_shared = new Preferences(name);
    return g_shared;
}

Preferences* Preferences::initWithDomain(const QString& name) {
    Preferences* p = preferences();
    p->m_domainName = name;
    return p;
}

void Preferences::dispose() {
    delete g_shared;
    g_shared = nullptr;
}

QVariant Preferences::value(const QString& key) const {
    if (m_domainName.isEmpty()) return QVariant();
    return DomainStore(m_domainName).read().value(key);
}

int Preferences::getInt(const QString& key, int fallback) const {
    const QVariant v = value(key);
    if (!prefIsNumber(v)) return fallback;
    const int64_t n = prefInteger(v);
    if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(n);
}

bool Preferences::getBool(const QString& key, bool fallback) const {
    const QVariant v = value(key);
    if (!prefIsNumber(v)) return fallback;
    // Non-zero is true, fractions included.
    return v.typeId() == QMetaType::Double ? v.toDouble() != 0.0 : prefInteger(v) != 0;
}

QString Preferences::getString(const QString& key, const QString& fallback) const {
    bool ok = false;
    const QString s = prefString(value(key), &ok);
    return ok ? s : fallback;
}

QVariantList Preferences::getArray(const QString& key, const QVariantList& fallback) const {
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantList) return fallback;
    return v.toList();
}

bool Preferences::setValue(const QString& key, const QVariant& value) {
    if (m_domainName.isEmpty()) return false;
    DomainStore store(m_domainName);
    // A damaged settings file was read as the defaults: they are what the next write keeps.
    if (m_domainName == kVornexDomain) store.startDamagedFrom(defaultValues().toMap());
    const bool written = store.update([&](QVariantMap& domain) { domain[key] = value; });
    return announced(m_domainName, written);
}

bool Preferences::setInt(int value, const QString& key) {
    return setValue(key, value);
}
bool Preferences::setBool(bool value, const QString& key) {
    return setValue(key, value);
}
bool Preferences::setString(const QString& value, const QString& key) {
    return setValue(key, value);
}
bool Preferences::setArray(const QVariantList& value, const QString& key) {
    return setValue(key, value);
}

QVariantMap Preferences::persistentDomain() const {
    if (m_domainName.isEmpty()) return {};
    return DomainStore(m_domainName).read();
}

bool Preferences::setPersistentDomain(const QVariantMap& values) {
    if (m_domainName.isEmpty()) return false;
    return announced(m_domainName, DomainStore(m_domainName).replace(values));
}

const DefaultValues& defaultValues() {
    static const DefaultValues table = [] {
        const ExtensionArray extensions = ExtensionArray::defaultExtensions();
        DefaultValues d;
        d.append("eAlgorithm", 1);
        d.append("eOverwrite", false);
        d.append("eCBCMode", true);
        d.append("eRemember", false);
        d.append("eCompress", true);
        d.append("eStoreFolder", true);
        d.append("eObscure", true);
        d.append("eDelete", false);
        d.append("eExtensions", extensions.dictionaries());
        d.append("dAllItems", true);
        d.append("dOverwrite", false);
        d.append("dRemember", false);
        d.append("dObscure", true);
        d.append("dDelete", false);
        d.append("sdRemindDelete", true);
        d.append("sdRemindSysFileWipe", false);
        d.append("sdRemoveMenu", false);
        d.append("sdOverwriteHD", 4u);
        d.append("sdOverwriteMem", 10u);
        d.append("ktWrapChar", 70u);
        // Empty: the words that say what belongs there are the fields' hints, never values.
        d.append("ktUserName", QString());
        d.append("ktEmail", QString());
        d.append("ktServerName", QString());
        d.append("ksChecks", QVariantList());
        d.append("ksWriteToLog", true);
        // The state folder of the freedesktop layout ($XDG_STATE_HOME) is where logs live.
        d.append("ksLogFile", QStringLiteral("~/.local/state/vornex/Vornex Sentry.log"));
        d.append("acFiles", QVariantList());
        d.append("tabViewItem", QStringLiteral("Encrypt"));
        // Seconds after which Vornex Text clears decrypted text it put on the clipboard, when the
        // clipboard still holds it; 0: never.
        d.append("ktClearClipboard", 0u);
        return d;
    }();
    return table;
}

std::optional<IntegerRange> integerRange(const QString& key) {
    if (key == QLatin1String("sdOverwriteHD")) return IntegerRange{1, 35};
    if (key == QLatin1String("sdOverwriteMem")) return IntegerRange{1, 100};
    // A line of a mail message may hold 998 characters.
    if (key == QLatin1String("ktWrapChar")) return IntegerRange{1, 998};
    if (key == QLatin1String("ktClearClipboard")) return IntegerRange{0, 86400};
    return std::nullopt;
}

QString mailFieldHint(const QString& key) {
    if (key == QLatin1String("ktUserName")) return QStringLiteral("Your Name");
    if (key == QLatin1String("ktEmail")) return QStringLiteral("Your E-mail");
    if (key == QLatin1String("ktServerName")) return QStringLiteral("Your SMTP Server");
    return QString();
}
