// Volumes on Linux: a volume is a mounted file system, named by its mount point and designated
// by a small negative reference number that stays the same for the life of the process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vx::volume {

struct MountEntry {
    std::string mountPoint;
    std::string root; // the folder of the file system mounted there
    std::string fsType;
    std::string superOptions;
    dev_t device = 0; // from the major:minor field
    bool readOnly = false;
};

// Every mount of the process's mount namespace, in the kernel's order (table: a file laid out
// like /proc/self/mountinfo).
std::vector<MountEntry> mounts(const std::string& table = "/proc/self/mountinfo");

// The mount point of the volume holding path (after resolving links), or "" if it cannot be
// resolved. errno is left set on failure.
std::string mountPointOf(const std::string& path);

// The reference number of a mount point, assigned on first use (-1, -2, ...); 0 when the table
// of the process is full.
int16_t refNumFor(const std::string& mountPoint);

// The mount point a reference number stands for, or "" when it was never assigned.
std::string mountPointFor(int16_t refNum);

// Allocation unit of the file system holding an open file (its fundamental block size).
// Returns 0 and sets *status to 7 when the volume query fails.
uint32_t blockSizeOfOpen(int fd, int32_t* status);

struct Space {
    uint32_t blockSize = 0;
    uint64_t freeBytes = 0;     // what this process may fill
    uint64_t reservedBytes = 0; // free, but kept for the superuser and out of this process's reach
    bool takesReserve = false;  // this process may fill the superuser's reserve too
};

// Reads the figures of the file system holding path; false (errno set) when statvfs fails.
// Only ext2, ext3 and ext4 keep blocks for the superuser (5 % by default); a process with
// effective uid 0 or CAP_SYS_RESOURCE may use them, so it fills them too.
bool spaceOf(const std::string& path, Space* out);

// The bytes a fill file that now ends at end may still take on its volume: the rest of its last
// block, and the free blocks (with the superuser's reserve when it takes that, else those
// available to an ordinary user).
uint64_t roomOf(int fd, bool takesReserve, uint64_t end);

// The folder of the volume at mountPoint where a fill file can be made by this user: the
// root when it is writable, else the first writable folder on the same volume of the user's
// home folder, the user's trash folders, /var/tmp and /tmp. "" when there is none.
std::string fillFolderFor(const std::string& mountPoint);

// The user's trash folders on the volume at mountPoint that exist: ".Trashes/<uid>",
// ".Trash/<uid>" and ".Trash-<uid>" at its root, and the home trash when it lies there.
std::vector<std::string> userTrashFolders(const std::string& mountPoint);

} // namespace vx::volume
