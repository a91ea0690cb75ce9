// The one handler of SIGINT, SIGTERM and SIGHUP in the process. Users register under a lock
// the handler never takes; what the handler reads is atomic, and a user going waits until no
// handler is running before it frees what the handler may still look at.
#include "platform/end_signals.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <mutex>

#include "vornex/end_signals.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
constexpr int kSlots = 16;

std::atomic<int> g_wakeFds[kSlots]; // descriptor + 1, so that the zeroed table holds none
std::atomic<int> g_received{0};
std::atomic<unsigned> g_seen{0}; // a bit per signal number that came
std::atomic<int> g_inHandler{0};
std::atomic<const char*> g_fillPath{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<unsigned>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<const char*>::is_always_lock_free, "the handler needs lock-free atomics");

std::mutex g_mutex;
bool g_used[kSlots];
uint32_t g_flags[kSlots];
int g_count = 0;
bool g_interrupting = false;
struct sigaction g_previous[kSignalCount];

// Until no handler runs: one that started before a withdrawal has let go of what it read.
void quiesce() {
    while (g_inHandler.load() != 0)
        sched_yield();
}

extern "C" void onEndSignal(int sig) {
    const int savedErrno = errno;
    g_inHandler.fetch_add(1);
    const unsigned bit = 1u << unsigned(sig);
    if (g_seen.fetch_or(bit) & bit) {
        // The second of its kind: the default action, once this handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
        raise(sig);
    } else {
        int none = 0;
        g_received.compare_exchange_strong(none, sig);
    }
    // The space comes back at once; the wipe drops the record when it sees the request.
    if (const char* path = g_fillPath.load()) unlink(path);
    const char byte = char(sig);
    for (auto& slot : g_wakeFds) {
        const int fd = slot.load() - 1;
        if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
            // A full pipe holds a wake-up already.
        }
    }
    g_inHandler.fetch_sub(1);
    errno = savedErrno;
}

bool anyInterrupting() {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i] && (g_flags[i] & VX_END_INTERRUPTS)) return true;
    return false;
}

// Installs the handler; the earlier dispositions are kept when saving.
bool install(bool interrupting, bool saving) {
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = interrupting ? 0 : SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i)
        if (sigaction(kSignals[i], &action, saving ? &g_previous[i] : nullptr) != 0) return false;
    g_interrupting = interrupting;
    return true;
}

} // namespace

namespace vx::end_signals {

void publishFillPath(const char* path) {
    g_fillPath.store(path);
}

void withdrawFillPath() {
    g_fillPath.store(nullptr);
    quiesce();
}

const char* fillPath() {
    return g_fillPath.load();
}

} // namespace vx::end_signals

extern "C" {

int32_t VxEndSignalsRegister(int32_t wakeFd, uint32_t flags) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    int id = 0;
    while (id < kSlots && g_used[id])
        ++id;
    if (id == kSlots) return -1;
    if (g_count == 0) {
        g_received.store(0);
        g_seen.store(0);
    }
    g_used[id] = true;
    g_flags[id] = flags;
    // The descriptor first: a request that finds the handler finds it too.
    g_wakeFds[id].store(wakeFd >= 0 ? wakeFd + 1 : 0);
    const bool interrupting = anyInterrupting();
    if ((g_count == 0 || interrupting != g_interrupting) && !install(interrupting, g_count == 0)) {
        g_wakeFds[id].store(0);
        g_used[id] = false;
        if (g_count == 0)
            for (int i = 0; i < kSignalCount; ++i)
                sigaction(kSignals[i], &g_previous[i], nullptr);
        return -1;
    }
    ++g_count;
    return id;
}

void VxEndSignalsRelease(int32_t id) {
    int handOn = 0;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (id < 0 || id >= kSlots || !g_used[id]) return;
        g_wakeFds[id].store(0);
        quiesce();
        g_used[id] = false;
        if (--g_count == 0) {
            for (int i = 0; i < kSignalCount; ++i)
                sigaction(kSignals[i], &g_previous[i], nullptr);
            if (g_flags[id] & VX_END_HAND_ON) handOn = g_received.load();
        } else if (anyInterrupting() != g_interrupting) {
            install(!g_interrupting, false);
        }
    }
    if (handOn != 0) raise(handOn);
}

int32_t VxEndSignalsReceived(void) {
    return g_received.load();
}
}
