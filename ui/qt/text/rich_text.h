// The editor's text between Qt's document and the framework's rich text (and so RTF): fonts,
// sizes, bold, italic, underline, strike-through, colours, paragraph alignment.
#pragma once

#include "text/rtf.h"

#include <QTextCharFormat>

class QTextCursor;
class QTextDocument;

namespace richtext {

rtf::Document fromDocument(const QTextDocument& document);
// Inserts the paragraphs at the cursor, the first one into the cursor's block.
void insert(QTextCursor& cursor, const rtf::Document& document);

QTextCharFormat toCharFormat(const rtf::CharFormat& format);
rtf::CharFormat fromCharFormat(const QTextCharFormat& format, const QFont& documentFont);
Qt::Alignment toAlignment(rtf::Alignment alignment);
rtf::Alignment fromAlignment(Qt::Alignment alignment);

// The RTF of a whole document, and a whole document replaced by RTF in one undoable step.
QByteArray rtfOf(const QTextDocument& document);
void replaceAll(QTextDocument& document, const QByteArray& rtf);

} // namespace richtext
