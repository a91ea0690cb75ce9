// A small RTF reader and writer: plain text in and out of a minimal RTF document, and the rich
// text of the editor (fonts, sizes, bold, italic, underline, strike-through, colours, paragraph
// alignment) in and out of RTF that other word processors read.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rtf {

// A minimal RTF document holding the text: paragraphs, tabs, escapes, Unicode. Every character
// comes back from toPlainText as it was (a carriage return travels as \u13, so "\r\n" line ends
// survive).
VXF_API QByteArray fromPlainText(const QString& text);

// The text of an RTF document: control words, groups, \'hh and \uN escapes, paragraphs.
// Font, colour, style and information tables and ignorable destinations are skipped. A table's
// row is one line, each cell followed by a tab (paragraphs within a cell joined by a space).
// A footnote leaves "[n]" where it stood; after the text and a blank line, each note follows as
// a paragraph beginning "[n] ".
VXF_API QString toPlainText(const QByteArray& document);

// True when the bytes begin like an RTF document.
VXF_API bool isRtf(const QByteArray& bytes);
VXF_API bool isRtf(const char* bytes, std::size_t n);

// Plain text straight from UTF-8 bytes to secure blocks and back, never whole in a QString:
// the same RTF as fromPlainText and the same text as toPlainText, in the text operations of the
// command line, whose texts may be large.
// The length of fromPlainText's RTF for UTF-8 text; nullopt when the bytes are not UTF-8
// (overlong forms, surrogates, values beyond U+10FFFF, cut sequences), which a block could not
// carry unchanged.
VXF_API std::optional<std::size_t> plainRtfLength(const char* text, std::size_t n);
// That RTF into out, which holds plainRtfLength bytes.
VXF_API void writePlainRtf(const char* text, std::size_t n, char* out);
// toPlainText(document).toUtf8(), handed to write in pieces; false when write refused one.
VXF_API bool toPlainUtf8(const char* document, std::size_t n,
                         const std::function<bool(const char*, std::size_t)>& write);

// ---- rich text ----------------------------------------------------------------------------------

// The order of the editor's alignment pop-up.
enum class Alignment { Left = 0, Right = 1, Center = 2, Justified = 3 };

struct VXF_API Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Colour& o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
    bool operator!=(const Colour& o) const { return !(*this == o); }
};

inline constexpr int kDefaultHalfPoints = 24; // 12 point
inline constexpr int kMinHalfPoints = 2;
inline constexpr int kMaxHalfPoints = 3276; // Word's largest size

struct VXF_API CharFormat {
    QString font;            // the family; empty: the reader's default font
    bool fixedPitch = false; // a monospace family
    int halfPoints = kDefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::optional<Colour> colour;     // none: the default text colour
    std::optional<Colour> background; // none: no background
    bool operator==(const CharFormat& o) const;
    bool operator!=(const CharFormat& o) const { return !(*this == o); }
};

// Text of one format. A line break inside a paragraph is U+2028.
struct VXF_API Run {
    QString text;
    CharFormat format;
};

struct VXF_API Paragraph {
    Alignment alignment = Alignment::Left;
    std::vector<Run> runs;
    QString text() const;
};

// Always at least one paragraph.
struct VXF_API Document {
    std::vector<Paragraph> paragraphs{Paragraph()};
    // Paragraphs joined by line feeds; line breaks stay U+2028.
    QString plainText() const;
};

// Reads any RTF, best effort: text, fonts and sizes, bold, italic, underline, strike-through,
// text and background colours, paragraph alignment, \uN with its fallbacks, \'hh in code page
// 1252, tables and footnotes as toPlainText lays them out. Unknown control words are ignored and
// unknown destinations skipped; a document that ends early keeps what came before. Adjacent runs of
// one format are merged and empty runs dropped; the empty paragraph after a document's last \par is
// not kept.
VXF_API Document read(const QByteArray& document);

// The document as RTF that word processors read: font and colour tables, one group per run,
// every paragraph ended by \par, characters beyond ASCII as \uN with a code page 1252 fallback.
// read(write(d)) gives d back, with runs merged as read() merges them.
VXF_API QByteArray write(const Document& document);

} // namespace rtf
