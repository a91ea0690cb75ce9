#include "prefpane/preferences_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

namespace {

// libdbus would otherwise try to start a bus through X11 when it finds no address.
bool sessionBusReachable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// A bus that does not answer this quickly is not waited for any longer.
constexpr int kFlushTimeoutMs = 1000;

} // namespace

QDBusConnection suiteBus() {
    if (sessionBusReachable()) return QDBusConnection::sessionBus();
    return QDBusConnection(QStringLiteral("vornex-no-session-bus"));
}

bool postNotification(const QString& name) {
    QDBusConnection bus = suiteBus();
    if (!bus.isConnected()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kNotificationsPath),
                                                     QString::fromLatin1(kNotificationsInterface),
                                                     QString::fromLatin1(kPostedSignal));
    signal << name << QString::fromLatin1(kNotificationObject);
    if (!bus.send(signal)) return false;
    // The signal may still be queued when a writer such as a command line ends right after.
    // The bus answers in order, so once it has answered this the signal is out.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    bus.call(ping, QDBus::Block, kFlushTimeoutMs);
    return true;
}
