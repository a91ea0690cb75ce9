// A stand-in for the preferences program, for the launcher's tests only. It owns the service
// name, serves switchToTab and posts "Preferences Loaded" as the real program does, and records
// what happened to it, one line per event ("<pid> start <arguments>", "<pid> switch <label>"),
// in the file named by VORNEX_STAND_IN_LOG. How it behaves comes from the environment, since the
// launcher passes only --tab:
//   VORNEX_STAND_IN_DELAY_MS   owns the name only after this long
//   VORNEX_STAND_IN_NEVER      never owns it
//   VORNEX_STAND_IN_ON_SWITCH  after switching: "quit" (closed without a change), "choose:N"
//                              (stores N as "eAlgorithm"), "post:NAME" (posts that notification)
// With "--set KEY N" it is instead a writer without an event loop, like a command line: it stores
// the number N under KEY in the shared domain and ends.
#include "../bus_leak_check.h"

#include "preferences/preferences.h"
#include "prefpane/preferences_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <unistd.h>

namespace {

void record(const QString& event) {
    QFile log(qEnvironmentVariable("VORNEX_STAND_IN_LOG"));
    if (log.fileName().isEmpty() || !log.open(QIODevice::Append)) return;
    log.write(QStringLiteral("%1 %2\n").arg(::getpid()).arg(event).toUtf8());
}

class PreferencesObject : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.interface() != QLatin1String(kPreferencesInterface) ||
            message.member() != QLatin1String(kSwitchToTabMethod) ||
            message.signature() != QLatin1String("s"))
            return false;
        const QString tab = message.arguments().value(0).toString();
        record(QStringLiteral("switch ") + tab);
        bus.send(message.createReply());
        afterSwitch(qEnvironmentVariable("VORNEX_STAND_IN_ON_SWITCH"));
        return true;
    }

  private:
    static void afterSwitch(const QString& what) {
        if (what == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else if (what.startsWith(QLatin1String("choose:"))) {
            Preferences::initWithDomain(kVornexDomain)
                ->setInt(what.mid(7).toInt(), QStringLiteral("eAlgorithm"));
        } else if (what.startsWith(QLatin1String("post:"))) {
            postNotification(what.mid(5));
        }
    }
};

void ownName(PreferencesObject* object) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QString::fromLatin1(kPreferencesPath), object) ||
        !bus.registerService(QString::fromLatin1(kPreferencesService))) {
        record(QStringLiteral("refused"));
        QCoreApplication::exit(1);
        return;
    }
    postNotification(QString::fromLatin1(kPreferencesLoadedName));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--set") == 0) {
        return Preferences::initWithDomain(kVornexDomain)
                       ->setInt(QByteArray(argv[3]).toInt(), QString::fromUtf8(argv[2]))
                   ? 0
                   : 1;
    }
    QCoreApplication app(argc, argv);
    record(QStringLiteral("start ") + app.arguments().mid(1).join(' '));
    // Whatever the test does, the stand-in does not outlive it by much.
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    PreferencesObject object;
    if (qEnvironmentVariableIsEmpty("VORNEX_STAND_IN_NEVER"))
        QTimer::singleShot(qEnvironmentVariableIntValue("VORNEX_STAND_IN_DELAY_MS"), &app,
                           [&object] { ownName(&object); });
    return app.exec();
}
