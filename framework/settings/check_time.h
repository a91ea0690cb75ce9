// The time of a security check as the check editor shows and reads it: "h:mm" on the 12-hour
// clock, with AM or PM beside it.
#pragma once

#include "framework_export.h"

#include <QString>

#include <optional>

struct VXF_API TypedTime {
    std::optional<int> hour; // absent when that part cannot be read
    std::optional<int> minute;
};

// Reads "hour:minute" as scanf's "%d:%d" does: blanks before each number, an optional sign,
// digits; the minute only after a colon right behind the hour.
VXF_API TypedTime parseCheckTime(const QString& text);

// The time field's text for hour and minute ("12:00", "6:05").
VXF_API QString checkTimeText(int hour, int minute);
