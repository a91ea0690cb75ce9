#include "rich_text.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace richtext {

namespace {

// Fonts named by documents of other systems fall back on the desktop's monospace font when
// they are fixed-pitch; the name itself is kept for saving.
const QString kMonospace = QStringLiteral("monospace");

rtf::Colour colourOf(const QColor& c) {
    return rtf::Colour{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
}

std::optional<rtf::Colour> brushColour(const QTextCharFormat& f, int property) {
    if (!f.hasProperty(property)) return std::nullopt;
    const QBrush brush = f.brushProperty(property);
    if (brush.style() == Qt::NoBrush) return std::nullopt;
    return colourOf(brush.color());
}

} // namespace

Qt::Alignment toAlignment(rtf::Alignment a) {
    switch (a) {
    case rtf::Alignment::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case rtf::Alignment::Center:
        return Qt::AlignHCenter;
    case rtf::Alignment::Justified:
        return Qt::AlignJustify;
    case rtf::Alignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignAbsolute;
}

rtf::Alignment fromAlignment(Qt::Alignment a) {
    if (a & Qt::AlignHCenter) return rtf::Alignment::Center;
    if (a & Qt::AlignJustify) return rtf::Alignment::Justified;
    if (a & (Qt::AlignRight | Qt::AlignTrailing)) return rtf::Alignment::Right;
    return rtf::Alignment::Left;
}

QTextCharFormat toCharFormat(const rtf::CharFormat& format) {
    QTextCharFormat f;
    if (!format.font.isEmpty()) {
        QStringList families{format.font};
        if (format.fixedPitch && format.font != kMonospace) families << kMonospace;
        f.setFontFamilies(families);
    }
    f.setFontFixedPitch(format.fixedPitch);
    if (format.fixedPitch) f.setFontStyleHint(QFont::Monospace);
    f.setFontPointSize(format.halfPoints / 2.0);
    f.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(format.italic);
    f.setFontUnderline(format.underline);
    f.setFontStrikeOut(format.strike);
    if (format.colour)
        f.setForeground(QColor(format.colour->red, format.colour->green, format.colour->blue));
    if (format.background)
        f.setBackground(
            QColor(format.background->red, format.background->green, format.background->blue));
    return f;
}

rtf::CharFormat fromCharFormat(const QTextCharFormat& f, const QFont& documentFont) {
    rtf::CharFormat out;
    const QStringList families = f.fontFamilies().toStringList();
    out.font = !families.isEmpty() ? families.first() : documentFont.family();
    out.fixedPitch = f.fontFixedPitch() || f.fontStyleHint() == QFont::Monospace ||
                     f.fontStyleHint() == QFont::TypeWriter;
    const double points = f.fontPointSize() > 0 ? f.fontPointSize() : documentFont.pointSizeF();
    out.halfPoints =
        std::clamp(int(std::lround(points * 2)), rtf::kMinHalfPoints, rtf::kMaxHalfPoints);
    out.bold = f.fontWeight() >= QFont::DemiBold;
    out.italic = f.fontItalic();
    out.underline = f.fontUnderline();
    out.strike = f.fontStrikeOut();
    out.colour = brushColour(f, QTextFormat::ForegroundBrush);
    out.background = brushColour(f, QTextFormat::BackgroundBrush);
    return out;
}

rtf::Document fromDocument(const QTextDocument& document) {
    const QFont font = document.defaultFont();
    rtf::Document out;
    out.paragraphs.clear();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        rtf::Paragraph p;
        p.alignment = fromAlignment(block.blockFormat().alignment());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            QString text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter); // pictures are not kept
            if (text.isEmpty()) continue;
            const rtf::CharFormat f = fromCharFormat(fragment.charFormat(), font);
            if (!p.runs.empty() && p.runs.back().format == f)
                p.runs.back().text += text;
            else
                p.runs.push_back(rtf::Run{text, f});
        }
        out.paragraphs.push_back(std::move(p));
    }
    if (out.paragraphs.empty()) out.paragraphs.emplace_back();
    return out;
}

void insert(QTextCursor& cursor, const rtf::Document& document) {
    bool first = true;
    for (const rtf::Paragraph& p : document.paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(toAlignment(p.alignment));
        const QTextCharFormat mark =
            toCharFormat(p.runs.empty() ? rtf::CharFormat() : p.runs.front().format);
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block, mark);
        cursor.setBlockCharFormat(mark);
        first = false;
        for (const rtf::Run& run : p.runs)
            cursor.insertText(run.text, toCharFormat(run.format));
    }
}

QByteArray rtfOf(const QTextDocument& document) {
    return rtf::write(fromDocument(document));
}

void replaceAll(QTextDocument& document, const QByteArray& rtf) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    insert(cursor, rtf::read(rtf));
    cursor.endEditBlock();
}

} // namespace richtext
