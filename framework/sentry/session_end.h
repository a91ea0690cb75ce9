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

// Asks the system to wake the computer from sleep at seconds since the epoch: a transient
// systemd timer with WakeSystem=, where the user may have one. Never fails the caller.
VXF_API void requestWakeUp(int64_t when);
