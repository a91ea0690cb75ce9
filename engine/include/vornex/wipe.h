/* Wiping engine: pass counts and the pattern cycle, memory scrubbing, secure deletion of
   files, free space, file slack, free memory and swap, trash discovery, file counting and
   the record that lets a program remove a fill file left behind by an interruption. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

VX_API void SetDiskPasses(int32_t n);
VX_API void SetMemPasses(int32_t n);
VX_API int32_t GetDiskPasses(void);
VX_API int32_t GetMemPasses(void);
VX_API void* ScrambleMemory(void* area, uint32_t length);
VX_API int32_t LockMem(const void* area, uint32_t length);
VX_API int32_t UnlockMem(const void* area, uint32_t length);

/* Overwrites both forks of a file with the disk passes, then deletes it. The file's bytes are
   overwritten up to the end of its last allocation block (the file system's fundamental block
   size); the resource fork (extended attribute) at its own length. A pass that cannot be
   written or flushed gives 17 and keeps the file. A symbolic link is deleted as a link (0, with
   the start and end reports) and nothing is written through it. Only a regular file is ever
   opened: a directory, pipe, socket or device gives 1 and stays untouched. A file with several
   names (hard links) is overwritten all the same; its other names then show the pattern. */
VX_API int32_t WipeFile(const char* path);
/* Overwrites a fork reference of the file primitives, empties and closes it. blockSize 0 takes
   the length unchanged. After 15 the fork is still open; after any other result it is closed. */
VX_API int32_t WipeFileHandle(int32_t fork, const char* name, uint32_t blockSize);

/* What a file was when it was looked at or read, from its descriptor: device, inode, length,
   and modification and change times in nanoseconds. */
typedef struct VxFileIdentity {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t mtimeNs;
    int64_t ctimeNs;
} VxFileIdentity;

/* What WipeFileAt compares before writing anything. */
#define VX_SAME_NODE 1u    /* device and inode: the very file listed */
#define VX_SAME_CONTENT 2u /* length and both times too: nobody wrote to it meanwhile */

/* WipeFile of the entry name (one component) of the open folder folderFd, reached without
   following a link and without resolving any path again: the file is opened relative to the
   folder, compared with expected (compare: VX_SAME_* bits) on its descriptor, overwritten, and
   its name removed only while it still names that file. A file that is not the one expected
   gives 1 with errno ESTALE and nothing is written; a name that is not a regular file gives 1
   with errno EINVAL (6 when it is gone). label names the file in the progress reports. */
VX_API int32_t WipeFileAt(int32_t folderFd, const char* name, const VxFileIdentity* expected,
                          uint32_t compare, const char* label);

/* One file of a group for WipeFilesAt: the arguments WipeFileAt takes, and what became of it:
   result is what WipeFileAt would have returned for it, error the errno that came with it. */
typedef struct VxWipeItem {
    int32_t folderFd;
    const char* name;
    const VxFileIdentity* expected; /* may be null: not compared */
    uint32_t compare;
    const char* label; /* null: name */
    int32_t result;
    int32_t error;
} VxWipeItem;

#define VX_WIPE_GROUP_MAX 16u

/* WipeFileAt of several files at once, so that their flushes overlap: each file is opened and
   compared as WipeFileAt does (one that does not pass is left alone with its own result), then
   every pass is written into each file of the group and made durable in all of them before the
   next pass is written; each file is emptied, and its name removed only while it still names it.
   A file that fails (17) drops out, the others go on. A cancel keeps every file still being
   overwritten, each with 13. Progress is reported per file under its label as WipeFileAt reports
   it. Gives 0 once every item has its result, 13 after a cancel, 10 for null items or more than
   VX_WIPE_GROUP_MAX of them (nothing done). */
VX_API int32_t WipeFilesAt(VxWipeItem* items, uint32_t count);

/* A volume is a mounted file system, designated by the reference number GetVolumeRefNum gives
   for any path on it (negative, stable for the life of the process). */
VX_API int32_t GetVolumeRefNum(const char* path, int16_t* volume);
/* Block size (allocation unit) and the free bytes this process may fill: on ext2, ext3 and ext4
   the blocks kept for the superuser count only for a process with effective uid 0 (or
   CAP_SYS_RESOURCE). rootPath, when not null, receives the mount point (VX_MAX_PATH bytes). */
VX_API int32_t GetVolumeInfo(int16_t volume, uint32_t* blockSize, uint64_t* freeBytes,
                             char* rootPath);
/* Fills the volume's free space with "_temp%08x.vorx" written with the disk passes, then deletes
   it. The file goes to the volume's root when this user can write there, else to the first
   writable folder of the same volume among: the home folder, the user's trash folders, /var/tmp,
   /tmp. Its path is recorded under key while it exists, and the record is dropped only once the
   file is gone: a file that cannot be deleted (8) keeps its record. SIGINT, SIGTERM and SIGHUP
   during the wipe remove the file and the record before the signal takes its course. The fill
   takes every free block this process may use (GetVolumeInfo). */
