// The volumes a security check may wipe: the mounted file systems, named by their mount points,
// that report a size and can be written. Memory file systems (tmpfs and the like) are left out:
// their free space is memory, which the memory wipe covers, and filling /run or /dev/shm would
// starve the running system.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

struct VXF_API MountedVolume {
    QString mountPoint;
    QByteArray fileSystem;
    int64_t totalBytes = 0;
    bool readOnly = false;
    bool isFolder = true; // false for a single file mounted over another (bind mounts)
};

// Whether a check may list that volume.
VXF_API bool isWritableVolume(const MountedVolume& volume);
// The mount points of those volumes among volumes, in their order, each once.
VXF_API QStringList writableVolumeNames(const QList<MountedVolume>& volumes);
// The system's mounted volumes, in the order the system lists them.
VXF_API QList<MountedVolume> mountedVolumes();
// writableVolumeNames(mountedVolumes()).
VXF_API QStringList writableVolumes();
