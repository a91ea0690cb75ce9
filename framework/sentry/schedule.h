// Which security checks are due at a minute, and when the computer should next wake up for
// one. Times are the local time of seconds since the epoch (the dialog clock's, so tests need
// not wait).
#pragma once

#include "framework_export.h"

#include "checks/sentry_check_array.h"

#include <QList>

#include <cstdint>
#include <optional>

struct VXF_API ScheduleDecision {
    int64_t currTime = 0;          // the minute looked at, in seconds since the epoch
    QList<int> due;                // indices of the checks due, in list order
    std::optional<int64_t> wakeUp; // the earliest scheduled time later than currTime
};

// A check's hour on the 24-hour clock: 12 AM is 0:00, 12 PM is 12:00.
VXF_API int hourOf24(int hour, bool pm);

// now is floored to its minute. At log-out only the log-out checks (checkTime 0) are due, and
// no wake-up time is looked for. On the timer a daily check is due at its time today, a weekly
// one at its time on its day of the week (1 Sunday ... 7 Saturday), a monthly one at its time
// on its day of this month (never in a month without that day); the other kinds never are.
VXF_API ScheduleDecision dueChecks(const SentryCheckArray& checks, int64_t now, bool atLogout);

// The time of the next timed check later than now, looking up to 32 days ahead; nullopt when no
// timed check comes in that time.
VXF_API std::optional<int64_t> nextCheckAfter(const SentryCheckArray& checks, int64_t now);

// The checks stored under "ksChecks" of the shared domain (none when the key is absent).
VXF_API SentryCheckArray loadSentryChecks();
