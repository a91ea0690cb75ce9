// Where overwriting a file in place cannot reach its old data (copy-on-write and log-structured
// file systems, data journaling, network and FUSE file systems, overlays, solid-state disks),
// and the question before a wipe that touches such a volume. Paths are bytes.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct VXF_API WipeLimit {
    QByteArray mountPoint;
    QString fileSystem;
    QString reason;
};

// nullopt when overwriting in place reaches the old data of files on that volume
VXF_API std::optional<WipeLimit> wipeLimitOf(const QByteArray& path);

// Before a wipe touching paths: one question per affected volume through the alert
// facility (dialogs/alert.h, showAlert) titled kWipeLimitTitle, naming the volume and
// the reason, buttons "Continue" (answer 1) and "Cancel" (0). False when declined.
VXF_API extern const QString kWipeLimitTitle;
VXF_API bool confirmWipeLimits(const QList<QByteArray>& paths);

// The same for a free-space wipe, which also cannot reach what a volume in memory (tmpfs,
// ramfs) had moved to swap.
VXF_API std::optional<WipeLimit> freeSpaceLimitOf(const QByteArray& path);
VXF_API bool confirmFreeSpaceWipeLimits(const QList<QByteArray>& paths);

// The table alone: the decision for the volume of one line of /proc/self/mountinfo, its block
// device looked up under sysRoot (a folder laid out like /sys). A loop device is judged by the
// volume holding its image file; a zram device is memory; any other device (partitions by
// their whole disk, device-mapper and md devices by the flag the kernel derives from the
// devices below them) counts as solid-state when its queue/rotational is 0.
VXF_API std::optional<WipeLimit>
wipeLimitOfMount(const QByteArray& mountInfoLine,
                 const QByteArray& sysRoot = QByteArrayLiteral("/sys"));

// True when the block device under the volume holding path can discard blocks (TRIM).
VXF_API bool discardSupported(const QByteArray& path);
