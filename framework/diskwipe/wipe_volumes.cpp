/*
 * Turns the mount table into the list of volumes a wipe may take, and finds the reason to refuse a
 * complete wipe of one. wipeVolumes reads and parses the table, listWipeVolumes filters its
 * records, and describe adds kind, label and device from /sys, udev's links and the file system
 * itself. completeWipeRefusal works apart from that list, by comparing device numbers. No results
 * are kept between calls, so an answer reflects the mounts at that moment.
 */
#include "diskwipe/wipe_volumes.h"

#include "files/path_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// File systems whose free space is memory, or that only the kernel fills.
const char* const kInMemory[] = {"tmpfs", "ramfs", "devtmpfs", "hugetlbfs", "efivarfs", "pstore"};

const char* const kNetwork[] = {"nfs",        "nfs4",     "cifs",     "smb3",  "smbfs",
                                "ncpfs",      "9p",       "ceph",     "afs",   "coda",
                                "glusterfs",  "virtiofs", "vboxsf",   "davfs", "sshfs",
                                "fuse.sshfs", "lustre",   "orangefs", "beegfs"};

template <std::size_t N> bool among(const QString& name, const char* const (&list)[N]) {
    for (const char* entry : list)
        if (name == QLatin1String(entry)) return true;
    return false;
}

QByteArray firstLine(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray();
}

// The device's folder in /sys (the whole disk for a partition), or empty.
QString sysDiskOf(unsigned major, unsigned minor) {
    // Major 0 marks file systems without a block device number of their own, which have no entry
    // under /sys/dev/block.
    if (major == 0) return {};
    const QString device =
        QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor)).canonicalFilePath();
    if (device.isEmpty()) return {};
    // The removable file and the disk's name belong to the whole disk's folder, so 8:1 resolving
    // to .../sda/sda1 is cut to .../sda.
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        return device.left(device.lastIndexOf('/'));
    return device;
}

// The label the file system keeps for itself; empty when it has none or will not say.
QString fileSystemLabel(const QByteArray& mountPoint) {
    const int fd = ::open(mountPoint.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    char label[FSLABEL_MAX] = {};
    const bool read = ioctl(fd, FS_IOC_GETFSLABEL, label) == 0;
    ::close(fd);
    // A label may fill the buffer with no closing zero, so its length is bounded by the buffer's
    // size.
    return read ? QString::fromUtf8(label, qstrnlen(label, sizeof label)).trimmed() : QString();
}

// The label udev gives the device (/dev/disk/by-label), for file systems that do not answer
// the question above.
QString udevLabel(unsigned major, unsigned minor) {
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st;
        if (stat(QFile::encodeName(link.absoluteFilePath()).constData(), &st) == 0 &&
            S_ISBLK(st.st_mode) && ::major(st.st_rdev) == major && ::minor(st.st_rdev) == minor)
            // udev writes a space and other bytes of a label as \xHH.
            return QString::fromUtf8(QByteArray::fromPercentEncoding(
                QFile::encodeName(link.fileName()).replace("\\x", "%"), '%'));
    }
    return {};
}

// v must already hold fileSystem and device: the first picks Network, the second is the last
// resort for the label. When no test matches, kind keeps its HardDisk default.
void describe(const MountRecord& m, WipeVolume& v) {
    const QString disk = sysDiskOf(m.major, m.minor);
    const QString diskName = disk.mid(disk.lastIndexOf('/') + 1);
    QString label = fileSystemLabel(m.mountPoint);
    if (label.isEmpty()) label = udevLabel(m.major, m.minor);

    if (among(v.fileSystem, kNetwork)) {
        v.kind = VolumeKind::Network;
    } else if (diskName.startsWith(QLatin1String("loop"))) {
        v.kind = VolumeKind::DiskImage;
        QByteArray image = firstLine(disk + QStringLiteral("/loop/backing_file"));
        // The kernel adds these 10 characters once the image file has been unlinked.
        if (image.endsWith(" (deleted)")) image.chop(10);
        if (!image.isEmpty()) v.device = image;
    } else if (diskName.startsWith(QLatin1String("sr"))) {
        v.kind = VolumeKind::Optical;
    } else if (!disk.isEmpty() && (firstLine(disk + QStringLiteral("/removable")) == "1" ||
                                   disk.contains(QLatin1String("/usb")))) {
        // Many USB hard disks report 0 in removable, so a /usb part in the device's path counts
        // too.
        v.kind = VolumeKind::Removable;
    }
    v.label = label.isEmpty() ? displayPath(v.device) : label;
}

