// Which checks are due at a minute, and the wake-up time, on a clock of the test's own (UTC).
#include "sentry/schedule.h"

#include <gtest/gtest.h>

#include <ctime>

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
