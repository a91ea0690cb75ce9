#include "text/armour.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Six-bit values 0 to 63 become characters 33 to 96, which include neither the space nor control
// characters.
constexpr uint8_t kBase = 33;

} // namespace

int uuencode(const uint8_t* in, uint32_t count, char* out, uint32_t capacity) {
    if (out == nullptr || (in == nullptr && count > 0)) return 0;
    // The extra 1 is for the closing zero: three bytes need a capacity of 5. The length is
    // computed in 64 bits, so a large count cannot wrap around and pass.
    if (armour::encodedLength(count) + 1 > capacity) return 0;
    uint32_t i = 0;
    char* o = out;
    for (; i + 3 <= count; i += 3) {
        // Bytes C1 42 03 (hex) give the low parts 1, 2, 3 and the top bits 48 + 4 + 0 = 52, hence
        // the characters 34, 35, 36 and 85.
        const uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *o++ = char((b0 & 0x3F) + kBase);
        *o++ = char((b1 & 0x3F) + kBase);
        *o++ = char((b2 & 0x3F) + kBase);
        *o++ = char((((b0 & 0xC0) >> 2) | ((b1 & 0xC0) >> 4) | ((b2 & 0xC0) >> 6)) + kBase);
    }
    // A short tail still ends with its top-bits character, so one byte takes two characters and
    // two bytes take three.
    if (count - i == 1) {
        *o++ = char((in[i] & 0x3F) + kBase);
        *o++ = char(((in[i] & 0xC0) >> 2) + kBase);
    } else if (count - i == 2) {
        *o++ = char((in[i] & 0x3F) + kBase);
        *o++ = char((in[i + 1] & 0x3F) + kBase);
        *o++ = char((((in[i] & 0xC0) >> 2) | ((in[i + 1] & 0xC0) >> 4)) + kBase);
    }
    *o = '\0';
    return 1;
}

int uudecode(uint8_t* out, uint32_t capacity, const char* in, uint32_t count) {
    if (out == nullptr || (in == nullptr && count > 0)) return 0;
    if (armour::decodedLength(count) + 1 > capacity) return 0;
    auto value = [in](uint32_t k) { return uint8_t(uint8_t(in[k]) - kBase); };
    // Byte k of a group takes its top two bits from the group's last character.
    auto byte = [&](uint32_t at, uint32_t k, uint32_t high) {
        // The shift is 2, 4 or 6 for byte 0, 1 or 2. With a last value of 52 (34 hex), byte 0 gets
        // 30 << 2 = C0 and byte 1 gets 04 << 4 = 40, all in hex.
        const int shift = 2 * int(k + 1);
        return uint8_t(value(at + k) | ((value(high) & (0xC0 >> shift)) << shift));
    };
    uint32_t i = 0;
    uint8_t* o = out;
    for (; i + 4 <= count; i += 4)
        for (uint32_t k = 0; k < 3; ++k)
            *o++ = byte(i, k, i + 3);
    const uint32_t rest = count - i;
    // A single leftover character cannot hold a whole byte and yields nothing, in step with
    // decodedLength.
    if (rest == 2 || rest == 3)
        for (uint32_t k = 0; k + 1 < rest; ++k)
            *o++ = byte(i, k, i + rest - 1);
    *o = 0;
    return 1;
}

