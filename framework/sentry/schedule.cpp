#include "sentry/schedule.h"

#include "preferences/preferences.h"

#include <ctime>

namespace {

// The local time of day h:m on the date of day, as seconds since the epoch; nullopt when the
// month of day has no such day of the month.
std::optional<int64_t> timeOn(const tm& day, int dayOfMonth, int hour, int minute) {
    tm t = day;
    t.tm_mday = dayOfMonth;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = 0;
    t.tm_isdst = -1;
    const time_t seconds = mktime(&t);
    // mktime carries a 31st into the next month; such a day does not exist in this one.
    if (seconds == time_t(-1) || t.tm_mon != day.tm_mon || t.tm_mday != dayOfMonth)
        return std::nullopt;
    return int64_t(seconds);
}

} // namespace

int hourOf24(int hour, bool pm) {
    return hour % 12 + (pm ? 12 : 0);
}

ScheduleDecision dueChecks(const SentryCheckArray& checks, int64_t now, bool atLogout) {
    ScheduleDecision decision;
    const time_t seconds = time_t(now);
    tm today{};
    localtime_r(&seconds, &today);
    decision.currTime = now - today.tm_sec;

    for (int i = 0; i < checks.count(); ++i) {
        const SentryCheck& c = checks.checkAtIndex(i);
        if (atLogout) {
            if (c.checkTime == 0) decision.due << i;
            continue;
        }
        std::optional<int64_t> scheduled;
        switch (c.checkTime) {
        case 1:
            scheduled =
                timeOn(today, today.tm_mday, hourOf24(c.dailyHour, c.dailyPM), c.dailyMinute);
            break;
        case 2:
            if (today.tm_wday + 1 == c.weeklyDay)
                scheduled = timeOn(today, today.tm_mday, hourOf24(c.weeklyHour, c.weeklyPM),
                                   c.weeklyMinute);
            break;
        case 3:
            scheduled =
                timeOn(today, c.monthlyDay, hourOf24(c.monthlyHour, c.monthlyPM), c.monthlyMinute);
            break;
        default:
            break;
        }
        if (!scheduled) continue;
        if (*scheduled == decision.currTime)
            decision.due << i;
        else if (*scheduled > decision.currTime &&
                 (!decision.wakeUp || *scheduled < *decision.wakeUp))
            decision.wakeUp = scheduled;
    }
    return decision;
}

std::optional<int64_t> nextCheckAfter(const SentryCheckArray& checks, int64_t now) {
    const ScheduleDecision first = dueChecks(checks, now, false);
    if (first.wakeUp) return first.wakeUp;
    const time_t seconds = time_t(now);
    tm day{};
    localtime_r(&seconds, &day);
    for (int ahead = 1; ahead <= 32; ++ahead) {
        // The local midnight of the day, whatever the length of the days between.
        tm midnight = day;
        midnight.tm_mday += ahead;
        midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
        midnight.tm_isdst = -1;
        const time_t start = mktime(&midnight);
        if (start == time_t(-1)) return std::nullopt;
        const ScheduleDecision decision = dueChecks(checks, int64_t(start), false);
        if (!decision.due.isEmpty()) return decision.currTime;
        if (decision.wakeUp) return decision.wakeUp;
    }
    return std::nullopt;
}

SentryCheckArray loadSentryChecks() {
    SentryCheckArray checks;
    Preferences* prefs = Preferences::preferencesWithDomainName(kVornexDomain);
    checks.setWithDictionaries(prefs->getArray(QStringLiteral("ksChecks"), {}));
    return checks;
}
