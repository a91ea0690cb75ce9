// The engine's helper threads (see the header).
#include "platform/work_pool.h"

#include "platform/after_fork.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace vx {

namespace {

constexpr unsigned kMostHelpers = 4;

// Helpers run a little below the thread that started them: they work ahead, and when the two
// compete for a processor the caller's thread, which keeps the order and writes, should win.
// (20,000 small files: 1.0 s -> 0.88 s on two cores.)
void lowerPriority() {
    constexpr int kBelow = 5;
    const id_t self = id_t(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0) return;
    (void)setpriority(PRIO_PROCESS, self, std::min(nice + kBelow, 19));
}

struct Pool {
    Mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs VX_GUARDED_BY(mutex);
    std::vector<std::thread> threads VX_GUARDED_BY(mutex);
    bool stopping VX_GUARDED_BY(mutex) = false;
    bool started VX_GUARDED_BY(mutex) = false;

    void run() {
        lowerPriority();
        for (;;) {
            std::function<void()> job;
            {
                MutexLock hold(mutex);
                while (!stopping && jobs.empty())
                    mutex.wait(wake);
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    // Starts the helpers on first use.
    void start() VX_REQUIRES(mutex) {
        if (started) return;
        started = true;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned n = std::min(cores, kMostHelpers);
        for (unsigned i = 0; i < n; ++i) {
            try {
                threads.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                break; // fewer helpers, or none: the caller's thread does the work
            }
        }
    }
};

void forgetAfterFork();

Pool& pool() {
    static auto* p = [] {
        // A child of fork() has none of the parent's threads: its pool starts afresh.
        resetAfterFork(forgetAfterFork);
        return new Pool; // helpers may outlive static destruction at exit
    }();
    return *p;
}

// The child has one thread: no lock to take, and the old one may be held for ever.
void forgetAfterFork() VX_NO_THREAD_SAFETY_ANALYSIS {
    Pool& p = pool();
    // The parent's helpers may have held the lock at the moment of the fork; their handles
    // name threads this process does not have, so they are left behind, never joined.
    new (&p.mutex) Mutex;
    new (&p.wake) std::condition_variable;
    new (&p.threads) std::vector<std::thread>;
    p.jobs.clear();
    p.stopping = false;
    p.started = false;
}

} // namespace

unsigned WorkPool::helpers() {
    Pool& p = pool();
    MutexLock hold(p.mutex);
    p.start();
    return unsigned(p.threads.size());
}

void WorkPool::post(std::function<void()> job) {
    Pool& p = pool();
    {
        MutexLock hold(p.mutex);
        p.start();
        if (!p.threads.empty() && !p.stopping) {
            p.jobs.push_back(std::move(job));
            p.wake.notify_one();
            return;
        }
    }
    job();
}

void WorkPool::stop() {
    Pool& p = pool();
    std::vector<std::thread> threads;
    {
        MutexLock hold(p.mutex);
        if (!p.started) return;
        p.stopping = true;
        p.wake.notify_all();
        threads.swap(p.threads);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
    MutexLock hold(p.mutex);
    p.stopping = false;
    p.started = false;
}

WorkPool& workPool() {
    static WorkPool w;
    return w;
}

void inParallel(const std::function<void()>& first, std::function<void()> second) {
    struct Shared {
        std::atomic<bool> taken{false};
        JobGroup running;
        std::function<void()> work;
    };
    auto shared = std::make_shared<Shared>();
    shared->work = std::move(second);
    shared->running.add();
    workPool().post([shared] {
        if (!shared->taken.exchange(true)) shared->work();
        shared->running.done();
    });
    first();
    if (!shared->taken.exchange(true)) {
        shared->work();
        return; // the helper's job, when it comes, finds the work taken
    }
    shared->running.wait();
}

void JobGroup::add(size_t n) {
    MutexLock hold(m_mutex);
    m_left += n;
}

void JobGroup::done() {
    MutexLock hold(m_mutex);
    if (m_left > 0 && --m_left == 0) m_changed.notify_all();
}

void JobGroup::wait() {
    MutexLock hold(m_mutex);
    while (m_left != 0)
        m_mutex.wait(m_changed);
}

} // namespace vx
