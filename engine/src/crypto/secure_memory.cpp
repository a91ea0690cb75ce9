// Secure blocks: a 4-byte capacity prefix, pages locked, every byte scrubbed before release.
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

std::atomic<bool> g_lockFailureTold{false};

// Secrets that stay unlocked may reach swap: said once per process, with the reason and the
// limit to raise, and never again however many blocks follow.
void tellLockFailure(int err) {
    if (g_lockFailureTold.exchange(true)) return;
    struct rlimit limit {};
    char amount[64] = "unknown";
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0) {
        if (limit.rlim_cur == RLIM_INFINITY)
            std::snprintf(amount, sizeof amount, "unlimited");
        else
            std::snprintf(amount, sizeof amount, "%llu KiB",
                          static_cast<unsigned long long>(limit.rlim_cur / 1024));
    }
    std::fprintf(stderr,
                 "vornex: secret memory could not be locked in RAM (%s; the limit of locked "
                 "memory, ulimit -l, is %s), so it may be written to swap\n",
                 std::strerror(err), amount);
}

} // namespace

extern "C" {

void* smalloc(uint32_t n) {
    if (n > UINT32_MAX - kPrefix) return nullptr;
    auto* base = static_cast<uint8_t*>(std::malloc(size_t(n) + kPrefix));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &n, sizeof n);
    std::memset(base + kPrefix, 0, n);
    errno = 0;
    if (LockMem(base, n + kPrefix) == 0) tellLockFailure(errno ? errno : ENOMEM);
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
