#include "dialogs/clock.h"

#include <time.h>

namespace {

class SystemClock : public DialogClock {
  public:
    uint64_t microseconds() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
    }
    int64_t seconds() override { return int64_t(::time(nullptr)); }
};

SystemClock g_system;
DialogClock* g_installed = nullptr;

} // namespace

DialogClock& DialogClock::current() {
    return g_installed ? *g_installed : g_system;
}

void DialogClock::install(DialogClock* clock) {
    g_installed = clock;
}
