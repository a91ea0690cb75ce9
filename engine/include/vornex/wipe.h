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
   written or flushed gives 17 and keeps the file. */
VX_API int32_t WipeFile(const char* path);
/* Overwrites a fork reference of the file primitives, empties and closes it. blockSize 0 takes
   the length unchanged. After 15 the fork is still open; after any other result it is closed. */
VX_API int32_t WipeFileHandle(int32_t fork, const char* name, uint32_t blockSize);

/* A volume is a mounted file system, designated by the reference number GetVolumeRefNum gives
   for any path on it (negative, stable for the life of the process). */
VX_API int32_t GetVolumeRefNum(const char* path, int16_t* volume);
/* Block size (allocation unit) and the free bytes an unprivileged user may use. rootPath, when
   not null, receives the mount point (VX_MAX_PATH bytes). */
VX_API int32_t GetVolumeInfo(int16_t volume, uint32_t* blockSize, uint64_t* freeBytes,
                             char* rootPath);
/* Fills the volume's free space with "_temp%08x.vorx" written with the disk passes, then deletes
   it. The file goes to the volume's root when this user can write there, else to the first
   writable folder of the same volume among: the home folder, the user's trash folders, /var/tmp,
   /tmp. Its path is recorded under key while it exists. SIGINT, SIGTERM and SIGHUP during the
   wipe remove the file and the record before the signal takes its course. The blocks a file
   system keeps for the superuser are never taken. */
VX_API int32_t WipeFreeSpaceVol(int16_t volume, const char* key);
/* Overwrites the bytes between the end of a file and the end of its last block, then restores
   the file's length and times. */
VX_API int32_t WipeFileSlack(const char* path);
VX_API int32_t WipeFileSlackHandle(int32_t fork, const char* path, uint32_t blockSize);

/* Free memory ("MemFree" of /proc/meminfo) and swap (every area of /proc/swaps, partitions by
   their size). get_swap_file gives the first swap area (destination of 4,096 bytes). */
VX_API int32_t WipeAllMemory(void);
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
