#include "sentry/session_end.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <sys/timerfd.h>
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

WakeAlarm::WakeAlarm() : m_fd(timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK)) {}

WakeAlarm::~WakeAlarm() {
    if (m_fd >= 0) ::close(m_fd);
}

bool WakeAlarm::arm(int64_t when) {
    if (m_fd < 0) return false;
    itimerspec at{};
    at.it_value.tv_sec = time_t(when);
    return timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &at, nullptr) == 0;
}
