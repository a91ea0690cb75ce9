#include "checks/sentry_check.h"

#include "values/pref_utils.h"

namespace {

// The number fields with their dictionary keys, in stored order.
template <class Check, class Fn> void forEachByte(Check& c, Fn fn) {
    fn("dailyHour", c.dailyHour);
    fn("dailyMinute", c.dailyMinute);
    fn("dailyPM", c.dailyPM);
    fn("weeklyDay", c.weeklyDay);
    fn("weeklyHour", c.weeklyHour);
    fn("weeklyMinute", c.weeklyMinute);
    fn("weeklyPM", c.weeklyPM);
    fn("monthlyHour", c.monthlyHour);
    fn("monthlyDay", c.monthlyDay);
    fn("monthlyMinute", c.monthlyMinute);
    fn("monthlyPM", c.monthlyPM);
}

} // namespace

SentryCheck SentryCheck::sentryCheckWithDictionary(const QVariantMap& d) {
    SentryCheck c;
    // A record without a name string reads with an empty name.
    const QVariant description = d.value("Description");
    c.description = description.typeId() == QMetaType::QString ? description.toString() : QString();
    c.checkTime = prefUInt8(d.value("checkTime"));
    forEachByte(c, [&d](const char* key, uint8_t& field) { field = prefUInt8(d.value(key)); });
    c.autoLogoff = prefUInt8(d.value("autoLogoff"));
    c.wipeOptions = WipeOptions::wipeOptionsWithDictionary(d.value("wipeOptions").toMap());
    return c;
}

QVariantMap SentryCheck::dictionary() const {
    QVariantMap d;
    d["Description"] = description;
    d["checkTime"] = uint(uint8_t(checkTime));
    forEachByte(*this, [&d](const char* key, const uint8_t& field) { d[key] = uint(field); });
    d["autoLogoff"] = uint(uint8_t(autoLogoff));
    d["wipeOptions"] = wipeOptions.dictionary();
    return d;
}

bool SentryCheck::operator==(const SentryCheck& o) const {
    return description == o.description && checkTime == o.checkTime && dailyHour == o.dailyHour &&
           dailyMinute == o.dailyMinute && dailyPM == o.dailyPM && weeklyDay == o.weeklyDay &&
           weeklyHour == o.weeklyHour && weeklyMinute == o.weeklyMinute && weeklyPM == o.weeklyPM &&
           monthlyDay == o.monthlyDay && monthlyHour == o.monthlyHour &&
           monthlyMinute == o.monthlyMinute && monthlyPM == o.monthlyPM &&
           autoLogoff == o.autoLogoff && wipeOptions == o.wipeOptions;
}
