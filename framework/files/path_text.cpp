#include "files/path_text.h"

namespace {

// Length of the valid, printable UTF-8 character at s[i] (1 to 4), or 0.
int printableCharAt(const QByteArray& s, qsizetype i) {
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c >= 0x20 && c < 0x7F) return 1;
    int n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (int k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates, values past Unicode and the C1 controls are not printable.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    if (cp >= 0x80 && cp <= 0x9F) return 0;
    if (cp == 0x2028 || cp == 0x2029) return 0; // line breaks in disguise
    return n;
}

// A backslash followed by what our escapes look like.
bool looksEscaped(const QByteArray& s, qsizetype i) {
    return s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == '\\');
}

} // namespace

QString displayPath(const QByteArray& path) {
    bool plain = true;
    for (qsizetype i = 0; i < path.size() && plain;) {
        const int n = printableCharAt(path, i);
        plain = n > 0 && !looksEscaped(path, i);
        i += n;
    }
    if (plain) return QString::fromUtf8(path);

    QString out;
    out.reserve(path.size() + 16);
    for (qsizetype i = 0; i < path.size();) {
        const int n = printableCharAt(path, i);
        if (n == 0) {
            out += QString::asprintf("\\x%02X", unsigned(static_cast<unsigned char>(path[i])));
            ++i;
        } else if (path[i] == '\\') {
            out += QLatin1String("\\\\");
            ++i;
        } else {
            out += QString::fromUtf8(path.constData() + i, n);
            i += n;
        }
    }
    return out;
}
