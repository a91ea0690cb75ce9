// Memory and swap figures of the running system, read from the kernel's text tables.
#pragma once

#include <cstdint>
#include <string>

namespace vx::memory {

// Where the figures come from; tests point these at small files of their own.
struct Sources {
    std::string meminfo = "/proc/meminfo";
    std::string swaps = "/proc/swaps";
    std::string cgroup = "/proc/self/cgroup";
    std::string mountinfo = "/proc/self/mountinfo";
};
Sources& sources();

// Free physical memory in bytes ("MemFree"), 0 when it cannot be read.
uint64_t freePhysical();

// Total size in bytes of every active swap file and partition, 0 when there is none.
uint64_t swapTotal();

// Path of the first active swap area, "" when there is none.
std::string firstSwapArea();

// What the process may take without pushing other programs out: the memory the kernel can give
// ("MemAvailable", or "MemFree" on kernels without it), no more than the room left under the
// memory limits of the process's control groups (v1 or v2), less a safety margin of
// max(64 MiB, 5 % of the memory the process may use at all: MemTotal, or the tightest control
// group limit when that is lower). 0 when there is nothing to spare.
uint64_t spareMemory();

} // namespace vx::memory
