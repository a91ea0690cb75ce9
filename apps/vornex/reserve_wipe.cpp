#include "reserve_wipe.h"

#include "cli_common.h"

#include "files/path_text.h"
#include "preferences/preferences.h"
#include "prefpane/suite_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cli {
namespace {

// pkexec by its own path: a PATH of the caller's never chooses what runs as root.
constexpr char kPkexec[] = "/usr/bin/pkexec";

// The installed helper lives in the suite's libexec folder; a build tree keeps it beside us.
QString helperPath() {
    const QString own =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    const QString installed =
        QDir::cleanPath(own + QStringLiteral("/../libexec/vornex/vornex-wipe-reserve"));
    if (isExecutableFile(installed)) return installed;
    return suiteProgramPath(QStringLiteral("vornex-wipe-reserve"), own);
}

} // namespace

bool wipeReserve(const QString& command, const QByteArray& mountPoint) {
    const QString volume = displayPath(mountPoint);
    const QString helper = helperPath();
    if (helper.isEmpty()) {
        printError(command, QStringLiteral("%1: the reserve was not wiped: vornex-wipe-reserve "
                                           "is not installed")
                                .arg(volume));
        return false;
    }
    if (access(kPkexec, X_OK) != 0) {
        printError(command, QStringLiteral("%1: the reserve was not wiped: %2 is missing (the "
                                           "polkit package provides it)")
                                .arg(volume, QString::fromLatin1(kPkexec)));
        return false;
    }
    const int passes = Preferences::preferencesWithDomainName(kVornexDomain)
                           ->getInt(QStringLiteral("sdOverwriteHD"), 4);
    const QByteArray program = QFile::encodeName(helper);
    const QByteArray passText = QByteArray::number(qBound(1, passes, 35));
    char* argv[] = {const_cast<char*>(kPkexec), const_cast<char*>(program.constData()),
                    const_cast<char*>("--passes"), const_cast<char*>(passText.constData()),
                    const_cast<char*>(mountPoint.constData()), nullptr};
    printOut(QStringLiteral("%1: the blocks kept for the superuser need an administrator's "
                            "password")
                 .arg(volume));
    pid_t child = 0;
    if (const int err = posix_spawn(&child, kPkexec, nullptr, nullptr, argv, environ); err != 0) {
        printError(command, QStringLiteral("%1: the reserve was not wiped: %2")
                                .arg(volume, QString::fromLocal8Bit(std::strerror(err))));
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    switch (code) {
    case 0:
        return true;
    case 126:
    case 127:
        // pkexec's answers when the password was not given or not accepted.
        printError(command, QStringLiteral("%1: the reserve was not wiped: no administrator "
                                           "allowed it")
                                .arg(volume));
        return false;
    case 4:
        return true; // reached; what stayed out of reach the helper said itself
    default:
        printError(command, QStringLiteral("%1: the reserve was not wiped (the helper ended with "
                                           "status %2)")
                                .arg(volume)
                                .arg(code));
        return false;
    }
}

} // namespace cli
