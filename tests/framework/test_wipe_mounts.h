// Small file systems mounted for one test: tmpfs, and images on loop devices made with mkfs.
// Everything mounted is unmounted when the object goes. Where mounting is not permitted (no
// root, no loop devices, no mkfs) the calls answer false and why() says so, for GTEST_SKIP.
#pragma once

#include <QByteArray>
#include <QList>

#include "../testing/scratch_mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

// The program and its arguments as a test's mounting steps take them.
inline std::vector<std::string> argumentsOf(const QList<QByteArray>& argv) {
    std::vector<std::string> args;
    for (const QByteArray& a : argv)
        args.push_back(a.toStdString());
    return args;
}

inline bool runQuietly(const QList<QByteArray>& argv) {
    return runQuietly(argumentsOf(argv));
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
        if (const std::string why = mountTmpfs(dir.toStdString(), options.toStdString());
            !why.empty()) {
            m_why = QByteArray::fromStdString(why);
            return false;
        }
        m_mounted << dir;
        return true;
    }

    // An image of megabytes MB made by mkfs (its arguments before the image's name), mounted
    // at dir through a loop device with options.
    bool image(const QByteArray& image, int megabytes, const QList<QByteArray>& mkfs,
               const QByteArray& dir, const QByteArray& options = "loop") {
        if (!makeImage(image.toStdString(), megabytes, argumentsOf(mkfs))) {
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
