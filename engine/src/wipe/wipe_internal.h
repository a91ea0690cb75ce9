// Internals shared by the wipers: one overwritable stream of bytes ("fork") and the seams
// through which tests drive the algorithms with small figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx::wipe {

// One fork open for writing. Each call returns false and leaves errno set on failure.
class Fork {
  public:
    virtual ~Fork() = default;
    virtual bool length(int64_t* out) = 0;
    // Writes all n bytes at offset, or fails.
    virtual bool writeAt(int64_t offset, const uint8_t* data, size_t n) = 0;
    virtual bool flush() = 0;
    virtual bool setLength(int64_t n) = 0;
    // Flushes and closes; later calls do nothing and succeed.
    virtual bool close() = 0;
    // Length of storage the fork occupies on its volume, beyond its own end (for slack).
    virtual bool occupiesBlocks() const { return true; }
};

// The data fork of path (the file's bytes), opened write-only without creating anything.
std::unique_ptr<Fork> openDataFork(const char* path);
// The resource fork of path: the extended attribute "user.com.apple.ResourceFork". A file
// system without user attributes gives an empty fork.
std::unique_ptr<Fork> openResourceFork(const char* path);
// A fork reference of the engine's file primitives.
std::unique_ptr<Fork> adoptEngineFork(int32_t ref);

// The pass loop of a fork: overwrite, empty and close. 13 and 17 close the fork, 15 leaves it
// open.
int32_t overwriteFork(Fork& fork, const char* name, uint32_t blockSize);

// The slack loop of a fork: overwrite past its end up to the block boundary, restore.
int32_t overwriteSlack(Fork& fork, const char* path, uint32_t blockSize);

// Fills the free space seen by one volume: freeBytes is what may be used, folder where the
// fill file goes. Used by WipeFreeSpaceVol once the volume is measured.
int32_t fillFreeSpace(const std::string& folder, uint64_t freeBytes, const char* key);
// The path of the fill file of the running free-space wipe ("" when none).
std::string currentFillFile();

// The memory wipe with its measurements and its allocator replaceable.
struct MemoryEnv {
    std::function<uint64_t()> physicalFree;
    std::function<uint64_t()> swapSpace;
    std::function<void*(size_t)> allocate;
    std::function<void(void*)> release;
};
MemoryEnv systemMemoryEnv();
int32_t wipeAllMemory(const MemoryEnv& env);

} // namespace vx::wipe
