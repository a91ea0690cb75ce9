// The agent's log: a plain-text file, appended to, one entry per WriteToLog call, each stamped
// with the local date and time ("2006-03-01 00:00:00.417: message"). "ksWriteToLog" and
// "ksLogFile" of the shared domain are read for every line; the log never reports its own
// failures.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QString>

// printf-style; the message may span several lines, only the first carries the stamp.
VXF_API void WriteToLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log's path as the settings give it now: "~" expanded, the path made clean; empty when
// nothing is to be written (logging off, or an empty path). The default (no setting, or the
// default text) is "Vornex Sentry.log" in the user's state folder ($XDG_STATE_HOME/vornex,
// ~/.local/state/vornex without it).
VXF_API QByteArray sentryLogPath();
VXF_API QByteArray defaultSentryLogPath();

// The default text of "ksLogFile" on this system.
VXF_API extern const QString kDefaultLogSetting;
