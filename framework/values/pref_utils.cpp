/*
 * Turns loosely typed stored values into integers, bytes and strings. A type test gates the
 * numeric reads, so the string "12" counts as no number and reads as 0. The byte read and the text
 * of whole numbers go through the integer read and share its limits.
 */
#include "values/pref_utils.h"

#include <QLocale>

#include <cmath>
#include <limits>

bool prefIsNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

int64_t prefInteger(const QVariant& v) {
    if (!prefIsNumber(v)) return 0;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // NaN fails both comparisons below and would reach the cast, which is undefined for it.
        if (std::isnan(d)) return 0;
        // Saturate instead of overflowing the conversion.
        if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return int64_t(d);
    }
    case QMetaType::ULongLong:
        return int64_t(v.toULongLong());
    default:
        return v.toLongLong();
    }
}

uint8_t prefUInt8(const QVariant& v) {
    // Wraps rather than clamps: 300 gives 44 and -1 gives 255.
    return uint8_t(uint64_t(prefInteger(v)) & 0xFF);
}

QString prefString(const QVariant& v, bool* ok) {
    *ok = true;
    if (v.typeId() == QMetaType::QString) return v.toString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (prefIsNumber(v)) {
        const double d = v.toDouble();
        // Whole doubles below 9e15, where integers are still exact, print as integers: 1000000.0
        // gives "1000000", not "1e+06".
        if (v.typeId() != QMetaType::Double || (std::trunc(d) == d && std::fabs(d) < 9e15))
            return QString::number(prefInteger(v));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    *ok = false;
    return QString();
}
