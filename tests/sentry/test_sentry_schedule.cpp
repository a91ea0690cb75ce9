// Which checks are due at a minute, and the wake-up time, on a clock of the test's own (UTC).
#include "sentry/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace {

// Seconds since the epoch of a UTC date and time.
int64_t at(int year, int month, int day, int hour, int minute, int second = 0) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(timegm(&t));
}

SentryCheck daily(int hour, int minute, bool pm) {
    SentryCheck c;
    c.checkTime = 1;
    c.dailyHour = uint8_t(hour);
    c.dailyMinute = uint8_t(minute);
    c.dailyPM = pm;
    return c;
}

SentryCheck weekly(int day, int hour, int minute, bool pm) {
    SentryCheck c;
    c.checkTime = 2;
    c.weeklyDay = uint8_t(day);
    c.weeklyHour = uint8_t(hour);
    c.weeklyMinute = uint8_t(minute);
    c.weeklyPM = pm;
    return c;
}

SentryCheck monthly(int day, int hour, int minute, bool pm) {
    SentryCheck c;
    c.checkTime = 3;
    c.monthlyDay = uint8_t(day);
    c.monthlyHour = uint8_t(hour);
    c.monthlyMinute = uint8_t(minute);
    c.monthlyPM = pm;
    return c;
}

SentryCheck atLogout() {
    SentryCheck c;
    c.checkTime = 0;
    return c;
}

SentryCheckArray listOf(std::initializer_list<SentryCheck> checks) {
    SentryCheckArray array;
    for (const SentryCheck& c : checks)
        array.addCheck(c);
    return array;
}

struct DueCase {
    const char* what;
    SentryCheck check;
    int64_t now;
    bool due;
};

TEST(SentrySchedule, OneCheckIsDueOnlyInItsMinute) {
    // 2024-03-03 is a Sunday; September has 30 days.
    const DueCase cases[] = {
        {"12 AM is midnight", daily(12, 0, false), at(2024, 3, 5, 0, 0, 30), true},
        {"12 AM is not noon", daily(12, 0, false), at(2024, 3, 5, 12, 0), false},
        {"12 PM is noon", daily(12, 0, true), at(2024, 3, 5, 12, 0, 59), true},
        {"12 PM is not midnight", daily(12, 0, true), at(2024, 3, 5, 0, 0), false},
        {"7:45 PM", daily(7, 45, true), at(2024, 3, 5, 19, 45, 1), true},
        {"the minute after", daily(7, 45, true), at(2024, 3, 5, 19, 46), false},
        {"weekly on Sunday, a Sunday", weekly(1, 9, 30, false), at(2024, 3, 3, 9, 30), true},
        {"weekly on Sunday, a Monday", weekly(1, 9, 30, false), at(2024, 3, 4, 9, 30), false},
        {"weekly on Saturday", weekly(7, 11, 5, true), at(2024, 3, 9, 23, 5), true},
        {"monthly on the 31st in March", monthly(31, 1, 0, false), at(2024, 3, 31, 1, 0), true},
        {"monthly on the 15th", monthly(15, 6, 10, true), at(2024, 9, 15, 18, 10), true},
        {"a log-out check never runs on the timer", atLogout(), at(2024, 3, 5, 12, 0), false},
    };
    for (const DueCase& c : cases) {
        const ScheduleDecision d = dueChecks(listOf({c.check}), c.now, false);
        EXPECT_EQ(!d.due.isEmpty(), c.due) << c.what;
        EXPECT_EQ(d.currTime % 60, 0) << c.what;
    }
}

TEST(SentrySchedule, TwoChecksOfOneMinuteRunTogetherInListOrder) {
    const SentryCheckArray checks =
        listOf({daily(3, 0, false), daily(4, 0, false), weekly(3, 3, 0, false)});
    const ScheduleDecision d = dueChecks(checks, at(2024, 3, 5, 3, 0), false); // a Tuesday
    EXPECT_EQ(d.due, QList<int>({0, 2}));
}

