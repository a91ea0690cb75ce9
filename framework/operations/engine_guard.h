// One engine operation at a time in a process. The engine keeps one state per process and has no
// locks; in a long-lived program a timer, a tray click or a second open request can fire inside a
// progress window's event loop, or on a worker thread, while an operation runs. Such a request
// must never start a second operation on top of the running one: it waits its turn, or is
// refused with a clear message where waiting makes no sense.
#pragma once

#include "framework_export.h"

#include <QString>

#include <functional>

class VXF_API EngineGuard {
  public:
    // Takes the engine for the life of the object when no other operation holds it.
    EngineGuard();
    // Frees it; requests that were waiting for it start next, one at a time, in the order they
    // came (from the event loop of the main thread when there is one).
    ~EngineGuard();
    EngineGuard(const EngineGuard&) = delete;
    EngineGuard& operator=(const EngineGuard&) = delete;

    bool held() const { return m_held; }
    static bool busy();

    // Runs request at once when the engine is free, else once the running operation has ended.
    static void whenFree(std::function<void()> request);

    // Tells the user that another operation is running (the refusal of a request that cannot
    // wait) and answers false.
    static bool refuseBusy();
    static const QString& busyTitle();

  private:
    bool m_held = false;
};
