// Locks whose use clang checks (-Wthread-safety): which lock guards which variable, and which
// functions expect it held. For the suite's own C++ code, not part of the engine's C interface.
// Under other compilers the annotations are empty.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VX_THREAD_ANNOTATION(x)
#endif

#define VX_CAPABILITY(name) VX_THREAD_ANNOTATION(capability(name))
#define VX_SCOPED_CAPABILITY VX_THREAD_ANNOTATION(scoped_lockable)
#define VX_GUARDED_BY(lock) VX_THREAD_ANNOTATION(guarded_by(lock))
#define VX_REQUIRES(...) VX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VX_ACQUIRE(...) VX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VX_RELEASE(...) VX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VX_EXCLUDES(...) VX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VX_NO_THREAD_SAFETY_ANALYSIS VX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vx {

// A std::mutex the analysis knows as a lock.
class VX_CAPABILITY("mutex") Mutex {
  public:
    void lock() VX_ACQUIRE() { m_mutex.lock(); }
    void unlock() VX_RELEASE() { m_mutex.unlock(); }
    // Gives the lock up while waiting for changed and holds it again on return (the caller
    // tests its condition again: a wake may come without a change).
    void wait(std::condition_variable& changed) VX_REQUIRES(this) {
        std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
        changed.wait(held);
        held.release(); // still held, by the caller
    }

  private:
    std::mutex m_mutex;
};

// Holds a Mutex for its life.
class VX_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) VX_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() VX_RELEASE() { m_mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& m_mutex;
};

} // namespace vx
