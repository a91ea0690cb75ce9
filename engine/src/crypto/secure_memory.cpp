// Secure blocks: a 4-byte capacity prefix, pages locked, every byte scrubbed before release.
#include <cstdlib>
#include <cstring>

#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace {

constexpr uint32_t kPrefix = 4;

uint8_t* baseOf(void* p) {
    return static_cast<uint8_t*>(p) - kPrefix;
}

uint32_t capacityOf(void* p) {
    uint32_t n;
    std::memcpy(&n, baseOf(p), sizeof n);
    return n;
}

} // namespace

extern "C" {

void* smalloc(uint32_t n) {
    if (n > UINT32_MAX - kPrefix) return nullptr;
    auto* base = static_cast<uint8_t*>(std::malloc(size_t(n) + kPrefix));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &n, sizeof n);
    std::memset(base + kPrefix, 0, n);
    LockMem(base, n + kPrefix);
    return base + kPrefix;
}

void sfree(void* p) {
    if (p == nullptr) return;
    uint8_t* base = baseOf(p);
    uint32_t total = capacityOf(p) + kPrefix;
    ScrambleMemory(base, total);
    UnlockMem(base, total);
    std::free(base);
}

void* srealloc(void* p, uint32_t n) {
    if (p == nullptr) return smalloc(n);
    uint32_t old = capacityOf(p);
    if (old >= n) return p;
    void* fresh = smalloc(n);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, p, old);
    sfree(p);
    return fresh;
}
}
