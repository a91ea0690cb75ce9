// Free memory and swap: hold as much memory as the system can spare, scramble it, let it go
// again. The memory is held by a child process that the kernel's OOM killer takes first, so
// that the wipe can never cost the user another program; the parent relays its progress.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine_state.h"
#include "platform/memory.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {
namespace {

constexpr uint64_t kBlock = 1000000;
constexpr uint64_t kStep = 700000; // blocks taken fill 70 per cent of the bar
constexpr size_t kMaxBlocks = 4300;
constexpr int kPollMs = 100; // the continue callback is asked at least this often

const char* const kTexts[] = {"Wiping physical memory...", "Wiping virtual memory...",
                              "Freeing allocated memory...", "Completed"};
enum Stage : uint32_t { kPhysical, kVirtual, kFreeing, kCompleted };

// One progress report of the child; written whole (well below PIPE_BUF).
struct Message {
    int64_t done;
    int64_t total;
    uint32_t stage;
    uint32_t held; // blocks taken and scrambled so far
};

void send(int fd, const Message& m) {
    // A parent that has gone leaves the pipe without a reader: SIGPIPE ends the child.
    while (write(fd, &m, sizeof m) < 0 && errno == EINTR) {
    }
}

// The child's whole life: it takes and scrambles count blocks, reporting each, gives them back
// and ends. A block it cannot get ends it with status 1.
[[noreturn]] void holdAndRelease(const MemoryEnv& env, int out, uint64_t physical, uint64_t total,
                                 size_t count) {
    // Raising one's own score needs no privilege.
    const int adj = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    const bool adjusted = adj >= 0 && write(adj, "1000", 4) == 4;
    if (adj >= 0) close(adj);
    (void)adjusted;
    void* blocks[kMaxBlocks];
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        blocks[i] = env.allocate(kBlock);
        if (blocks[i] == nullptr) _exit(1);
        ScrambleMemory(blocks[i], uint32_t(kBlock));
        value += kStep;
        send(out, {int64_t(value), int64_t(total), value < physical ? kPhysical : kVirtual,
                   uint32_t(i + 1)});
    }
    send(out, {70, 100, kFreeing, uint32_t(count)});
    for (size_t i = 0; i < count; ++i) {
        send(out, {int64_t(70 + (3000 * i) / (100 * count)), 100, kFreeing, uint32_t(count)});
        env.release(blocks[i]);
    }
    _exit(0);
}

// The running child seen from the parent.
class Holder {
  public:
    ~Holder() { stop(); }

    bool start(const MemoryEnv& env, uint64_t physical, uint64_t total, size_t count) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            holdAndRelease(env, fds[1], physical, total, count);
        }
        close(fds[1]);
        m_in = fds[0];
        return m_pid > 0;
    }

    // Relays the child's reports until it closes its end; false once the continue callback
    // said stop (the child is then killed).
    bool relay(uint32_t* held) {
        Message m;
        size_t have = 0;
        for (;;) {
            pollfd p{m_in, POLLIN, 0};
            const int ready = poll(&p, 1, kPollMs);
            if (ready < 0 && errno != EINTR) return true;
            if (ready <= 0) {
                if (!shouldContinue()) return false;
                continue;
            }
            const ssize_t n = read(m_in, reinterpret_cast<char*>(&m) + have, sizeof m - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return true;
            have += size_t(n);
            if (have < sizeof m) continue;
            have = 0;
            *held = m.held;
            reportProgress(m.done, m.total, kTexts[std::min<uint32_t>(m.stage, kCompleted)]);
            if (!shouldContinue()) return false;
        }
    }

    // Waits for the child; true when it ended by itself with status 0.
    bool finished() {
        int status = 0;
        const bool waited = reap(&status);
        return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void stop() {
        if (m_pid > 0) kill(m_pid, SIGKILL);
        int status;
        reap(&status);
    }

  private:
    bool reap(int* status) {
        if (m_in >= 0) close(m_in);
        m_in = -1;
        if (m_pid <= 0) return false;
        pid_t r;
        while ((r = waitpid(m_pid, status, 0)) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return r > 0;
    }

    pid_t m_pid = -1;
    int m_in = -1;
};

} // namespace

MemoryEnv systemMemoryEnv() {
    MemoryEnv env;
    env.physicalFree = free_physmem_size;
    env.swapSpace = swap_size;
    env.spare = memory::spareMemory;
    env.allocate = [](size_t n) -> void* {
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    };
    env.release = [](void* p) { munmap(p, kBlock); };
    return env;
}

int32_t wipeAllMemory(const MemoryEnv& env, uint64_t* overwritten) {
    uint64_t unused;
    if (overwritten == nullptr) overwritten = &unused;
    *overwritten = 0;
    if (!shouldContinue()) return kVxErrCancelled;
    const uint64_t physical = env.physicalFree();
    const uint64_t total = std::min(physical + env.swapSpace(), env.spare());
    reportProgress(0, 100, kTexts[kPhysical]);

    // Blocks held never add up to total: ceil(total / block) - 1 of them.
    const size_t count =
        total > kBlock ? std::min<uint64_t>((total + kBlock - 1) / kBlock - 1, kMaxBlocks) : 0;
    if (count > 0) {
        Holder child;
        if (!child.start(env, physical, total, count)) return kVxErrMemory;
        uint32_t held = 0;
        const bool going = child.relay(&held);
        *overwritten = uint64_t(held) * kBlock;
        if (!going) return kVxErrCancelled;
        // Killed (the OOM killer, most likely) or short of a block: not a wipe.
        if (!child.finished() || held < count) return kVxErrMemory;
    } else {
        reportProgress(70, 100, kTexts[kFreeing]);
    }
    reportProgress(100, 100, kTexts[kCompleted]);
    return kVxOK;
}

} // namespace vx::wipe

extern "C" {

int32_t WipeAllMemory(void) {
    return WipeAllMemoryEx(nullptr);
}

int32_t WipeAllMemoryEx(uint64_t* overwritten) {
    return vx::wipe::wipeAllMemory(vx::wipe::systemMemoryEnv(), overwritten);
}

char* get_swap_file(char* destination) {
    const std::string first = vx::memory::firstSwapArea();
    if (destination == nullptr || first.empty() || first.size() >= 4096) return nullptr;
    std::memcpy(destination, first.c_str(), first.size() + 1);
    return destination;
}

uint64_t swap_size(void) {
    return vx::memory::swapTotal();
}

uint64_t free_physmem_size(void) {
    return vx::memory::freePhysical();
}
}
