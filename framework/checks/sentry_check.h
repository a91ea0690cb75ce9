// One security check of the agent: when it runs, what it does, what follows it.
#pragma once

#include "framework_export.h"

#include "checks/wipe_options.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>

class VXF_API SentryCheck {
  public:
    QString description = QStringLiteral("Midnight Security Check");
    // 0 at log-out, 1 daily, 2 weekly, 3 monthly.
    int32_t checkTime = 1;
    // Times are on the 12-hour clock: hour 1-12 and a PM flag (12 with PM 0 is midnight).
    uint8_t dailyHour = 12;
    uint8_t dailyMinute = 0;
    uint8_t dailyPM = 0;
    uint8_t weeklyDay = 1; // 1 Sunday ... 7 Saturday
    uint8_t weeklyHour = 12;
    uint8_t weeklyMinute = 0;
    uint8_t weeklyPM = 0;
    uint8_t monthlyDay = 1;
    uint8_t monthlyHour = 12;
    uint8_t monthlyMinute = 0;
    uint8_t monthlyPM = 0;
    // 0 nothing, 1 shut down, 2 restart, 3 log out.
    int32_t autoLogoff = 0;
    WipeOptions wipeOptions;

    static SentryCheck sentryCheck() { return SentryCheck(); }
    static SentryCheck sentryCheckWithDictionary(const QVariantMap& dictionary);

    // Every number is stored from its unsigned 8-bit value, so checkTime and autoLogoff keep
    // only their low 8 bits.
    QVariantMap dictionary() const;
    QString getDescription() const { return description; }

    bool operator==(const SentryCheck& o) const;
    bool operator!=(const SentryCheck& o) const { return !(*this == o); }
};
