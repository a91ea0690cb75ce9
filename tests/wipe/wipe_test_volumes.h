// Small ext4 volumes for the tests of Vornex Wipe: images on loop devices in a tmpfs of the
// test's own, markers left where a wipe has to reach them (the free space, a file's slack), and
// the image scanned for them afterwards. Where mounting is not permitted the calls answer false
// and why() says so, for GTEST_SKIP.
#pragma once

#include "framework/test_wipe_mounts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

class TestVolumes {
  public:
    // A tmpfs of megabytes MB at base, to hold the images.
    bool setUp(const QByteArray& base, int megabytes = 160) {
        m_base = base;
        QDir().mkpath(QFile::decodeName(base));
        if (getuid() != 0) {
            m_why = "needs root to mount test volumes";
            return false;
        }
        if (!m_mounts.tmpfs(base, "size=" + QByteArray::number(megabytes) + "m,mode=0755")) {
            m_why = m_mounts.why();
            return false;
        }
        return true;
    }

    // An ext4 image of megabytes MB mounted at <base>/<name>; empty when it could not be made.
    // Every free block is within a wipe's reach unless keepBack: no blocks for the superuser,
    // and none of those ext4 keeps back even from the superuser (its reserved clusters).
    // reservedPercent: the blocks kept for the superuser (mkfs.ext4 -m).
    QByteArray ext4(const QByteArray& name, int megabytes = 24, const QByteArray& label = {},
                    bool keepBack = false, int reservedPercent = 0) {
        const QByteArray dir = m_base + "/" + name;
        QDir().mkpath(QFile::decodeName(dir));
        QList<QByteArray> mkfs{"mkfs.ext4", "-q", "-F", "-m", QByteArray::number(reservedPercent)};
        if (!label.isEmpty()) mkfs << "-L" << label;
        if (!m_mounts.image(imageOf(dir), megabytes, mkfs, dir)) {
            m_why = m_mounts.why();
            return {};
        }
        if (!keepBack && !reserveNothing(dir)) {
            m_why = "the reserved clusters of ext4 cannot be set here (/sys/fs/ext4)";
            return {};
        }
        return dir;
    }
    // Lets a wipe reach every free block of the ext4 volume mounted at dir.
    static bool reserveNothing(const QByteArray& dir) {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            const qsizetype dash = f.indexOf("-");
            if (f.size() < 5 || f[4] != dir || dash < 0 || dash + 2 >= f.size()) continue;
            const QByteArray device = f[dash + 2].mid(f[dash + 2].lastIndexOf('/') + 1);
            QFile knob("/sys/fs/ext4/" + QFile::decodeName(device) + "/reserved_clusters");
            return knob.open(QIODevice::WriteOnly) && knob.write("0\n") == 2;
        }
        return false;
    }
    QByteArray imageOf(const QByteArray& dir) const { return dir + ".img"; }
    void unmount(const QByteArray& dir) { m_mounts.unmount(dir); }
    ScratchMounts& mounts() { return m_mounts; }
    const char* why() const { return m_why.constData(); }

  private:
    ScratchMounts m_mounts;
    QByteArray m_base;
    QByteArray m_why;
};

// A text no file system writes by itself.
inline QByteArray marker(char tag) {
    return QByteArray("<<vornex wipe test marker ") + tag + ">>";
}

// Everything written on the volume holding path reaches its device.
inline void syncVolume(const QByteArray& path) {
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// A file full of text written to the volume and deleted again the ordinary way: its blocks are
// free now and still hold the text.
inline bool leaveInFreeSpace(const QByteArray& volume, const QByteArray& text,
                             int kilobytes = 512) {
    const QByteArray path = volume + "/deleted-the-ordinary-way";
    QByteArray block;
    while (block.size() < 4096)
        block += text;
    block.truncate(4096);
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (int i = 0; i < kilobytes / 4 && ok; ++i)
        ok = write(fd, block.constData(), block.size()) == block.size();
    ok = fsync(fd) == 0 && ok;
    close(fd);
    ok = unlink(path.constData()) == 0 && ok;
    syncVolume(volume);
    return ok;
}

// The image's bytes at the device offset of the end of file's data, up to the end of its last
// block, replaced with text: what an older file left in the slack. The file must be shorter
// than a block and written to its device already.
inline bool putInSlack(const QByteArray& file, const QByteArray& image, const QByteArray& text) {
    const int fd = open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> room(sizeof(fiemap) + sizeof(fiemap_extent), 0);
    auto* map = reinterpret_cast<fiemap*>(room.data());
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const off_t length = lseek(fd, 0, SEEK_END);
    const bool mapped = ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1;
    close(fd);
    if (!mapped || length <= 0 || length >= 4096) return false;
    const uint64_t at = map->fm_extents[0].fe_physical + uint64_t(length);
    const int out = open(image.constData(), O_WRONLY | O_CLOEXEC);
    if (out < 0) return false;
    const bool written = pwrite(out, text.constData(), text.size(), off_t(at)) == text.size();
    close(out);
    return written;
}

// How often text is found in the image (the volume synced first when it is mounted).
inline int countInImage(const QByteArray& image, const QByteArray& text,
                        const QByteArray& mountedAt = {}) {
    if (!mountedAt.isEmpty()) syncVolume(mountedAt);
    QFile f(QFile::decodeName(image));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = f.readAll();
    int n = 0;
    for (qsizetype at = bytes.indexOf(text); at >= 0; at = bytes.indexOf(text, at + 1))
        ++n;
    return n;
}

// Makes path immutable (chattr +i) or not: even root may then not write it, so it stands for a
// read-only file in tests that run as root.
inline bool setImmutable(const QByteArray& path, bool immutable) {
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

inline bool writeFile(const QByteArray& path, const QByteArray& content) {
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

inline bool exists(const QByteArray& path) {
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}
