// Small file systems mounted for one test: tmpfs, and images on loop devices made with mkfs.
// Everything mounted is unmounted when the object goes. Where mounting is not permitted (no
// root, no loop devices, no mkfs) the calls answer false and why() says so, for GTEST_SKIP.
#pragma once

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Runs a program with its arguments, quietly; true when it exits with 0.
inline bool runQuietly(const QList<QByteArray>& argv) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> args;
        for (const QByteArray& a : argv)
            args.push_back(const_cast<char*>(a.constData()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ScratchMounts {
  public:
    ScratchMounts() = default;
    ~ScratchMounts() {
        for (auto it = m_mounted.rbegin(); it != m_mounted.rend(); ++it)
            umount2(it->constData(), MNT_DETACH);
    }
    ScratchMounts(const ScratchMounts&) = delete;
    ScratchMounts& operator=(const ScratchMounts&) = delete;

    bool tmpfs(const QByteArray& dir, const QByteArray& options = "size=64m") {
        if (mount("tmpfs", dir.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = "mounting a tmpfs is not permitted here (" + QByteArray(strerror(errno)) + ")";
            return false;
        }
        m_mounted << dir;
        return true;
    }

    // An image of megabytes MB made by mkfs (its arguments before the image's name), mounted
    // at dir through a loop device with options.
    bool image(const QByteArray& image, int megabytes, const QList<QByteArray>& mkfs,
               const QByteArray& dir, const QByteArray& options = "loop") {
        const int fd = open(image.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool sized = fd >= 0 && ftruncate(fd, off_t(megabytes) << 20) == 0;
        if (fd >= 0) close(fd);
        if (!sized || !runQuietly(mkfs + QList<QByteArray>{image})) {
            m_why = mkfs.first() + " is not available here";
            return false;
        }
        return remount(image, dir, options);
    }

    // Unmounts dir when mounted, then mounts image there again with options.
    bool remount(const QByteArray& image, const QByteArray& dir, const QByteArray& options) {
        unmount(dir);
        if (!runQuietly({"mount", "-o", options, image, dir})) {
            m_why = "mounting a loop-device image is not permitted here (needs root and "
                    "/dev/loop*)";
            return false;
        }
        m_mounted << dir;
        return true;
    }

    void unmount(const QByteArray& dir) {
        if (!m_mounted.contains(dir)) return;
        sync();
        umount2(dir.constData(), 0);
        m_mounted.removeAll(dir);
    }

    const char* why() const { return m_why.constData(); }

  private:
    QList<QByteArray> m_mounted;
    QByteArray m_why;
};