TEST(SentrySchedule, WakeUpIsTheEarliestLaterTimeWhateverTheOrder) {
    const SentryCheckArray checks = listOf(
        {daily(9, 0, false), daily(8, 0, false), daily(7, 0, false), weekly(2, 7, 45, false)});
    // 7:30 on a Tuesday: 7:00 has passed; the weekly check is not today; 8:00 comes first.
    const ScheduleDecision d = dueChecks(checks, at(2024, 3, 5, 7, 30), false);
    EXPECT_TRUE(d.due.isEmpty());
    ASSERT_TRUE(d.wakeUp.has_value());
    EXPECT_EQ(*d.wakeUp, at(2024, 3, 5, 8, 0));

    // A weekly check of another day and a 31st in a month without one take no part (September
    // has no 31st: it is not carried over into October 1st).
    const ScheduleDecision none =
        dueChecks(listOf({weekly(2, 23, 0, true), monthly(31, 11, 0, true), atLogout()}),
                  at(2024, 9, 5, 7, 30), false);
    EXPECT_FALSE(none.wakeUp.has_value());
}

TEST(SentrySchedule, AtLogOutOnlyTheLogOutChecksAreDue) {
    const SentryCheckArray checks =
        listOf({daily(12, 0, false), atLogout(), weekly(1, 12, 0, false), atLogout()});
    const ScheduleDecision d = dueChecks(checks, at(2024, 3, 3, 0, 0), true);
    EXPECT_EQ(d.due, QList<int>({1, 3}));
    EXPECT_FALSE(d.wakeUp.has_value());
}

} // namespace

// ---- Soak: thirty days of one-minute ticks ------------------------------------------------------

