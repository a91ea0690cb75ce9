#include "wipe/wipe_limits.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>

#include "dialogs/alert.h"
#include "volumes/mount_table.h"

const QString kWipeLimitTitle = QStringLiteral("Warning: old data may survive this wipe");

namespace {

const QString kCopyOnWrite = QStringLiteral(
    "a copy-on-write file system writes every change to new blocks and leaves the old ones as "
    "they were");
const QString kLogStructured =
    QStringLiteral("a log-structured file system writes every change to a new place in its log "
                   "and leaves the old data there until the log is cleaned");
const QString kJournaled =
    QStringLiteral("the file system is mounted with data=journal, so file data also goes "
                   "through the journal, which keeps copies of it");
const QString kNetwork =
    QStringLiteral("a network file system keeps the data on a server, which decides where it "
                   "is written and may keep copies or snapshots");
const QString kFuse = QStringLiteral(
    "a FUSE file system hands the data to a program that decides where it is written");
const QString kOverlay =
    QStringLiteral("an overlay file system copies a file to its upper layer when it is written "
                   "and leaves the original in the lower layer");
const QString kSolidState =
    QStringLiteral("the volume lies on a solid-state disk (%1), which writes new data to fresh "
                   "cells and keeps the old ones until it erases them");
const QString kInMemory =
    QStringLiteral("a %1 keeps its data in memory, and the kernel may have moved some of it to "
                   "swap, where a free-space wipe does not reach it (a memory wipe overwrites "
                   "free memory and swap)");
const QString kInImage = QStringLiteral("the volume is kept in the file %1, and there %2");

// The table: file systems by the way they write.
struct Kind {
    const char* const* names;
    const QString* reason;
};
const char* const kCopyOnWriteNames[] = {"btrfs", "zfs", "bcachefs", nullptr};
const char* const kLogStructuredNames[] = {"f2fs", "nilfs2", "jffs2", "ubifs", nullptr};
const char* const kNetworkNames[] = {
    "nfs",  "nfs4",   "cifs",      "smb3",     "smbfs",  "ncpfs",    "9p",     "ceph",  "afs",
    "coda", "lustre", "glusterfs", "virtiofs", "vboxsf", "orangefs", "beegfs", "davfs", nullptr};
const char* const kOverlayNames[] = {"overlay", "aufs", "unionfs", nullptr};
const Kind kKinds[] = {{kCopyOnWriteNames, &kCopyOnWrite},
                       {kLogStructuredNames, &kLogStructured},
                       {kNetworkNames, &kNetwork},
                       {kOverlayNames, &kOverlay}};

// A loop device's image may lie on a loop device in turn; this deep and no further.
constexpr int kMaxNesting = 4;

using Mount = MountRecord;

QByteArray readLine(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray();
}

QByteArray realPath(const QByteArray& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

// The whole disk in sysRoot of the block device a mount stands on: a partition gives way to
// its disk. Empty when there is no block device (tmpfs, network file systems...).
QByteArray diskOf(const Mount& m, const QByteArray& sysRoot) {
    unsigned major = m.major, minor = m.minor;
    struct stat st;
    // btrfs and others show an anonymous device number; their source names the real one.
    if (major == 0 && m.source.startsWith("/dev/") && stat(m.source.constData(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
        major = ::major(st.st_rdev);
        minor = ::minor(st.st_rdev);
    }
    if (major == 0) return {};
    const QByteArray device = realPath(sysRoot + "/dev/block/" + QByteArray::number(major) + ':' +
                                       QByteArray::number(minor));
    if (device.isEmpty()) return {};
    if (QFile::exists(QFile::decodeName(device + "/partition")))
        return device.left(device.lastIndexOf('/'));
    return device;
}

std::optional<WipeLimit> limitOf(const QByteArray& path, int nesting);

std::optional<WipeLimit> limitOfMount(const Mount& m, const QByteArray& sysRoot, int nesting) {
    const auto limit = [&](const QString& reason) {
        return std::optional<WipeLimit>(WipeLimit{m.mountPoint, m.fileSystem, reason});
    };
    for (const Kind& kind : kKinds)
        for (const char* const* name = kind.names; *name; ++name)
            if (m.fileSystem == QLatin1String(*name)) return limit(*kind.reason);
    if (m.fileSystem == QLatin1String("fuse") || m.fileSystem == QLatin1String("fuseblk") ||
        m.fileSystem.startsWith(QLatin1String("fuse.")))
        return limit(kFuse);
    if ((m.fileSystem == QLatin1String("ext3") || m.fileSystem == QLatin1String("ext4")) &&
        m.options.contains("data=journal"))
        return limit(kJournaled);

    const QByteArray disk = diskOf(m, sysRoot);
    const QByteArray name = disk.mid(disk.lastIndexOf('/') + 1);
    if (disk.isEmpty() || name.startsWith("zram")) return {}; // memory
    if (name.startsWith("loop")) {
        // The image file holds the data: what can be reached is decided where it lies.
        QByteArray image = readLine(disk + "/loop/backing_file");
        if (image.endsWith(" (deleted)")) image.chop(10);
        if (image.isEmpty() || nesting >= kMaxNesting) return {};
        const auto below = limitOf(image, nesting + 1);
        if (!below) return {};
        return limit(kInImage.arg(QFile::decodeName(image), below->reason));
    }
    if (readLine(disk + "/queue/rotational") == "0")
        return limit(kSolidState.arg(QFile::decodeName(name)));
    return {};
}

// The mount holding path: the longest mount point above it; of two equal ones the later is on
// top. A link is looked up where the link itself lies.
std::optional<Mount> mountOf(const QByteArray& path) {
    QByteArray resolved;
    struct stat st;
    if (lstat(path.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) resolved = realPath(path);
    if (resolved.isEmpty()) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
        resolved = realPath(folder);
        if (resolved.isEmpty()) return {};
        resolved += (resolved.endsWith('/') ? "" : "/") + path.mid(slash + 1);
    }
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) return {};
    std::optional<Mount> best;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const std::optional<Mount> m = parseMountInfoLine(line);
        if (!m) continue;
        const bool above = m->mountPoint == "/" || resolved == m->mountPoint ||
                           resolved.startsWith(m->mountPoint + '/');
        if (above && (!best || m->mountPoint.size() >= best->mountPoint.size())) best = m;
    }
    return best;
}

std::optional<WipeLimit> limitOf(const QByteArray& path, int nesting) {
    const std::optional<Mount> m = mountOf(path);
    return m ? limitOfMount(*m, QByteArrayLiteral("/sys"), nesting) : std::nullopt;
}

} // namespace

std::optional<WipeLimit> wipeLimitOf(const QByteArray& path) {
    return limitOf(path, 0);
}

std::optional<WipeLimit> wipeLimitOfMount(const QByteArray& mountInfoLine,
                                          const QByteArray& sysRoot) {
    const std::optional<Mount> m = parseMountInfoLine(mountInfoLine);
    return m ? limitOfMount(*m, sysRoot, 0) : std::nullopt;
}

std::optional<WipeLimit> freeSpaceLimitOf(const QByteArray& path) {
    if (std::optional<WipeLimit> limit = limitOf(path, 0)) return limit;
    const std::optional<Mount> m = mountOf(path);
    if (m && (m->fileSystem == QLatin1String("tmpfs") || m->fileSystem == QLatin1String("ramfs")))
        return WipeLimit{m->mountPoint, m->fileSystem, kInMemory.arg(m->fileSystem)};
    return std::nullopt;
}

namespace {

bool confirmLimits(const QList<QByteArray>& paths,
                   std::optional<WipeLimit> (*limitOfPath)(const QByteArray&)) {
    // Paths on one device are looked up once; a volume is named once.
    QSet<dev_t> devices;
    QSet<QByteArray> asked;
    for (const QByteArray& path : paths) {
        struct stat st;
        if (lstat(path.constData(), &st) == 0) {
            if (devices.contains(st.st_dev)) continue;
            devices.insert(st.st_dev);
        }
        const std::optional<WipeLimit> limit = limitOfPath(path);
        if (!limit || asked.contains(limit->mountPoint)) continue;
        asked.insert(limit->mountPoint);
        const QString text =
            QStringLiteral("On \"%1\" (%2), overwriting in place may not reach the old data: "
                           "%3. Copies of it may survive the wipe.")
                .arg(QFile::decodeName(limit->mountPoint), limit->fileSystem, limit->reason);
        if (showAlert(kWipeLimitTitle, text, QStringLiteral("Continue"),
                      QStringLiteral("Cancel")) != 1)
            return false;
    }
    return true;
}

} // namespace

bool confirmWipeLimits(const QList<QByteArray>& paths) {
    return confirmLimits(paths, wipeLimitOf);
}

bool confirmFreeSpaceWipeLimits(const QList<QByteArray>& paths) {
    return confirmLimits(paths, freeSpaceLimitOf);
}

bool discardSupported(const QByteArray& path) {
    const std::optional<Mount> m = mountOf(path);
    if (!m) return false;
    const QByteArray disk = diskOf(*m, QByteArrayLiteral("/sys"));
    return !disk.isEmpty() && readLine(disk + "/queue/discard_max_bytes").toULongLong() > 0;
}
