// Free memory and swap: hold as much memory as there is free RAM and swap, scramble it, let
// it go again.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_state.h"
#include "platform/memory.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {
namespace {

constexpr uint64_t kBlock = 1000000;
constexpr uint64_t kStep = 700000; // blocks taken fill 70 per cent of the bar
constexpr size_t kMaxBlocks = 4300;

constexpr const char* kPhysical = "Wiping physical memory...";
constexpr const char* kVirtual = "Wiping virtual memory...";
constexpr const char* kFreeing = "Freeing allocated memory...";
constexpr const char* kCompleted = "Completed";

} // namespace

MemoryEnv systemMemoryEnv() {
    return MemoryEnv{free_physmem_size, swap_size, [](size_t n) { return std::malloc(n); },
                     [](void* p) { std::free(p); }};
}

int32_t wipeAllMemory(const MemoryEnv& env) {
    if (!shouldContinue()) return kVxErrCancelled;
    const uint64_t physical = env.physicalFree();
    const uint64_t total = physical + env.swapSpace();
    reportProgress(0, 100, kPhysical);

    // The table is made before memory gets scarce.
    std::vector<void*> blocks;
    blocks.reserve(kMaxBlocks);
    auto releaseFrom = [&](size_t first) {
        for (size_t i = first; i < blocks.size(); ++i)
            env.release(blocks[i]);
        blocks.clear();
    };

    if (total > kBlock) {
        uint64_t remaining = total;
        uint64_t value = 0;
        do {
            void* block = env.allocate(kBlock);
            if (block == nullptr) break;
            blocks.push_back(block);
            if (!shouldContinue()) {
                releaseFrom(0);
                return kVxErrCancelled;
            }
            ScrambleMemory(block, uint32_t(kBlock));
            value += kStep;
            reportProgress(int64_t(value), int64_t(total), value < physical ? kPhysical : kVirtual);
            if (!shouldContinue()) {
                releaseFrom(0);
                return kVxErrCancelled;
            }
            remaining -= kBlock;
        } while (remaining > kBlock && blocks.size() < kMaxBlocks);
    }

    reportProgress(70, 100, kFreeing);
    const size_t count = blocks.size();
    for (size_t i = 0; i < count; ++i) {
        reportProgress(int64_t(70 + (3000 * i) / (100 * count)), 100, kFreeing);
        env.release(blocks[i]);
        if (!shouldContinue()) {
            releaseFrom(i + 1);
            return kVxErrCancelled;
        }
    }
    reportProgress(100, 100, kCompleted);
    return kVxOK;
}

} // namespace vx::wipe

extern "C" {

int32_t WipeAllMemory(void) {
    return vx::wipe::wipeAllMemory(vx::wipe::systemMemoryEnv());
}

char* get_swap_file(char* destination) {
    const std::string first = vx::memory::firstSwapArea();
    if (destination == nullptr || first.empty() || first.size() >= 4096) return nullptr;
    std::memcpy(destination, first.c_str(), first.size() + 1);
    return destination;
}

uint64_t swap_size(void) {
    return vx::memory::swapTotal();
}

uint64_t free_physmem_size(void) {
    return vx::memory::freePhysical();
}
}
