// The wipes of free space, file slack and memory that Vornex Wipe, Vornex Sentry and the
// command line run. Each starts and ends the engine, sets the passes from the preferences, asks
// its questions through the alert facility, shows the progress window and hands back a report.
// None of them shows a message about how it went: the caller turns the report into one.
// Paths are bytes.
#pragma once

#include "framework_export.h"

#include "operations/outcome.h"
#include "vornex/wipe.h"
#include "wipe/wipe_recovery.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// Whether a volume's free blocks were handed back to its device (FITRIM) after its wipe, so
// that a solid-state disk drops what it kept of them.
enum class TrimResult {
    NotSupported, // no device below, or it cannot discard
    NotPermitted, // it can, but only the superuser (CAP_SYS_ADMIN) may ask
    Ran,
    Failed,
};

struct VXF_API VolumeWipeReport {
    QByteArray path;       // as given
    QByteArray mountPoint; // empty when the volume could not be found
    int32_t code = 0;      // the engine's result
    WipeFreeSpaceResult space{};
    TrimResult trim = TrimResult::NotSupported;
    uint64_t trimmedBytes = 0;

    // Free space left as it was: the superuser's reserve this process could not use
    // (space.reservedBytes), and what the volume refused even so (space.unreachedBytes).
    uint64_t outOfReach() const { return space.reservedBytes + space.unreachedBytes; }
};

struct VXF_API FreeSpaceWipeReport {
    // Done when every volume was wiped, even if some free space was out of reach; the first
    // failure or the cancel ends the run (code: the engine's).
    OperationOutcome outcome;
    LeftoverReport leftover;         // the answer about an earlier run's fill file
    QList<VolumeWipeReport> volumes; // one per volume begun, in order
    uint64_t outOfReach() const;
};

// Wipes the free space of the volume holding each path, in order. First comes the question
// about a fill file an interrupted wipe of recoveryName left behind (FindOldFile; kept or not,
// the wipe goes on), then the question about volumes where overwriting in place cannot reach
// old data (confirmWipeLimits; declined: Cancelled, nothing wiped). The fill file is recorded
// under recoveryName while it exists. After each volume wiped whole, its free blocks are
// trimmed where the device can discard them and this process may ask.
VXF_API FreeSpaceWipeReport wipeFreeSpace(const QList<QByteArray>& paths, const char* recoveryName);

struct VXF_API SlackFailure {
    QByteArray path;
    int32_t code = 0; // the engine's
};

struct VXF_API SlackWipeReport {
    // Failed when any file's slack could not be wiped (code: the first engine error); skipped
    // counts the links and special files left alone.
    OperationOutcome outcome;
    int files = 0;              // regular files whose slack was wiped
    int links = 0;              // symbolic links, never followed
    int specialFiles = 0;       // pipes, sockets and devices, never opened
    QList<SlackFailure> failed; // what could not be wiped (or not be found, 6, or read, 1)
};

// Wipes the slack of every regular file among paths and below the folders among them, never
// following a link. Asks confirmWipeLimits about the files found first (declined: Cancelled,
// nothing wiped). A file that fails does not stop the others; a cancel does.
VXF_API SlackWipeReport wipeSlack(const QList<QByteArray>& paths);

struct VXF_API MemoryWipeReport {
    OperationOutcome outcome; // 15 when the memory could not be held whole
    uint64_t overwrittenBytes = 0;
};

// Overwrites free memory (WipeAllMemoryEx): never more than the system can spare, held by a
// child process the kernel's OOM killer takes first.
VXF_API MemoryWipeReport wipeMemory();
