#include "sentry/logind_watch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindWatch::LogindWatch(QObject* parent) : QObject(parent) {}

bool LogindWatch::start() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                SLOT(prepareForShutdown(bool)));
    bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
    return inhibit();
}

bool LogindWatch::inhibit() {
    if (m_inhibitor.isValid()) return true;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    message << QStringLiteral("shutdown") << QStringLiteral("Vornex Sentry")
            << QStringLiteral("Runs the log-out security checks") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(message);
    if (!reply.isValid()) return false;
    m_inhibitor = reply.value();
    return m_inhibitor.isValid();
}

void LogindWatch::release() {
    // The last copy of the descriptor closes it.
    m_inhibitor = QDBusUnixFileDescriptor();
}

void LogindWatch::prepareForShutdown(bool active) {
    if (active)
        emit shutdownAhead();
    else
        emit shutdownCalledOff();
}

void LogindWatch::prepareForSleep(bool active) {
    if (!active) emit wokeUp();
}
