// Work shared with a helper: both halves run once, and a busy pool never holds the caller.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "busy_helpers.h"
#include "platform/work_pool.h"

namespace {

TEST(WorkPool, BothHalvesRunOnceBeforeTheCallReturns) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> first{0}, second{0};
        vx::inParallel([&] { ++first; }, [&] { ++second; });
        ASSERT_EQ(first.load(), 1);
        ASSERT_EQ(second.load(), 1);
    }
}

TEST(WorkPool, HelpersBusyElsewhereDoNotHoldTheCaller) {
    vxtest::BusyHelpers busy;
    if (busy.count() == 0) GTEST_SKIP() << "no helper thread could be started";
    // Every helper waits: the second half must run on this thread.
    std::thread::id ranOn;
    vx::inParallel([] {}, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(busy.release());
}

// Below the thread that started them, never above it: relative to its niceness, so a caller
// already lowered (a scheduled check) keeps its helpers lower still.
TEST(WorkPool, HelpersRunBelowTheCallersPriority) {
    if (vx::workPool().helpers() == 0) GTEST_SKIP() << "no helper thread could be started";
    const int mine = getpriority(PRIO_PROCESS, id_t(gettid()));
    std::atomic<int> theirs{-100};
    vx::JobGroup job;
    job.add();
    vx::workPool().post([&] {
        theirs = getpriority(PRIO_PROCESS, id_t(gettid()));
        job.done();
    });
    job.wait();
    EXPECT_EQ(std::min(mine + 5, 19), theirs.load());
}

} // namespace
