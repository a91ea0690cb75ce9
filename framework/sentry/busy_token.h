// The agent's busy token: held for the whole life of a worker run, so that only one run exists
// at a time. It is taken by the thread that starts a worker and given back by the worker when it
// ends, so it is a binary semaphore, never a lock owned by a thread.
#pragma once

#include "framework_export.h"

#include <condition_variable>
#include <mutex>

class VXF_API BusyToken {
  public:
    // Takes the token when it is free; false at once when a run holds it.
    bool tryTake();
    // Waits until the token is free, then takes it.
    void take();
    // Gives the token back; any thread may do so. Giving back a free token changes nothing.
    void release();
    bool isHeld() const;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_held = false;
};