namespace armour {

uint64_t encodedLength(uint64_t bytes) {
    return 4 * (bytes / 3) + (bytes % 3 ? bytes % 3 + 1 : 0);
}

uint64_t decodedLength(uint64_t characters) {
    const uint64_t rest = characters % 4;
    // Six characters give 3 + 1 = 4 bytes, and seven give 3 + 2 = 5.
    return 3 * (characters / 4) + (rest == 2 || rest == 3 ? rest - 1 : 0);
}

QByteArray wrap(const QByteArray& payload, int width) {
    return wrap(reinterpret_cast<const uint8_t*>(payload.constData()), std::size_t(payload.size()),
                width);
}

QByteArray wrap(const uint8_t* payload, std::size_t n, int width) {
    if (width < 1) width = 1;
    const uint64_t characters = encodedLength(n);
    const uint64_t lines = (characters + uint64_t(width) - 1) / uint64_t(width);
    const std::size_t begin = sizeof kBeginLine - 1, end = sizeof kEndLine - 1;
    // Made at its final size, the payload encoded a piece at a time and cut into lines.
    QByteArray block(qsizetype(begin + 2 + characters + 2 * lines + end), Qt::Uninitialized);
    char* o = block.data();
    std::memcpy(o, kBeginLine, begin);
    o += begin;
    *o++ = '\r';
    *o++ = '\n';
    constexpr std::size_t kGroups = 4095; // bytes encoded at a time, a multiple of three
    char encoded[kGroups / 3 * 4 + 1];
    int column = 0;
    for (std::size_t at = 0; at < n; at += kGroups) {
        const std::size_t take = std::min(kGroups, n - at);
        uuencode(payload + at, uint32_t(take), encoded, sizeof encoded);
        const std::size_t made = std::size_t(encodedLength(take));
        for (std::size_t k = 0; k < made;) {
            const std::size_t run = std::min<std::size_t>(made - k, std::size_t(width - column));
            std::memcpy(o, encoded + k, run);
            o += run;
            k += run;
            column += int(run);
            if (column == width) {
                *o++ = '\r';
                *o++ = '\n';
                column = 0;
            }
        }
    }
    if (column > 0) {
        *o++ = '\r';
        *o++ = '\n';
    }
    std::memcpy(o, kEndLine, end);
    return block;
}

namespace {

// The quote prefix of the line holding the begin tag: what comes before its dashes, when that
// is made of '>' and blanks only.
QByteArray quotePrefix(const QByteArray& text, qsizetype begin) {
    qsizetype dashes = begin;
    while (dashes > 0 && text[dashes - 1] == '-')
        --dashes;
    qsizetype start = dashes;
    while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r')
        --start;
    const QByteArray prefix = text.mid(start, dashes - start);
    if (!prefix.contains('>')) return QByteArray();
    for (char c : prefix)
        if (c != '>' && c != ' ' && c != '\t') return QByteArray();
    return prefix;
}

// Whether line (without its line end) starts with the prefix; a quoted line left empty may have
// lost the prefix's trailing blanks.
qsizetype prefixLength(const char* line, qsizetype n, const QByteArray& prefix) {
    if (n >= prefix.size() && std::memcmp(line, prefix.constData(), std::size_t(prefix.size())) == 0)
        return prefix.size();
    QByteArray bare = prefix;
    while (!bare.isEmpty() && (bare.back() == ' ' || bare.back() == '\t'))
        bare.chop(1);
    qsizetype rest = n;
    while (rest > 0 && (line[rest - 1] == ' ' || line[rest - 1] == '\t'))
        --rest;
    if (rest == bare.size() && std::memcmp(line, bare.constData(), std::size_t(rest)) == 0)
        return n;
    return -1;
}

} // namespace

Body locate(const QByteArray& text, bool wholeText) {
    Body body;
    const qsizetype begin = text.indexOf(kBeginTag);
    // An end tag quoted before the block does not end it.
    const qsizetype end = text.indexOf(kEndTag, begin < 0 ? 0 : begin);
    body.tagsFound = begin >= 0 && end >= 0;
    if (!body.tagsFound && !wholeText) return body;

    qsizetype from = body.tagsFound ? begin + qsizetype(sizeof kBeginTag - 1) : 0;
    const qsizetype to = body.tagsFound ? end : text.size();
    while (from < to && text[from] != '\r' && text[from] != '\n')
        ++from;
    // The lines of the body: from each line end to the next; the last one runs up to the end
    // tag (a quote prefix before the tag on its own line).
    struct Line {
        qsizetype at, n;
    };
    std::vector<Line> lines;
    for (qsizetype i = from; i < to;) {
        if (text[i] == '\r' || text[i] == '\n') {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < to && text[j] != '\r' && text[j] != '\n')
            ++j;
        lines.push_back({i, j - i});
        i = j;
    }
    // One prefix, taken off every line or off none.
    const QByteArray prefix = body.tagsFound ? quotePrefix(text, begin) : QByteArray();
    bool quoted = !prefix.isEmpty();
    for (const Line& line : lines)
        quoted = quoted && prefixLength(text.constData() + line.at, line.n, prefix) >= 0;

    body.characters.reserve(to - from);
    for (const Line& line : lines) {
        qsizetype at = line.at, n = line.n;
        if (quoted) {
            const qsizetype skip = prefixLength(text.constData() + at, n, prefix);
            at += skip;
            n -= skip;
        }
        // Mail programs add spaces or tabs at the ends of lines; the encoding never ends a line
        // with one, so they are dropped. A space inside a line stays and fails the checksum.
        while (n > 0 && (text[at + n - 1] == ' ' || text[at + n - 1] == '\t'))
            --n;
        body.characters.append(text.constData() + at, n);
    }
    return body;
}

int countBlocks(const QByteArray& text) {
    int blocks = 0;
    for (qsizetype at = 0;;) {
        const qsizetype begin = text.indexOf(kBeginTag, at);
        if (begin < 0) break;
        // A begin tag without a later end tag is not counted, and two begin tags before one end
        // tag count as one block.
        const qsizetype end = text.indexOf(kEndTag, begin);
        if (end < 0) break;
        ++blocks;
        at = end + qsizetype(sizeof kEndTag - 1);
    }
    return blocks;
}

QByteArray decode(const QByteArray& characters) {
    QByteArray bytes(qsizetype(decodedLength(uint64_t(characters.size())) + 1), '\0');
    uudecode(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()),
             characters.constData(), uint32_t(characters.size()));
    bytes.chop(1);
    return bytes;
}

bool decode(const QByteArray& characters, SecureBuffer& out) {
    const uint64_t n = decodedLength(uint64_t(characters.size()));
    if (n + 1 > UINT32_MAX || !out.allocate(std::size_t(n + 1))) return false;
    uudecode(out.bytes(), uint32_t(n + 1), characters.constData(), uint32_t(characters.size()));
    out.setSize(std::size_t(n));
    return true;
}

} // namespace armour
