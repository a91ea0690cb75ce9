#include "settings/check_time.h"

#include <limits>

namespace {

// One "%d" at pos: blanks, a sign, at least one digit. Values past int's range stop at its
// bounds.
std::optional<int> readNumber(const QString& text, qsizetype& pos) {
    qsizetype i = pos;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == '+' || text.at(i) == '-')) negative = text.at(i++) == '-';
    const qsizetype digits = i;
    long long value = 0;
    while (i < text.size() && text.at(i) >= '0' && text.at(i) <= '9') {
        value = std::min<long long>(value * 10 + (text.at(i).unicode() - '0'),
                                    std::numeric_limits<int>::max() + 1LL);
        ++i;
    }
    if (i == digits) return std::nullopt;
    pos = i;
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) value = std::numeric_limits<int>::min();
    return int(value);
}

} // namespace

TypedTime parseCheckTime(const QString& text) {
    TypedTime typed;
    qsizetype pos = 0;
    typed.hour = readNumber(text, pos);
    if (!typed.hour || pos >= text.size() || text.at(pos) != ':') return typed;
    ++pos;
    typed.minute = readNumber(text, pos);
    return typed;
}

QString checkTimeText(int hour, int minute) {
    return QStringLiteral("%1:%2").arg(hour).arg(minute, 2, 10, QLatin1Char('0'));
}
