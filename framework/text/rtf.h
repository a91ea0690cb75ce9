// A small RTF reader and writer: plain text in and out of a minimal RTF document.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QString>

namespace rtf {

// A minimal RTF document holding the text: paragraphs, tabs, escapes, Unicode. Every character
// comes back from toPlainText as it was (a carriage return travels as \u13, so "\r\n" line ends
// survive).
VXF_API QByteArray fromPlainText(const QString& text);

// The text of an RTF document: control words, groups, \'hh and \uN escapes, paragraphs.
// Font, colour, style and information tables and ignorable destinations are skipped.
VXF_API QString toPlainText(const QByteArray& document);

// True when the bytes begin like an RTF document.
VXF_API bool isRtf(const QByteArray& bytes);

} // namespace rtf
