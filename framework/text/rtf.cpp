#include "text/rtf.h"

#include <vector>

namespace rtf {

namespace {

// Windows-1252, the code page of \'hh escapes, for the bytes 0x80..0x9F that differ from Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QChar fromCp1252(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0) return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

bool isSkippedDestination(const QByteArray& word) {
    static const char* const kSkipped[] = {"fonttbl",      "colortbl",  "stylesheet",
                                           "info",         "pict",      "header",
                                           "footer",       "listtable", "listoverridetable",
                                           "revtbl",       "rsidtbl",   "generator",
                                           "xmlnstbl",     "themedata", "datastore",
                                           "latentstyles", "filetbl",   "expandedcolortbl"};
    for (const char* name : kSkipped)
        if (word == name) return true;
    return false;
}

constexpr int kMaxDepth = 512; // deeper nesting is not a document anyone wrote

} // namespace

QByteArray fromPlainText(const QString& text) {
    QByteArray out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs24 ";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\par\n";
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c >= 0x20 && c < 0x80) {
            out += char(c);
        } else {
            // \uN takes a signed 16-bit value; '?' is the fallback for readers without Unicode.
            out += "\\u" + QByteArray::number(int(int16_t(c))) + '?';
        }
    }
    out += '}';
    return out;
}

QString toPlainText(const QByteArray& doc) {
    struct Group {
        bool skip;
        int unicodeSkip; // characters that follow \uN as its fallback
    };
    std::vector<Group> groups{{false, 1}};
    QString text;
    int pendingSkip = 0; // fallback characters still to drop after \uN
    const qsizetype n = doc.size();

    auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!groups.back().skip) text += c;
    };

    for (qsizetype i = 0; i < n;) {
        const char c = doc[i];
        if (c == '{') {
            if (int(groups.size()) >= kMaxDepth) break;
            groups.push_back(groups.back());
            pendingSkip = 0;
            ++i;
        } else if (c == '}') {
            if (groups.size() > 1) groups.pop_back();
            pendingSkip = 0;
            ++i;
        } else if (c == '\r' || c == '\n') {
            ++i; // line breaks in the source carry no text
        } else if (c != '\\') {
            put(QChar(char16_t(uint8_t(c))));
            ++i;
        } else if (i + 1 >= n) {
            ++i;
        } else {
            const char next = doc[i + 1];
            if (next == '\\' || next == '{' || next == '}') {
                put(QChar(char16_t(next)));
                i += 2;
            } else if (next == '\'') {
                bool ok = false;
                const uint8_t byte = uint8_t(doc.mid(i + 2, 2).toUInt(&ok, 16));
                if (ok) put(fromCp1252(byte));
                i += 4;
            } else if (next == '*') {
                groups.back().skip = true; // an ignorable destination
                i += 2;
            } else if (next == '~') {
                put(QChar(0x00A0));
                i += 2;
            } else if (next == '_') {
                put(QChar(0x2011));
                i += 2;
            } else if (next == '\r' || next == '\n') {
                put(QChar('\n')); // an escaped line break is a paragraph
                i += 2;
            } else if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                qsizetype j = i + 1;
                while (j < n &&
                       ((doc[j] >= 'a' && doc[j] <= 'z') || (doc[j] >= 'A' && doc[j] <= 'Z')))
                    ++j;
                const QByteArray word = doc.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < n && doc[k] == '-') ++k;
                while (k < n && doc[k] >= '0' && doc[k] <= '9' && k - j < 12)
                    ++k;
                bool hasParam = k > j && !(k == j + 1 && doc[j] == '-');
                const long long param = hasParam ? doc.mid(j, k - j).toLongLong() : 0;
                if (k < n && doc[k] == ' ') ++k; // the delimiter space belongs to the word
                i = k;

                if (word == "par" || word == "line" || word == "sect" || word == "page") {
                    put(QChar('\n'));
                } else if (word == "tab") {
                    put(QChar('\t'));
                } else if (word == "u" && hasParam) {
                    const char16_t unit = char16_t(int16_t(param));
                    pendingSkip = 0; // a short fallback does not swallow the next character
                    put(QChar(unit));
                    pendingSkip = groups.back().unicodeSkip;
                } else if (word == "uc" && hasParam) {
                    groups.back().unicodeSkip = param < 0 ? 0 : int(param > 16 ? 16 : param);
                } else if (word == "emdash") {
                    put(QChar(0x2014));
                } else if (word == "endash") {
                    put(QChar(0x2013));
                } else if (word == "bullet") {
                    put(QChar(0x2022));
                } else if (word == "lquote") {
                    put(QChar(0x2018));
                } else if (word == "rquote") {
                    put(QChar(0x2019));
                } else if (word == "ldblquote") {
                    put(QChar(0x201C));
                } else if (word == "rdblquote") {
                    put(QChar(0x201D));
                } else if (isSkippedDestination(word)) {
                    groups.back().skip = true;
                }
            } else {
                i += 2; // an unknown control symbol
            }
        }
    }
    // \uN escapes of surrogate pairs arrive as two units and join up here.
    return text;
}

bool isRtf(const QByteArray& bytes) {
    return bytes.startsWith("{\\rtf");
}

} // namespace rtf
