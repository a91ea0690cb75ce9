// Resets in a child of fork(): run there, in the order given, never in the parent; the helper
// threads' pool works again in a child of a process whose helpers were running.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/after_fork.h"
#include "platform/work_pool.h"

namespace {

int g_order[2];
int g_runs = 0;

void noteFirst() {
    if (g_runs < 2) g_order[g_runs++] = 1;
}
void noteSecond() {
    if (g_runs < 2) g_order[g_runs++] = 2;
}

// The child's exit status: 0 when check() holds there. A child that hangs is ended by an alarm,
// a bound on a fault rather than a measured time.
template <typename Check> int inChild(Check check) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(AfterFork, ResetsRunInTheChildInTheOrderGiven) {
    ASSERT_TRUE(vx::resetAfterFork(noteFirst));
    ASSERT_TRUE(vx::resetAfterFork(noteSecond));
    g_runs = 0;
    EXPECT_EQ(0, inChild([] { return g_runs == 2 && g_order[0] == 1 && g_order[1] == 2; }));
    EXPECT_EQ(0, g_runs); // never in the parent
}

TEST(AfterFork, TheHelpersPoolWorksInAChild) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator has no fork handling of its own: a helper starting up or freeing
    // at the moment of the fork leaves its lock held in the child, whatever the pool does.
    GTEST_SKIP() << "not under AddressSanitizer: a child of a threaded process may find the "
                    "sanitizer's allocator locked";
#endif
    ASSERT_GT(vx::workPool().helpers(), 0u) << "no helper thread could be started";
    EXPECT_EQ(0, inChild([] {
                  vx::JobGroup group;
                  bool ran = false;
                  group.add();
                  vx::workPool().post([&] {
                      ran = true;
                      group.done();
                  });
                  group.wait();
                  return ran;
              }));
}
