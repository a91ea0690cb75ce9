// The wipes of free space, file slack and memory that Vornex Wipe, Vornex Sentry and the
// command line run. Each starts and ends the engine, sets the passes from the preferences, asks
// its questions through the alert facility, shows the progress window and hands back a report.
// None of them shows a message about how it went: the caller turns the report into one.
// Paths are bytes.
#pragma once

#include "framework_export.h"

#include "outcome/outcome.h"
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
    QString reason;   // why, for the person told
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

// ---- wipes beside a program's own window ---------------------------------------------------
//
// Vornex Wipe runs its wipes on a worker thread and shows their progress in its own window. The
// calls below open no progress window and ask no questions: they report to a WipeMonitor, on
// the calling thread, and learn from it when to stop. Those that write start and end the engine
// with the passes of the preferences; the caller holds the EngineGuard while it runs them.

// What a walk over a volume is about to do to one item.
enum class VolumeWalkStep {
    WipeSlack,  // overwrite the slack of a file
    WipeFile,   // overwrite and delete a file
    DeleteLink, // delete a symbolic link (never followed)
};

class VXF_API WipeMonitor {
  public:
    virtual ~WipeMonitor() = default;
    // False once the wipe is to stop: asked by the engine and between the items of a walk.
    virtual bool shouldContinue() = 0;
    // The engine's report within a free-space or memory wipe: done of total (a total of 0: the
    // stage is over); text is the engine's stage text, or null.
    virtual void engineProgress(int64_t done, int64_t total, const char* text) {
        (void)done, (void)total, (void)text;
    }
    // A walk is about to act on path; processed items were dealt with before it.
    virtual void walkStep(VolumeWalkStep step, const QByteArray& path, uint32_t processed) {
        (void)step, (void)path, (void)processed;
    }
};

// The free space of the volume holding path, as one volume of wipeFreeSpace (the fill file
// recorded under recoveryName while it exists, the free blocks trimmed afterwards where the
// device can discard them and this process may ask), without the questions before it.
VXF_API VolumeWipeReport wipeVolumeFreeSpace(const QByteArray& path, const char* recoveryName,
                                             WipeMonitor& monitor);
// wipeMemory, reporting the engine's stages to monitor.
VXF_API MemoryWipeReport wipeMemory(WipeMonitor& monitor);

// The walks of whole volumes. A walk starts at a volume's mount point and never leaves it: links
// are never followed, folders are entered only through the folder above them (a folder renamed
// or replaced meanwhile cannot lead elsewhere), and a folder on which another file system is
// mounted (a mount point, a bind mount, an automount point) is never entered. Of the trash
// folders it meets, ".Trash" and ".Trashes" are entered only through the user's own "<uid>"
// sub-folder (FindUserTrasheDir). Names and paths are bytes.
enum class VolumeWalk {
    // Regular files the user may write whose name does not begin with "." (in every folder,
    // hidden ones too): the files whose slack the thorough mode wipes.
    Slack,
    // What the complete mode removes: the files the user may write in folders the user may
    // write, the links, and every folder (not the root) left empty by their removal.
    Complete,
};

// The number of items the walk will act on; what it had reached when the monitor stopped it.
VXF_API uint32_t countVolumeItems(const QByteArray& mountPoint, VolumeWalk walk,
                                  WipeMonitor& monitor);

struct VXF_API VolumeWalkReport {
    // Slack: every slack wipe succeeded. Complete: everything below the root was removed.
    bool whole = true;
    bool cancelled = false;
    uint32_t processed = 0; // items acted on (files, links, folders removed)
    // What failed, or (complete walk) stayed: with the engine's code, or 0 for an item left
    // alone (not writable, another mount, a pipe or device) or a folder that could not go.
    QList<SlackFailure> failed;
};

// The slack of every file of the Slack walk (WipeFileSlack). A file that fails does not stop
// the others; the monitor's stop does.
VXF_API VolumeWalkReport wipeVolumeSlack(const QByteArray& mountPoint, WipeMonitor& monitor);
// Removes what the Complete walk counts: files are overwritten and deleted (WipeFile), links
// deleted as links, folders removed once empty, deepest first. Everything else stays, and so do
// the folders holding it. The mount point itself is never removed.
VXF_API VolumeWalkReport deleteVolumeContents(const QByteArray& mountPoint, WipeMonitor& monitor);
