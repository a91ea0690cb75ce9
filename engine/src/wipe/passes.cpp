// Pass counts, the four-pattern overwrite cycle and page locking.
#include <sys/mman.h>

#include <cstring>

#include "platform/page_locks.h"

#include "engine_state.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace {
constexpr int32_t kDefaultDiskPasses = 4;
constexpr int32_t kDefaultMemPasses = 10;
} // namespace

extern "C" {

int32_t Wipe_nDiskPasses = kDefaultDiskPasses;
int32_t Wipe_nMemPasses = kDefaultMemPasses;

void SetDiskPasses(int32_t n) {
    Wipe_nDiskPasses = n < 1 ? kDefaultDiskPasses : n;
}
void SetMemPasses(int32_t n) {
    Wipe_nMemPasses = n < 1 ? kDefaultMemPasses : n;
}
int32_t GetDiskPasses(void) {
    return Wipe_nDiskPasses;
}
int32_t GetMemPasses(void) {
    return Wipe_nMemPasses;
}

void* ScrambleMemory(void* area, uint32_t length) {
    if (area == nullptr || Wipe_nMemPasses < 1) return area;
    for (int32_t pass = 0; pass < Wipe_nMemPasses; ++pass)
        vx::fillPattern(area, length, pass);
    // Keep the compiler from treating the final pass as a dead store.
    __asm__ __volatile__("" : : "r"(area) : "memory");
    return area;
}

int32_t LockMem(const void* area, uint32_t length) {
    if (area == nullptr || length == 0) return 0;
    return vx::pageLocks().lock(area, length) ? 1 : 0;
}

int32_t UnlockMem(const void* area, uint32_t length) {
    if (area == nullptr || length == 0) return 0;
    return vx::pageLocks().unlock(area, length) ? 1 : 0;
}
}

namespace vx {

void fillPattern(void* area, uint32_t length, int32_t pass) {
    switch (pass % 4) {
    case 0:
        std::memset(area, 0x00, length);
        break;
    case 1:
        std::memset(area, 0xFF, length);
        break;
    case 2:
        memrand(area, length);
        break;
    default:
        notmem(area, length);
        break;
    }
}

} // namespace vx
