// Resets in a child of fork() (see the header).
#include "platform/after_fork.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace vx {

namespace {

// A fixed table and no lock: a part may be adding its reset on another thread at the moment of
// a fork, and the child must not wait for a lock that thread held.
constexpr size_t kMostResets = 16;
std::atomic<void (*)()> g_resets[kMostResets];
std::atomic<size_t> g_taken{0};

void runResets() {
    const size_t n = g_taken.load(std::memory_order_acquire);
    for (size_t i = 0; i < n && i < kMostResets; ++i)
        if (void (*reset)() = g_resets[i].load(std::memory_order_acquire)) reset();
}

} // namespace

bool resetAfterFork(void (*reset)()) {
    static const bool installed = pthread_atfork(nullptr, nullptr, runResets) == 0;
    if (!installed || reset == nullptr) return false;
    const size_t slot = g_taken.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= kMostResets) return false;
    g_resets[slot].store(reset, std::memory_order_release);
    return true;
}

} // namespace vx
