#include "sentry/closing_action.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <cerrno>

namespace {

struct SessionManager {
    const char* service;
    const char* path;
    const char* interface;
    const char* method;
    QVariantList arguments;
};

// The desktops' session managers, each asked to log out with its own confirmation, as a user
// choosing Log Out would be.
QList<SessionManager> sessionManagers() {
    return {
        {"org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         "Logout",
         {QVariant::fromValue(uint(0))}},
        {"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt", "promptLogout", {}},
        {"org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface", "logout", {1, 0, -1}},
        {"org.xfce.SessionManager",
         "/org/xfce/SessionManager",
         "org.xfce.Session.Manager",
         "Logout",
         {true, true}},
    };
}

const char kLogind[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";

bool registered(const QDBusConnection& bus, const QString& service) {
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}

// A refused request as an error number of the system.
int statusOf(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::AccessDenied:
        return EPERM;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
        return ETIMEDOUT;
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
        return ENOSYS;
    default:
        break;
    }
    return error.name().contains(QLatin1String("Interactive")) ||
                   error.name().contains(QLatin1String("NotAuthorized"))
               ? EPERM
               : EIO;
}

ClosingResult call(const QDBusConnection& bus, const QDBusMessage& message,
                   const QString& facility) {
    // Long enough for a question the facility asks first (polkit, a confirmation).
    const QDBusMessage reply = bus.call(message, QDBus::Block, 120000);
    ClosingResult result;
    result.facility = facility;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        result.kind = ClosingResult::Failed;
        result.status = statusOf(QDBusError(reply));
    } else {
        result.kind = ClosingResult::Sent;
    }
    return result;
}

ClosingResult logindPower(ClosingAction action) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!registered(bus, QString::fromLatin1(kLogind))) return ClosingResult();
    QDBusMessage message = QDBusMessage::createMethodCall(
        kLogind, kLogindPath, kLogindManager,
        action == ClosingAction::ShutDown ? QStringLiteral("PowerOff") : QStringLiteral("Reboot"));
    message << true; // interactive: polkit may ask the user
    return call(bus, message, QString::fromLatin1(kLogind));
}

// logind's own session of this process: $XDG_SESSION_ID, else the one it finds for us ("auto").
ClosingResult logindTerminate() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!registered(bus, QString::fromLatin1(kLogind))) return ClosingResult();
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) id = QStringLiteral("auto");
    QDBusMessage get = QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager,
                                                      QStringLiteral("GetSession"));
    get << id;
    const QDBusMessage reply = bus.call(get);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        ClosingResult failed;
        failed.kind = ClosingResult::Failed;
        failed.status = statusOf(QDBusError(reply));
        failed.facility = QString::fromLatin1(kLogind);
        return failed;
    }
    const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
    const QDBusMessage terminate = QDBusMessage::createMethodCall(
        kLogind, path, QStringLiteral("org.freedesktop.login1.Session"),
        QStringLiteral("Terminate"));
    return call(bus, terminate, QString::fromLatin1(kLogind));
}

} // namespace

QString closingActionName(ClosingAction action) {
    switch (action) {
    case ClosingAction::ShutDown:
        return QStringLiteral("Shut Down");
    case ClosingAction::Restart:
        return QStringLiteral("Restart");
    case ClosingAction::LogOut:
        break;
    }
    return QStringLiteral("Log Out");
}

ClosingResult DesktopClosingFacility::send(ClosingAction action) {
    if (action != ClosingAction::LogOut) return logindPower(action);
    QDBusConnection session = QDBusConnection::sessionBus();
    for (const SessionManager& manager : sessionManagers()) {
        if (!registered(session, QString::fromLatin1(manager.service))) continue;
        QDBusMessage message = QDBusMessage::createMethodCall(manager.service, manager.path,
                                                              manager.interface, manager.method);
        message.setArguments(manager.arguments);
        return call(session, message, QString::fromLatin1(manager.service));
    }
    return logindTerminate();
}
