// Memory and swap figures of the running system, read from the kernel's text tables.
#pragma once

#include <cstdint>
#include <string>

namespace vx::memory {

// Where the figures come from; tests point these at small files of their own.
struct Sources {
    std::string meminfo = "/proc/meminfo";
    std::string swaps = "/proc/swaps";
};
Sources& sources();

// Free physical memory in bytes ("MemFree"), 0 when it cannot be read.
uint64_t freePhysical();

// Total size in bytes of every active swap file and partition, 0 when there is none.
uint64_t swapTotal();

// Path of the first active swap area, "" when there is none.
std::string firstSwapArea();

} // namespace vx::memory
