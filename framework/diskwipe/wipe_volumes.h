// The volumes Vornex Wipe offers, and the volumes a complete wipe refuses. Paths are bytes.
#pragma once

#include "framework_export.h"

#include "volumes/mount_table.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// What a volume is kept on, for its icon.
enum class VolumeKind {
    HardDisk,
    Removable, // a disk the kernel calls removable, or one on USB
    Optical,
    Network,
    DiskImage, // a file attached as a loop device
};

struct VXF_API WipeVolume {
    QByteArray mountPoint; // the volume's name
    // Readable words for it: the file system's label, else the device (for a loop device the
    // image file).
    QString label;
    QString fileSystem;
    QByteArray device;
    VolumeKind kind = VolumeKind::HardDisk;
    uint64_t totalBytes = 0;

    // The volume's name as shown in messages.
    QString name() const;
    bool operator==(const WipeVolume& other) const;
    bool operator!=(const WipeVolume& other) const { return !(*this == other); }
};

// The total size of the file system mounted at a mount point; 0 when it has none, or when the
// mount point is not a folder (a file bind-mounted over another).
using VolumeSizeOf = std::function<uint64_t(const QByteArray& mountPoint)>;
VXF_API uint64_t volumeTotalSize(const QByteArray& mountPoint);

// The volumes a wipe can take, in the order of the table: mounted writable, with a total size,
// not held in memory (tmpfs, ramfs: their free space is memory, which the memory mode wipes),
// each mount point once (the mount on top), and each file system once (where it is mounted
// first as a whole).
VXF_API QList<WipeVolume> listWipeVolumes(const QList<MountRecord>& mounts,
                                          const VolumeSizeOf& sizeOf = volumeTotalSize);
// From this process's mount table.
VXF_API QList<WipeVolume> wipeVolumes(const QByteArray& table = kMountTable);

// A complete wipe deletes every file of a volume: it is refused for the volume holding the
// system's root folder, the user's home folder or a system folder (/usr, /etc, /boot, ...).
struct VXF_API CompleteWipeRefusal {
    QByteArray folder; // the folder the volume holds
    QString reason;    // "the system's root folder", "your home folder", "the system folder"
};
// home: the user's home folder (empty: $HOME, else the password database's).
VXF_API std::optional<CompleteWipeRefusal>
completeWipeRefusal(const QByteArray& mountPoint, const QByteArray& home = QByteArray());
