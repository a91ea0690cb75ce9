// Pages locked in physical memory, counted per page. mlock does not nest: unlocking one area
// unlocks every other area that shares its pages. Here a page is locked when the first area on
// it is locked and unlocked when the last one is unlocked.
//
// The engine's own process-wide variables (key schedules, the SHA-1 context, the chaining
// value) are locked and unlocked again for every stream. Their pages, once locked, stay locked
// until releaseIdle, which KillVornexSDK calls, so a stream's key set-up costs no system call
// after the first. Other pages (heap and stacks, which may be unmapped and reused) are
// unlocked as soon as nothing on them is locked.
#pragma once

#include <cstddef>

namespace vx {

class PageLocks {
  public:
    // True when every page of the area is locked afterwards.
    bool lock(const void* area, size_t length);
    // True unless unlocking a page the area was the last on failed.
    bool unlock(const void* area, size_t length);
    // Unlocks the pages of the engine's own variables.
    void releaseIdle();
    // Pages held locked at the moment (for tests).
    size_t lockedPages() const;
};

PageLocks& pageLocks();

} // namespace vx
