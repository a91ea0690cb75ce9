#include "history/running.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace history {

namespace {

// The target of the link at path; false when there is no link there.
bool linkTarget(const QByteArray& path, QByteArray& target) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.constData(), buffer, sizeof buffer);
    if (n < 0) return false;
    target = QByteArray(buffer, n);
    return true;
}

// The process number at the end of text; 0 when it is not a number.
pid_t pidOf(const QByteArray& text) {
    bool ok = false;
    const long pid = text.toLong(&ok);
    return ok && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

bool isNumber(const char* name) {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

} // namespace

void OpenFiles::scan() {
    m_scanned = true;
    DIR* proc = opendir("/proc");
    if (!proc) return;
    const QByteArray self = QByteArray::number(getpid());
    while (dirent* process = readdir(proc)) {
        if (!isNumber(process->d_name) || self == process->d_name) continue;
        const QByteArray fdFolder = QByteArray("/proc/") + process->d_name + "/fd";
        DIR* fds = opendir(fdFolder.constData());
        if (!fds) continue;
        while (dirent* fd = readdir(fds)) {
            if (!isNumber(fd->d_name)) continue;
            struct stat st;
            if (stat((fdFolder + '/' + fd->d_name).constData(), &st) == 0 && S_ISREG(st.st_mode))
                m_files.insert({st.st_dev, st.st_ino});
        }
        closedir(fds);
    }
    closedir(proc);
}

bool OpenFiles::isOpen(const QByteArray& path) {
    struct stat st;
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!m_scanned) scan();
    return m_files.count({st.st_dev, st.st_ino}) > 0;
}

bool firefoxLocked(const QByteArray& profile) {
    QByteArray target;
    if (linkTarget(profile + "/lock", target)) {
        QByteArray pid = target.mid(target.lastIndexOf(':') + 1);
        if (pid.startsWith('+')) pid.remove(0, 1);
        // A link that does not name a process is taken at its word.
        if (!pidOf(pid) || alive(pidOf(pid))) return true;
    }
    const int fd = open((profile + "/.parentlock").constData(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // An open-file-description query sees the lock of any holder, this process included.
    struct flock query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    const bool locked = fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    close(fd);
    return locked;
}

bool chromiumLocked(const QByteArray& userData) {
    const QByteArray lock = userData + "/SingletonLock";
    QByteArray target;
    if (!linkTarget(lock, target)) {
        struct stat st;
        return lstat(lock.constData(), &st) == 0; // something else by that name: in use
    }
    const qsizetype dash = target.lastIndexOf('-');
    const pid_t pid = dash > 0 ? pidOf(target.mid(dash + 1)) : 0;
    char host[HOST_NAME_MAX + 1] = {};
    if (!pid || gethostname(host, sizeof host - 1) != 0 || target.left(dash) != host)
        return true; // another machine's, or unreadable: in use
    return alive(pid);
}

} // namespace history