VX_API int32_t WipeFreeSpaceVol(int16_t volume, const char* key);

/* What a free-space wipe reached, in bytes. freeBytes is what this process could fill when the
   wipe began, filledBytes what the fill took; every pass overwrote the latter. Free space left
   as it was: reservedBytes, kept by the file system for the superuser (not part of freeBytes;
   0 for a process that may use it), and unreachedBytes, part of freeBytes the volume still
   counted free but refused to the fill (ext4 keeps a few per cent even from the
   superuser). Space other programs took during the wipe counts in neither. */
typedef struct WipeFreeSpaceResult {
    uint64_t freeBytes;      /* free space this process could fill when the wipe began */
    uint64_t filledBytes;    /* what the fill file took; every pass overwrote it */
    uint64_t reservedBytes;  /* free, kept for the superuser, out of this process's reach */
    uint64_t unreachedBytes; /* free, but refused to the fill */
} WipeFreeSpaceResult;

/* WipeFreeSpaceVol that also tells what it reached. result may be null; it is filled as far as
   the wipe got (all zero when the volume could not be measured). */
VX_API int32_t WipeFreeSpaceVolEx(int16_t volume, const char* key, WipeFreeSpaceResult* result);

/* Overwrites the bytes between the end of a file and the end of its last block, then restores
   the file's length and times. Only a regular file reached without a symbolic link is opened:
   a link, directory, pipe, socket or device gives 1 and stays untouched. The wipe holds a write
   lease on the file (F_SETLEASE) from start to end, so nothing another program writes is ever
   cut away: a file open in another program is left as it was (25); so is one that cannot be
   leased (26: not the caller's, unless the caller has CAP_LEASE, or a file system without
   leases); another program's open during the wipe ends it at once, the file cut back to its
   length before that program can write (25; 11 in the unlikely case that moment has passed and
   the pattern may remain at the end). Times are restored only while nobody else can have
   changed the file. GetFailureDetail names the file and the reason. The lease's break is
   announced with SIGIO to the calling thread, which blocks SIGIO for the time of the wipe and
   takes a SIGIO left pending for itself away afterwards: no signal handler is installed.
   WipeFileSlackHandle does the same on a fork reference of the file primitives (path for the
   messages only). */
VX_API int32_t WipeFileSlack(const char* path);
VX_API int32_t WipeFileSlackHandle(int32_t fork, const char* path, uint32_t blockSize);
/* WipeFileSlack for the entry name of an open folder (never through a link; a walk gives the
   folder it listed), and for a regular file the caller has open for writing (its descriptor
   stays the caller's and open; no other descriptor of the file may be open, or it counts as
   in use). shownName names the file in GetFailureDetail (name when null). */
VX_API int32_t WipeFileSlackAt(int dirfd, const char* name, const char* shownName);
VX_API int32_t WipeFileSlackFd(int fd, const char* shownName);

/* Overwrites free memory: takes blocks of 1,000,000 bytes up to free memory (free_physmem_size)
   plus swap (swap_size), but never more than the system can spare: MemAvailable, and the room under
   the process's control-group memory limits, less max(64 MiB, 5 % of MemTotal or of the tightest
   such limit). Swap is therefore only reached where that pressure pages other memory out. The
   blocks are held and scrambled by a child process whose oom_score_adj is 1000, so the OOM killer
   takes it before any other program; the caller's progress and continue callbacks are served from
   this process, and a cancel kills the child (13). A child that could not take every block it set
   out to take, or was killed, gives 15. */
VX_API int32_t WipeAllMemory(void);
/* WipeAllMemory that also hands back the bytes held and scrambled (after 13 and 15 too) through
   overwritten, when it is not null. */
VX_API int32_t WipeAllMemoryEx(uint64_t* overwritten);
/* Swap is every area of /proc/swaps (partitions by their size): get_swap_file gives the first
   one (destination of 4,096 bytes), swap_size their sum. free_physmem_size is "MemFree" of
   /proc/meminfo. */
VX_API char* get_swap_file(char* destination);
VX_API uint64_t swap_size(void);
VX_API uint64_t free_physmem_size(void);

/* Folders are paths. For "<x>/.Trashes" and "<x>/.Trash" the user's "<uid>" sub-folder, for the
   user's own "<x>/.Trash-<uid>" the folder itself; out holds VX_MAX_PATH bytes. */
VX_API int32_t FindUserTrasheDir(const char* folder, char* out);
VX_API uint32_t CountFiles(const char* folder);

/* The recovery record lives in the preference store, outside the engine: the framework installs
   the two handlers (program start-up). Without them a wipe runs and records nothing. */
typedef void (*WipeRecordSaveHandler)(const char* path, const char* name);
typedef void (*WipeRecordDeleteHandler)(const char* name);
VX_API void SetWipeRecordHandlers(WipeRecordSaveHandler save, WipeRecordDeleteHandler remove);
VX_API void SaveWipeFileName(const char* path, const char* name);
VX_API void DeleteSavedFile(const char* name);

VX_END_DECLS
