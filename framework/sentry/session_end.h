// The log-out work runs once per session end, by whichever path hears of it first: the running
// agent (the desktop's session manager, logind) or, after the user's last session, the log-out
// hook. The agent leaves a note in the user's runtime folder when it has done the work, so the
// hook that follows does not do it again.
#pragma once

#include "framework_export.h"

#include <QByteArray>

VXF_API QByteArray logoutWorkNotePath();
VXF_API void noteLogoutWorkDone();
// True when the note was there; it is gone afterwards.
VXF_API bool takeLogoutWorkNote();

// The computer woken from sleep at a time: an alarm timer of the kernel (CLOCK_REALTIME_ALARM),
// which only a process with the CAP_WAKE_ALARM privilege may have. One per agent.
class WakeAlarm {
  public:
    WakeAlarm();
    ~WakeAlarm();
    WakeAlarm(const WakeAlarm&) = delete;
    WakeAlarm& operator=(const WakeAlarm&) = delete;
    bool permitted() const { return m_fd >= 0; }
    // Replaces the time asked before; false when not permitted or refused.
    bool arm(int64_t when);

  private:
    int m_fd = -1;
};
