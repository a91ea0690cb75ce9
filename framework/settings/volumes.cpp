/*
 * Lists the mount points that a wipe may be offered for. mountedVolumes copies what Qt reports
 * about each mount into plain MountedVolume records, and writableVolumeNames filters those through
 * isWritableVolume. The filter looks only at the record's fields, so it gives the same answer for
 * any list passed in, without asking the system.
 */
#include "settings/volumes.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <set>
#include <string>

namespace {

// Kernel and memory file systems; the kernel's report a size of 0 anyway, the memory ones do not.
bool isMemoryOrKernel(const QByteArray& type) {
    static const std::set<std::string> kTypes{
        "tmpfs",       "devtmpfs", "ramfs",      "proc",       "sysfs",   "devpts",
        "cgroup",      "cgroup2",  "securityfs", "debugfs",    "tracefs", "pstore",
        "bpf",         "mqueue",   "hugetlbfs",  "configfs",   "fusectl", "efivarfs",
        "binfmt_misc", "autofs",   "nsfs",       "rpc_pipefs", "squashfs"};
    // The match is exact and case-sensitive; a type that is not in the set counts as a disk file
    // system.
    return kTypes.count(type.toStdString()) != 0;
}

} // namespace

bool isWritableVolume(const MountedVolume& volume) {
    return volume.totalBytes > 0 && !volume.readOnly && volume.isFolder &&
           !volume.mountPoint.isEmpty() && !isMemoryOrKernel(volume.fileSystem);
}

QStringList writableVolumeNames(const QList<MountedVolume>& volumes) {
    QStringList names;
    // A mount point can appear twice when one file system is mounted over another; the first entry
    // that passes the filter fixes its position in the list.
    for (const MountedVolume& volume : volumes)
        if (isWritableVolume(volume) && !names.contains(volume.mountPoint))
            names << volume.mountPoint;
    return names;
}

QList<MountedVolume> mountedVolumes() {
    QList<MountedVolume> volumes;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        // Volumes that are invalid or not ready are skipped, as their size and flags would mean
        // nothing.
        if (!info.isValid() || !info.isReady()) continue;
        MountedVolume v;
        v.mountPoint = info.rootPath();
        v.fileSystem = info.fileSystemType();
        v.totalBytes = info.bytesTotal();
        v.readOnly = info.isReadOnly();
        v.isFolder = QFileInfo(info.rootPath()).isDir();
        volumes << v;
    }
    return volumes;
}

QStringList writableVolumes() {
    return writableVolumeNames(mountedVolumes());
}
