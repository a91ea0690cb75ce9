// The polite requests to end a program (SIGTERM of the session's end, Ctrl-C, SIGHUP), as a
// registration with the process's one handler (vornex/end_signals.h). The handler may touch
// nothing but a pipe, so the request reaches the event loop through one, and the program then ends its work in order: it cancels what it is doing, closes its
// dialogs, keeps what the user typed, and quits. A second request ends it at once, as usual.
//
// One per process, for the life of the event loop.
#pragma once

#include "framework_export.h"

#include <functional>
#include <memory>

class QSocketNotifier;

class VXF_API EndRequests {
  public:
    // onRequest runs on the thread of the event loop, once per request.
    explicit EndRequests(std::function<void()> onRequest);
    ~EndRequests();
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

  private:
    int m_pipe[2] = {-1, -1};
    int m_registration = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
