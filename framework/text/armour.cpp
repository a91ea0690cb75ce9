/*
 * Turns bytes into printable text between a begin and an end line, and back. Each three bytes
 * become four characters: one for the low six bits of each byte, and a fourth that gathers their
 * top two bits. This layout differs from that of the Unix uuencode tool, so the two cannot read
 * each other's output. wrap encodes and breaks the lines; for reading, locate extracts the
 * characters without line breaks and decode turns them into bytes.
 */
#include "text/armour.h"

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
    // A width of 0 or less would keep the loop below from advancing.
    if (width < 1) width = 1;
    // Room for the zero that uuencode appends, which chop removes again.
    QByteArray encoded(qsizetype(encodedLength(uint64_t(payload.size())) + 1), '\0');
    uuencode(reinterpret_cast<const uint8_t*>(payload.constData()), uint32_t(payload.size()),
             encoded.data(), uint32_t(encoded.size()));
    encoded.chop(1);

    QByteArray block(kBeginLine);
    block += "\r\n";
    for (qsizetype at = 0; at < encoded.size(); at += width) {
        block += encoded.mid(at, width);
        block += "\r\n";
    }
    block += kEndLine;
    return block;
}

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
    body.characters.reserve(to - from);
    // Mail programs add spaces or tabs at the ends of lines; the encoding never ends a line with
    // one, so they are dropped. A space inside a line stays and fails the checksum.
    qsizetype lineStart = body.characters.size();
    auto endLine = [&] {
        // Trimming stops at lineStart, so it never reaches into the line before; for "\r\n" the
        // second call finds an empty line and changes nothing.
        qsizetype n = body.characters.size();
        while (n > lineStart && (body.characters[n - 1] == ' ' || body.characters[n - 1] == '\t'))
            --n;
        body.characters.truncate(n);
        lineStart = n;
    };
    for (qsizetype i = from; i < to; ++i) {
        if (text[i] == '\r' || text[i] == '\n')
            endLine();
        else
            body.characters += text[i];
    }
    // The last line may run up to the end without a line break and still needs its trailing blanks
    // removed.
    endLine();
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

} // namespace armour
