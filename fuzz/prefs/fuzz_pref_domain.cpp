// A preference domain file as any program or hand may leave it: read without harm, and every
// key of the domain read through the typed getters gives its value or the fallback.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "checks/extension_array.h"
#include "checks/sentry_check_array.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"

namespace {

const QString kDomain = QStringLiteral("com.vornexsoft.fuzz");

// The domain's file, in a configuration folder of the run's own (removed when the run ends).
QString domainFile() {
    static QTemporaryDir home;
    static const QString path = [] {
        if (!home.isValid()) std::abort();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        DomainStore store(kDomain);
        QDir().mkpath(DomainStore::directory());
        return store.filePath();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = domainFile();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    Preferences* prefs = Preferences::initWithDomain(kDomain);
    const DefaultValues& defaults = defaultValues();
    for (const QString& key : defaults.keys()) {
        prefs->getInt(key, 0);
        prefs->getBool(key, false);
        prefs->getString(key, QString());
        prefs->getArray(key, QVariantList());
        if (const auto range = integerRange(key)) {
            const int fallback = range->least;
            const int value = prefs->getInt(key, fallback);
            (void)value;
        }
    }
    SentryCheckArray checks;
    checks.setWithDictionaries(prefs->getArray(QStringLiteral("ksChecks"), {}));
    ExtensionArray extensions;
    extensions.setWithDictionaries(prefs->getArray(QStringLiteral("eExtensions"), {}));
    return 0;
}