// stat follows links, so /bin linked into /usr gives the device of /usr. A failure gives
// dev_t(-1), which must not be taken for a real device.
dev_t deviceOf(const QByteArray& path) {
    struct stat st;
    return stat(path.constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

QByteArray homeFolder() {
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty()) return home;
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray();
}

} // namespace

QString WipeVolume::name() const {
    return displayPath(mountPoint);
}

// Covers every field; one added to WipeVolume must be added here too, or a change in it goes
// unnoticed.
bool WipeVolume::operator==(const WipeVolume& o) const {
    return mountPoint == o.mountPoint && label == o.label && fileSystem == o.fileSystem &&
           device == o.device && kind == o.kind && totalBytes == o.totalBytes;
}

uint64_t volumeTotalSize(const QByteArray& mountPoint) {
    struct stat st;
    struct statvfs vfs;
    if (lstat(mountPoint.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        statvfs(mountPoint.constData(), &vfs) != 0)
        return 0;
    // f_blocks counts units of f_frsize: 262144 blocks of 4096 bytes give 1073741824. The cast
    // comes first so that the multiplication is done in 64 bits.
    return uint64_t(vfs.f_blocks) * vfs.f_frsize;
}

QList<WipeVolume> listWipeVolumes(const QList<MountRecord>& mounts, const VolumeSizeOf& sizeOf) {
    QList<WipeVolume> volumes;
    QList<QByteArray> wholes; // "major:minor" of file systems listed as a whole
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const MountRecord& m = mounts[i];
        // A later mount at the same place hides this one.
        bool hidden = false;
        for (qsizetype j = i + 1; j < mounts.size() && !hidden; ++j)
            hidden = mounts[j].mountPoint == m.mountPoint;
        if (hidden || m.readOnly || among(m.fileSystem, kInMemory)) continue;
        const QByteArray id = QByteArray::number(m.major) + ':' + QByteArray::number(m.minor);
        if (m.major != 0 && m.root == "/" && wholes.contains(id)) continue;
        const uint64_t total = sizeOf(m.mountPoint);
        if (total == 0) continue;
        // Noted only once a size is known, so a mount without one does not keep a later mount of
        // the same file system off the list.
        if (m.major != 0 && m.root == "/") wholes << id;
        WipeVolume v;
        v.mountPoint = m.mountPoint;
        v.fileSystem = m.fileSystem;
        v.device = m.source;
        v.totalBytes = total;
        describe(m, v);
        volumes << v;
    }
    return volumes;
}

QList<WipeVolume> wipeVolumes(const QByteArray& table) {
    return listWipeVolumes(parseMountInfo(readMountTable(table)));
}

std::optional<CompleteWipeRefusal> completeWipeRefusal(const QByteArray& mountPoint,
                                                       const QByteArray& home) {
    const dev_t volume = deviceOf(mountPoint);
    // Must come before the comparisons: a missing folder also gives dev_t(-1) and would otherwise
    // match a mount point that stat cannot read.
    if (volume == dev_t(-1)) return std::nullopt;
    static const char* const kSystemFolders[] = {
        "/bin",       "/boot",   "/boot/efi", "/etc",     "/home", "/lib", "/lib32",
        "/lib64",     "/libx32", "/opt",      "/root",    "/sbin", "/srv", "/usr",
        "/usr/local", "/var",    "/var/lib",  "/var/log", "/nix",  "/snap"};
    // The first match names the folder, so a home folder on the root volume is reported as the
    // root folder.
    if (deviceOf("/") == volume)
        return CompleteWipeRefusal{"/", QStringLiteral("the system's root folder")};
    const QByteArray user = home.isEmpty() ? homeFolder() : home;
    if (!user.isEmpty() && deviceOf(user) == volume)
        return CompleteWipeRefusal{user, QStringLiteral("your home folder")};
    // Reached only when the volume is not the one holding /, so this catches folders mounted
    // separately, such as /boot/efi on a partition of its own.
    for (const char* folder : kSystemFolders)
        if (deviceOf(folder) == volume)
            return CompleteWipeRefusal{folder, QStringLiteral("the system folder")};
    return std::nullopt;
}
