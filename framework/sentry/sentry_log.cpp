#include "sentry/sentry_log.h"

#include "preferences/preferences.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

const QString kDefaultLogSetting = QStringLiteral("~/.local/state/vornex/Vornex Sentry.log");

namespace {

// The text older settings carry for the same default place.
const QString kOtherPlatformDefault = QStringLiteral("~/Library/logs/Vornex Sentry.log");

QByteArray home() {
    return QFile::encodeName(QDir::homePath());
}

// The folders above path, made when missing (the state folder need not exist yet).
void makeFolders(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0) return;
    QDir().mkpath(QFile::decodeName(path.left(slash)));
}

bool writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

QByteArray defaultSentryLogPath() {
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    const QByteArray folder = state.startsWith('/') ? state : home() + "/.local/state";
    return folder + "/vornex/Vornex Sentry.log";
}

QByteArray sentryLogPath() {
    Preferences* prefs = Preferences::preferencesWithDomainName(kVornexDomain);
    if (!prefs->getBool(QStringLiteral("ksWriteToLog"), true)) return QByteArray();
    const QString setting = prefs->getString(QStringLiteral("ksLogFile"), kDefaultLogSetting);
    if (setting.isEmpty()) return QByteArray();
    if (setting == kDefaultLogSetting || setting == kOtherPlatformDefault)
        return defaultSentryLogPath();
    QByteArray path = QFile::encodeName(setting);
    if (path == "~" || path.startsWith("~/")) path = home() + path.mid(1);
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
}

void WriteToLog(const char* format, ...) {
    const QByteArray path = sentryLogPath();
    if (path.isEmpty()) return;

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03ld: ", long(now.tv_nsec / 1000000));

    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&message[0], size_t(length) + 1, format, args);
    va_end(args);

    makeFolders(path);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, std::string(stamp) + message + "\n");
    ::close(fd);
}
