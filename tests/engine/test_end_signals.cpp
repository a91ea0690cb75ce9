// The process's one handler of SIGINT, SIGTERM and SIGHUP: what it keeps of the interrupted
// code, what it wakes, and the free-space wipe beside another user of the same signals.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine_fixture.h"
#include "platform/end_signals.h"
#include "vornex/end_signals.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace {

// A registration as the terminal views and the event loop make one: a non-blocking pipe.
struct Waker {
    int fds[2] = {-1, -1};
    int32_t id = -1;
    explicit Waker(uint32_t flags = 0) {
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) id = VxEndSignalsRegister(fds[1], flags);
    }
    ~Waker() {
        VxEndSignalsRelease(id);
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int bytesWaiting() const {
        int n = 0;
        char c;
        while (read(fds[0], &c, 1) == 1)
            ++n;
        return n;
    }
};

// errno as the interrupted code left it, though every step of the handler failed: the wake-up
// pipe is full and the fill path names nothing.
TEST(EndSignals, ErrnoIsKeptAcrossARequest) {
    Waker waker;
    ASSERT_GE(waker.id, 0);
    const char byte = 0;
    while (write(waker.fds[1], &byte, 1) == 1) {
    }
    const std::string missing = "/nonexistent-vornex-folder/fill";
    vx::end_signals::publishFillPath(missing.c_str());
    errno = EDOM;
    raise(SIGTERM);
    const int after = errno;
    vx::end_signals::withdrawFillPath();
    EXPECT_EQ(after, EDOM);
    EXPECT_EQ(VxEndSignalsReceived(), SIGTERM);
}

// A second request of the same kind while the first is handled ends the process by that
// signal; one of another kind is a request like the first.
TEST(EndSignals, ASecondRequestOfTheSameKindEndsTheProcess) {
    for (const bool sameKind : {false, true}) {
        SCOPED_TRACE(sameKind);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Waker waker;
            raise(SIGINT);
            raise(sameKind ? SIGINT : SIGHUP);
            _exit(waker.bytesWaiting() == 2 && VxEndSignalsReceived() == SIGINT ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (sameKind) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), SIGINT);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

struct WipeSeen {
    bool catcherInside = false; // a catcher made by the progress report, around the request
    bool raised = false;
    bool fillGoneAtOnce = false;
    int catcherWoken = 0;
};

int32_t raiseWhileFilling(int64_t, int64_t, const char*, void* cookie) {
    auto* seen = static_cast<WipeSeen*>(cookie);
    if (seen->raised) return 0;
    const std::string fill = vx::wipe::currentFillFile();
    if (fill.empty()) return 0;
    seen->raised = true;
    std::unique_ptr<Waker> catcher;
    if (seen->catcherInside) catcher = std::make_unique<Waker>(VX_END_INTERRUPTS);
    raise(SIGTERM);
    struct stat st;
    seen->fillGoneAtOnce = lstat(fill.c_str(), &st) != 0 && errno == ENOENT;
    if (catcher) seen->catcherWoken = catcher->bytesWaiting();
    return 0;
}

// A folder of the test's own for the fill file, gone with everything in it afterwards.
struct FillFolder {
    std::string path = mkdtempOrEmpty();
    ~FillFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    static std::string mkdtempOrEmpty() {
        char name[] = "/tmp/vx-end-XXXXXX";
        return mkdtemp(name) ? name : "";
    }
};

class EndSignalsWipe : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_FALSE(m_folder.path.empty());
        m_dir = m_folder.path;
        SetProgressCallback(raiseWhileFilling, &m_seen);
    }
    FillFolder m_folder;
    std::string m_dir;
    WipeSeen m_seen;
};

// A free-space wipe while a terminal prompt's catcher is installed too (registered with
// interrupting reads): the request removes the fill file at once, cancels the wipe, and wakes
// the catcher, which ends the operation; the process is not ended, as the catcher had it.
TEST_F(EndSignalsWipe, AWipeBesideATerminalCatcherIsCancelledAndTheCatcherWoken) {
    Waker catcher(VX_END_INTERRUPTS);
    ASSERT_GE(catcher.id, 0);
    EXPECT_EQ(vx::wipe::fillFreeSpace(m_dir, 20000000, "k"), kVxErrCancelled);
    EXPECT_TRUE(m_seen.raised);
    EXPECT_TRUE(m_seen.fillGoneAtOnce);
    EXPECT_TRUE(vx::wipe::currentFillFile().empty());
    EXPECT_EQ(catcher.bytesWaiting(), 1);
    EXPECT_EQ(VxEndSignalsReceived(), SIGTERM);
}

// The catcher made while the wipe runs (a prompt during the operation): the request still
// reaches both. The wipe, the last to go, hands the signal on to the earlier disposition
// (ignored here, so the test lives).
TEST_F(EndSignalsWipe, ACatcherMadeDuringTheWipeDoesNotTakeTheRequestFromIt) {
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &before), 0);
    m_seen.catcherInside = true;
    const int32_t result = vx::wipe::fillFreeSpace(m_dir, 20000000, "k");
    sigaction(SIGTERM, &before, nullptr);
    EXPECT_EQ(result, kVxErrCancelled);
    EXPECT_TRUE(m_seen.fillGoneAtOnce);
    EXPECT_EQ(m_seen.catcherWoken, 1);
}

} // namespace
