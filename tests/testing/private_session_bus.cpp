#include "testing/private_session_bus.h"

#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

bool PrivateSessionBus::start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return false;
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start(daemon, {"--session", "--print-address", "--nofork"});
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead()) return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon.readLine().trimmed());
    return true;
}

PrivateSessionBus::~PrivateSessionBus() {
    m_daemon.terminate();
    m_daemon.waitForFinished();
}