namespace {

struct Planned {
    int check;
    int64_t when;
    bool operator<(const Planned& o) const {
        return when != o.when ? when < o.when : check < o.check;
    }
    bool operator==(const Planned& o) const { return when == o.when && check == o.check; }
};

// When each check runs between first and last, worked out day by day from the calendar
// (timegm and gmtime), apart from the schedule's own arithmetic: the 12-hour clock turned into
// hours here, a day of the month that the month lacks skipped.
std::vector<Planned> plannedRuns(const SentryCheckArray& checks, int64_t first, int64_t last) {
    std::vector<Planned> runs;
    for (int64_t day = first - first % 86400; day <= last; day += 86400) {
        const time_t t = time_t(day);
        tm date{};
        gmtime_r(&t, &date);
        for (int i = 0; i < checks.count(); ++i) {
            const SentryCheck& c = checks.checkAtIndex(i);
            int hour = 0, minute = 0, pm = 0;
            bool today = false;
            if (c.checkTime == 1) {
                today = true;
                hour = c.dailyHour, minute = c.dailyMinute, pm = c.dailyPM;
            } else if (c.checkTime == 2) {
                today = date.tm_wday + 1 == c.weeklyDay;
                hour = c.weeklyHour, minute = c.weeklyMinute, pm = c.weeklyPM;
            } else if (c.checkTime == 3) {
                today = date.tm_mday == c.monthlyDay;
                hour = c.monthlyHour, minute = c.monthlyMinute, pm = c.monthlyPM;
            }
            if (!today) continue;
            const int64_t when =
                day + int64_t(hour % 12 + (pm ? 12 : 0)) * 3600 + int64_t(minute) * 60;
            if (when >= first && when <= last) runs.push_back({i, when});
        }
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

// The wake-up time at now: among each check's time today (a weekly one only on its day) and a
// monthly one's on its day of this month (when the month has that day), the earliest later
// than now.
std::optional<int64_t> wakeUpAt(const SentryCheckArray& checks, int64_t now) {
    const time_t t = time_t(now);
    tm date{};
    gmtime_r(&t, &date);
    std::optional<int64_t> earliest;
    for (int i = 0; i < checks.count(); ++i) {
        const SentryCheck& c = checks.checkAtIndex(i);
        tm when = date;
        when.tm_sec = 0;
        int hour = 0, pm = 0;
        if (c.checkTime == 1) {
            hour = c.dailyHour, pm = c.dailyPM, when.tm_min = c.dailyMinute;
        } else if (c.checkTime == 2 && date.tm_wday + 1 == c.weeklyDay) {
            hour = c.weeklyHour, pm = c.weeklyPM, when.tm_min = c.weeklyMinute;
        } else if (c.checkTime == 3) {
            hour = c.monthlyHour, pm = c.monthlyPM, when.tm_min = c.monthlyMinute;
            when.tm_mday = c.monthlyDay;
        } else {
            continue;
        }
        when.tm_hour = hour % 12 + (pm ? 12 : 0);
        const int64_t at = int64_t(timegm(&when));
        if (when.tm_mon != date.tm_mon) continue; // the month has no such day
        if (at > now && (!earliest || at < *earliest)) earliest = at;
    }
    return earliest;
}

// The days the clocks change: every minute of the day looked at in turn, as the timer does, a
// check in the hour that is skipped runs once, and one in the hour that comes twice runs once.
TEST(SentryScheduleDaylightSaving, AChecksTimeOnAChangeDayComesOnceNeitherLostNorDoubled) {
    struct TimeZone {
        TimeZone() {
            setenv("TZ", "Europe/Berlin", 1);
            tzset();
        }
        ~TimeZone() {
            setenv("TZ", "UTC", 1);
            tzset();
        }
    } berlin;
    struct Case {
        const char* what;
        int year, month, day; // local date of the change
        int hour, minute;     // the check's local time (24-hour clock)
    };
    const Case cases[] = {
        {"spring forward, in the skipped hour", 2021, 3, 28, 2, 30},
        {"spring forward, the hour after it", 2021, 3, 28, 3, 30},
        {"spring forward, before it", 2021, 3, 28, 1, 30},
        {"fall back, in the repeated hour", 2021, 10, 31, 2, 30},
        {"fall back, the hour before it", 2021, 10, 31, 1, 30},
        {"fall back, after it", 2021, 10, 31, 3, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SentryCheckArray checks;
        checks.addCheck(daily(c.hour % 12 == 0 ? 12 : c.hour % 12, c.minute, c.hour >= 12));
        tm start{};
        start.tm_year = c.year - 1900;
        start.tm_mon = c.month - 1;
        start.tm_mday = c.day;
        start.tm_isdst = -1;
        tm end = start;
        end.tm_mday += 1;
        const int64_t from = int64_t(mktime(&start)), to = int64_t(mktime(&end));
        ASSERT_NE(to - from, 24 * 3600) << "not a day on which the clocks change";
        int runs = 0;
        for (int64_t t = from; t < to; t += 60)
            runs += int(dueChecks(checks, t, false).due.size());
        EXPECT_EQ(runs, 1);
    }
}

} // namespace

// A dozen daily, weekly and monthly checks over thirty days that hold the 31st of a month and
// a month without it, ticked every minute as the agent's timer does: every check is due exactly
// in the minutes the calendar gives, never twice and never late, and the wake-up time asked for
// at each tick is the earliest of today's (and this month's) times still to come.
TEST(SentrySchedule, ThirtyDaysOfTicksAgreeWithTheCalendar) {
    const SentryCheckArray checks = listOf({
        daily(12, 0, false),
        daily(12, 0, true),
        daily(11, 59, true),
        daily(1, 5, false),
        daily(12, 30, false),
        weekly(1, 12, 0, false),
        weekly(7, 11, 59, true),
        weekly(4, 3, 30, true),
        monthly(31, 12, 0, false),
        monthly(1, 12, 0, true),
        monthly(29, 6, 15, false),
        monthly(15, 9, 0, true),
        atLogout(),
    });
    const int64_t first = at(2027, 1, 20, 0, 0);
    const int64_t last = at(2027, 2, 19, 0, 0) - 60;
    const std::vector<Planned> planned = plannedRuns(checks, first, last);
    ASSERT_GT(planned.size(), 30u * 5);

    std::vector<Planned> ran;
    for (int64_t tick = first; tick <= last; tick += 60) {
        // The timer fires some seconds into its minute.
        const ScheduleDecision d = dueChecks(checks, tick + 7, false);
        ASSERT_EQ(d.currTime, tick);
        for (int i : d.due)
            ran.push_back({i, tick});
        ASSERT_EQ(d.wakeUp, wakeUpAt(checks, tick)) << "at " << tick;
    }
    EXPECT_EQ(ran, planned);
}
