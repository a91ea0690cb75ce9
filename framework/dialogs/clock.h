// The time the dialogs read: a microsecond clock for the progress throttle and the Options
// button's timer, wall-clock seconds for the automatic dialog's deadline. Tests install a clock
// of their own so that nothing has to sleep.
#pragma once

#include "framework_export.h"

#include <cstdint>

class VXF_API DialogClock {
  public:
    virtual ~DialogClock() = default;
    // Microseconds on a clock that never goes back.
    virtual uint64_t microseconds() = 0;
    // Seconds since the epoch.
    virtual int64_t seconds() = 0;

    // The installed clock (the system's when none is installed).
    static DialogClock& current();
    // nullptr restores the system's clock. The caller keeps ownership.
    static void install(DialogClock* clock);
};
