#include "sentry/session_end.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

QByteArray logoutWorkNotePath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.startsWith('/')) return QByteArray();
    return runtime + "/vornex/sentry-logout-done";
}

void noteLogoutWorkDone() {
    const QByteArray path = logoutWorkNotePath();
    if (path.isEmpty()) return;
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

bool takeLogoutWorkNote() {
    const QByteArray path = logoutWorkNotePath();
    return !path.isEmpty() && ::unlink(path.constData()) == 0;
}

void requestWakeUp(int64_t when) {
    const QString run = QStandardPaths::findExecutable(QStringLiteral("systemd-run"));
    if (run.isEmpty() || qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const time_t t = time_t(when);
    tm local{};
    localtime_r(&t, &local);
    char calendar[32];
    strftime(calendar, sizeof calendar, "%Y-%m-%d %H:%M:%S", &local);
    // One timer per wake-up time: asking twice for the same time is refused, and harmless.
    QProcess::startDetached(
        run, {QStringLiteral("--user"), QStringLiteral("--quiet"), QStringLiteral("--collect"),
              QStringLiteral("--unit=vornex-sentry-wake-%1").arg(when),
              QStringLiteral("--on-calendar=%1").arg(calendar),
              QStringLiteral("--timer-property=WakeSystem=yes"),
              QStringLiteral("--timer-property=AccuracySec=1s"), QStringLiteral("true")});
}
