// Internals shared by the wipers: one overwritable stream of bytes ("fork") and the seams
// through which tests drive the algorithms with small figures.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vornex/wipe.h"

namespace vx::wipe {

// One fork open for writing. Each call returns false and leaves errno set on failure.
class Fork {
  public:
    virtual ~Fork() = default;
    virtual bool length(int64_t* out) = 0;
    // Writes all n bytes at offset, or fails.
    virtual bool writeAt(int64_t offset, const uint8_t* data, size_t n) = 0;
    virtual bool flush() = 0;
    // Starts writing what was written out to the medium without waiting for it, so that the
    // flushes of several files overlap; flush() stays the promise.
    virtual void startFlush() {}
    virtual bool setLength(int64_t n) = 0;
    // Flushes and closes; later calls do nothing and succeed.
    virtual bool close() = 0;
    // Length of storage the fork occupies on its volume, beyond its own end (for slack).
    virtual bool occupiesBlocks() const { return true; }
    // The file's access and modification times, and setting them back before the fork closes.
    // By default they are those of path itself, never of the target of a link.
    virtual bool times(const char* path, struct timespec out[2]);
    virtual void setTimes(const char* path, const struct timespec in[2]);
};

// Opens path write-only when it is a regular file: never through a symbolic link, never a
// directory, pipe, socket or device, and only when the file opened is the one lstat saw (*st
// then holds its status). -1 with *status 6 when path does not resolve, 1 otherwise.
int openRegularFile(const char* path, struct stat* st, int32_t* status);
// The data fork of an open file (the file's bytes); the fork owns fd.
std::unique_ptr<Fork> dataForkOf(int fd);
// The resource fork of an open file: the extended attribute "user.com.apple.ResourceFork",
// on a descriptor of its own. A file system without user attributes gives an empty fork.
std::unique_ptr<Fork> resourceForkOf(int fd);
// The data fork of path, opened as openRegularFile does; null when it cannot be.
std::unique_ptr<Fork> openDataFork(const char* path);
// A fork reference of the engine's file primitives.
std::unique_ptr<Fork> adoptEngineFork(int32_t ref);

// The pass loop of one fork in steps, so that a group of files can take each pass together:
// write(p) puts pass p over the whole fork (each whole chunk reported under name, the continue
// callback asked after each), flush() makes it durable. Pass p + 1 is written only once pass p
// was flushed. 13 and 17 close the fork, 15 leaves it open.
class ForkPasses {
  public:
    ForkPasses(Fork& fork, const char* name) : m_fork(fork), m_name(name) {}
    // Takes the length, rounded up to blockSize (0: as it is).
    int32_t begin(uint32_t blockSize);
    int32_t write(int32_t pass);
    void startFlush() { m_fork.startFlush(); }
    int32_t flush();
    // The outcome of a flush made elsewhere (flushTogether): error 0, or its errno.
    int32_t flushed(int error);
    Fork& fork() { return m_fork; }
    // Empties and closes the fork once every pass is durable.
    void finish();
    // Ends the fork after a cancel (13).
    int32_t cancel();

  private:
    int32_t failWrite();
    Fork& m_fork;
    const char* m_name;
    int64_t m_length = 0;
    uint32_t m_chunk = 0;
    int64_t m_done = 0;
};

// Flushes every fork at once, so that the volume sees the flushes together: the caller's thread
// and the engine's helpers take them one by one. A helper does nothing but Fork::flush (system
// calls on the fork's own descriptor) and notes its errno; one that starts once every fork is
// taken does nothing, so the caller never waits behind other work. errors[i]: 0, or the errno
// of the failed flush of forks[i].
std::vector<int> flushTogether(const std::vector<Fork*>& forks);

// The pass loop of a fork: overwrite, empty and close. 13 and 17 close the fork, 15 leaves it
// open.
int32_t overwriteFork(Fork& fork, const char* name, uint32_t blockSize);

// What a test sees of WipeFilesAt: a fork's pass written over it whole (durable false), then
// durable. resource tells the resource fork from the data fork. Unset in the product.
using PassSeen = void (*)(const char* label, bool resource, int32_t pass, bool durable);
extern PassSeen passSeen;

// The slack loop of a fork under a write lease on fd (the open file the fork writes to):
// overwrite past its end up to the block boundary, cut it back, restore its times. A file open
// in another program is left as it was (25); one that cannot be leased (not the caller's and no
// CAP_LEASE, or a file system without leases) too (26). Another program's open during the wipe
// ends it at once: the file is cut back while the kernel still holds that program back (its
// times restored), 25; should that moment be past, nothing is cut (11). name is for messages.
// Closes the fork.
int32_t overwriteSlackLeased(int fd, Fork& fork, const char* name, uint32_t blockSize);
// The slack of a regular file open for writing; takes fd over.
int32_t wipeSlackOfOpenFile(int fd, const char* name);

// Fills the free space seen by one volume: freeBytes is what may be used, folder where the
// fill file goes, takesReserve whether the superuser's reserve is part of it. Used by
// WipeFreeSpaceVol once the volume is measured; result, when given, gets filledBytes and
// unreachedBytes.
int32_t fillFreeSpace(const std::string& folder, uint64_t freeBytes, const char* key,
                      bool takesReserve = false, WipeFreeSpaceResult* result = nullptr);
// The path of the fill file of the running free-space wipe ("" when none).
std::string currentFillFile();

// The memory wipe with its measurements and its allocator replaceable. allocate and release
// run in the child process that holds the memory.
struct MemoryEnv {
    std::function<uint64_t()> physicalFree;
    std::function<uint64_t()> swapSpace;
    std::function<uint64_t()> spare; // the most the wipe may hold
    std::function<void*(size_t)> allocate;
    std::function<void(void*)> release;
};
MemoryEnv systemMemoryEnv();
// overwritten, when given, gets the bytes held and scrambled.
int32_t wipeAllMemory(const MemoryEnv& env, uint64_t* overwritten = nullptr);

} // namespace vx::wipe
