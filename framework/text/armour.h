// The armoured text block: a 3-to-4 printable encoding of the payload, wrapped between a begin
// and an end line so that it survives being pasted into mail.
#pragma once

#include "framework_export.h"
#include "secure/secure_buffer.h"

#include <QByteArray>

#include <cstdint>

// Encodes count bytes as characters 33..96, three bytes to four characters. Writes nothing
// and returns 0 when capacity cannot hold the characters and a terminating zero byte.
VXF_API int uuencode(const uint8_t* in, uint32_t count, char* out, uint32_t capacity);
// The inverse; a final single character is ignored. Returns 0, writing nothing, when capacity
// cannot hold the bytes and a terminating zero byte.
VXF_API int uudecode(uint8_t* out, uint32_t capacity, const char* in, uint32_t count);

namespace armour {

inline constexpr char kBeginLine[] = "-----BEGIN VORNEX TEXT 3.1 MESSAGE-----";
inline constexpr char kEndLine[] = "-----END VORNEX TEXT 3.1 MESSAGE-----";
inline constexpr char kBeginTag[] = "-BEGIN VORNEX TEXT";
inline constexpr char kEndTag[] = "-----END VORNEX TEXT";

VXF_API uint64_t encodedLength(uint64_t bytes);
VXF_API uint64_t decodedLength(uint64_t characters);

// The whole block for a payload: begin line, body lines of width characters (at least 1),
// end line without a line break.
VXF_API QByteArray wrap(const QByteArray& payload, int width);
VXF_API QByteArray wrap(const uint8_t* payload, std::size_t n, int width);

// Where the encoded body of a block lies in a text.
struct VXF_API Body {
    bool tagsFound = false; // both tags present
    QByteArray characters;  // the body without line breaks
};

// Finds the tags; with wholeText the body is taken from the text's second line to its end
// when a tag is missing (the user chose to try anyway). Spaces and tabs that end a line are not
// part of the body. A block quoted in a reply (its begin line starts with "> " or ">> ") loses
// that prefix from every line, when every line of its body has it.
VXF_API Body locate(const QByteArray& text, bool wholeText);

// The number of blocks in a text: begin tags each followed by an end tag.
VXF_API int countBlocks(const QByteArray& text);

// Decodes a body; empty when it is too short to mean anything.
VXF_API QByteArray decode(const QByteArray& characters);
// The same into a secure block (the payload is decrypted in place later); false when memory is
// refused.
VXF_API bool decode(const QByteArray& characters, SecureBuffer& out);

} // namespace armour
