// The engine's helper threads. The engine's state is one per process and its calls run on the
// caller's thread; helpers only do self-contained work handed to them (reading a file ahead,
// compressing a piece, decrypting independent blocks) into memory the caller's thread set
// aside, never touching the engine's variables, the generator or the secure-block calls.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>

#include "vornex/thread_safety.h"

namespace vx {

class WorkPool {
  public:
    // The number of helper threads: one per processor, at most four; 0 when none can be
    // started (work then runs on the caller's thread).
    unsigned helpers();
    // Runs job on a helper, in the order posted; on the caller's thread when there is none.
    void post(std::function<void()> job);
    // Lets the helpers end once the jobs posted have run (KillVornexSDK).
    void stop();
};

WorkPool& workPool();

// Runs first on the caller's thread and second on a helper at the same time, and returns when
// both are done. A second no helper has started by the time first ends runs on the caller's
// thread: waiting behind other queued work could wait for ever.
void inParallel(const std::function<void()>& first, std::function<void()> second);

// Counts jobs still running; wait() returns once done() has been called as often as add().
class JobGroup {
  public:
    void add(size_t n = 1);
    void done();
    void wait();

  private:
    Mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_left VX_GUARDED_BY(m_mutex) = 0;
};

} // namespace vx
