/*
 * Runs a separate helper program with administrator rights and turns its exit status into a
 * result. The launcher and helper are settled first, each with its own failure reason, then the
 * child is spawned and waited for, which blocks the calling thread. Two process-wide overrides,
 * empty by default, replace the launcher and the helper.
 */
#include "wipe/reserve_helper.h"

#include "prefpane/suite_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// pkexec by its own path: a PATH of the caller's never chooses what runs as root.
constexpr char kPkexec[] = "/usr/bin/pkexec";

QByteArray& launcherForTesting() {
    static QByteArray launcher;
    return launcher;
}
QString& helperForTesting() {
    static QString helper;
    return helper;
}

// The installed helper lives in the suite's libexec folder; a build tree keeps it beside us.
QString helperPath() {
    // The link is resolved to the running program's real folder, so starting it through a symlink
    // elsewhere still finds the helper.
    const QString own =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    const QString installed =
        QDir::cleanPath(own + QStringLiteral("/../libexec/vornex/vornex-wipe-reserve"));
    if (isExecutableFile(installed)) return installed;
    return suiteProgramPath(QStringLiteral("vornex-wipe-reserve"), own);
}

} // namespace

void setReserveLauncherForTesting(const QByteArray& launcher, const QString& helper) {
    launcherForTesting() = launcher;
    helperForTesting() = helper;
}

ReserveWipeResult wipeReserveAsAdministrator(const QByteArray& mountPoint, int passes) {
    ReserveWipeResult result;
    const QByteArray launcher =
        launcherForTesting().isEmpty() ? QByteArray(kPkexec) : launcherForTesting();
    const QString helper = helperForTesting().isEmpty() ? helperPath() : helperForTesting();
    if (helper.isEmpty()) {
        result.reason = QStringLiteral("vornex-wipe-reserve is not installed");
        return result;
    }
    // Checked before the spawn so that the user reads which program is missing instead of a bare
    // system error.
    if (access(launcher.constData(), X_OK) != 0) {
        result.reason = QStringLiteral("%1 is missing (the polkit package provides it)")
                            .arg(QFile::decodeName(launcher));
        return result;
    }
    const QByteArray program = QFile::encodeName(helper);
    // Out-of-range counts are clamped, not refused: 0 runs 1 pass and 50 runs 35.
    const QByteArray passText = QByteArray::number(qBound(1, passes, 35));
    // No shell is involved, so a mount point with spaces stays one argument. The pointers lead
    // into the byte arrays above, which must live until the spawn returns.
    char* argv[] = {const_cast<char*>(launcher.constData()),
                    const_cast<char*>(program.constData()),
                    const_cast<char*>("--passes"),
                    const_cast<char*>(passText.constData()),
                    const_cast<char*>(mountPoint.constData()),
                    nullptr};
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno.
    if (const int err = posix_spawn(&child, launcher.constData(), nullptr, nullptr, argv, environ);
        err != 0) {
        result.reason = QString::fromLocal8Bit(std::strerror(err));
        return result;
    }
    int status = 0;
    // A signal may interrupt the wait while the helper still runs; only then is it repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A helper killed by a signal has no exit status; -1 sends it to the default case.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    switch (code) {
    case 0:
    case 4: // reached; what stayed out of reach the helper said itself
        result.reached = true;
        break;
    case 126:
    case 127:
        // pkexec's answers when the password was not given or not accepted.
        result.reason = QStringLiteral("no administrator allowed it");
        break;
    default:
        result.reason = QStringLiteral("the helper ended with status %1").arg(code);
        break;
    }
    return result;
}
