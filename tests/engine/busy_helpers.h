// Every helper thread of the engine held by other work until released, for tests of what the
// caller's thread does when no helper is free. Should the caller wait for the helpers after all,
// a watchdog lets them go after a minute and says so, so a failure does not hang.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/work_pool.h"

namespace vxtest {

class BusyHelpers {
  public:
    // Holds every helper (none when the pool has none; see count()).
    BusyHelpers() : m_count(vx::workPool().helpers()) {
        m_blockers.add(m_count);
        for (unsigned i = 0; i < m_count; ++i)
            vx::workPool().post([this] {
                std::unique_lock<std::mutex> hold(m_mutex);
                ++m_started;
                m_changed.notify_all();
                m_changed.wait(hold, [this] { return m_release; });
                hold.unlock();
                m_blockers.done();
            });
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait(hold, [this] { return m_started == m_count; });
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> hold(m_mutex);
            if (!m_changed.wait_for(hold, std::chrono::minutes(1), [this] { return m_release; })) {
                m_rescued = true;
                m_release = true;
                m_changed.notify_all();
            }
        });
    }
    ~BusyHelpers() { release(); }
    BusyHelpers(const BusyHelpers&) = delete;
    BusyHelpers& operator=(const BusyHelpers&) = delete;

    unsigned count() const { return m_count; }

    // Lets the helpers go and waits for them; true when the watchdog had to.
    bool release() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        if (m_watchdog.joinable()) m_watchdog.join();
        m_blockers.wait();
        return m_rescued;
    }

  private:
    const unsigned m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_started = 0;
    bool m_release = false;
    std::atomic<bool> m_rescued{false};
    vx::JobGroup m_blockers;
    std::thread m_watchdog;
};

} // namespace vxtest
