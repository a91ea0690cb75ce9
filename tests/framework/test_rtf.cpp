// The small RTF reader and writer.
#include <gtest/gtest.h>

#include "text/rtf.h"

#include <iterator>
#include <random>

namespace {

TEST(Rtf, PlainTextRoundTrips) {
    const QString samples[] = {
        QString(),
        QStringLiteral("Hello"),
        QStringLiteral("braces { } and \\backslashes\\"),
        QStringLiteral("two\nparagraphs\n\nand a\ttab"),
        QStringLiteral("accents: é ü ß, euro € and emoji 😀 and CJK 漢字"),
        QStringLiteral("trailing spaces   \nand \\par literal"),
        // Line ends of every kind, and control characters, come back as they were.
        QStringLiteral("dos\r\nlines\rold mac\n\x01\x1b[2J"),
    };
    for (const QString& text : samples) {
        const QByteArray doc = rtf::fromPlainText(text);
        EXPECT_TRUE(rtf::isRtf(doc));
        for (char c : doc)
            ASSERT_TRUE(uchar(c) < 0x80) << "RTF stays 7-bit";
        EXPECT_EQ(rtf::toPlainText(doc), text) << doc.constData();
    }
}

TEST(Rtf, ReadsWhatOtherEditorsWrite) {
    const QByteArray doc = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf1038\n"
                           "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                           "{\\colortbl;\\red255\\green255\\blue255;}\n"
                           "{\\*\\expandedcolortbl;;}\n"
                           "{\\info{\\author Someone}}\n"
                           "\\pard\\tx560\\pardirnatural\n"
                           "\\f0\\fs24 \\cf0 Caf\\'e9 \\'80 5\\\n"
                           "{\\b bold} \\uc2\\u8364 XXnext\\line end\\par\n"
                           "\\u-10179?\\u-8704?}";
    EXPECT_EQ(rtf::toPlainText(doc),
              QString::fromUtf8("Café € 5\nbold €next\nend\n") + QString::fromUtf8("😀"));
}

TEST(Rtf, HostileDocumentsEndWithoutHarm) {
    const QByteArray cases[] = {
        QByteArray(100000, '{'),
        QByteArray(100000, '}'),
        "{\\rtf1 \\'",
        "{\\rtf1 \\'zz text}",
        "{\\rtf1 \\u99999999999999999999 x}",
        "{\\rtf1 \\uc-5\\u65 AB}",
        "\\",
    };
    for (const QByteArray& doc : cases)
        (void)rtf::toPlainText(doc);
    EXPECT_EQ(rtf::toPlainText("{\\rtf1 \\uc-5\\u65 AB}"), "AAB");
}

// The byte paths of the command line give what the QString paths give.
QByteArray plainRtf(const QByteArray& utf8) {
    const std::optional<std::size_t> n = rtf::plainRtfLength(utf8.constData(), std::size_t(utf8.size()));
    if (!n) return "not UTF-8";
    QByteArray out(qsizetype(*n), '\0');
    rtf::writePlainRtf(utf8.constData(), std::size_t(utf8.size()), out.data());
    return out;
}

QByteArray plainUtf8(const QByteArray& doc, std::size_t piece = 1 << 20) {
    QByteArray out;
    EXPECT_TRUE(rtf::toPlainUtf8(doc.constData(), std::size_t(doc.size()),
                                 [&](const char* bytes, std::size_t n) {
                                     EXPECT_LE(n, piece + 4);
                                     out.append(bytes, qsizetype(n));
                                     return true;
                                 }));
    return out;
}

TEST(Rtf, BytePathsGiveTheSameAsTheStringPaths) {
    std::mt19937 rng(11);
    QString mixed;
    const char16_t units[] = {u'a', u'{', u'\\', u'\n', u'\r', u'\t', 0x00e9, 0x20ac, 0x0001,
                              u'}', 0x7f, 0xfeff, 0xffff};
    for (int i = 0; i < 200000; ++i)
        mixed += rng() % 50 ? QChar(units[rng() % std::size(units)]) : QString::fromUtf8("😀");
    const QString samples[] = {QString(), QStringLiteral("Hello"),
                               QString::fromUtf8("accents é ü ß, € and 😀 and 漢字\r\n\x01"), mixed};
    for (const QString& text : samples) {
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(plainRtf(utf8), rtf::fromPlainText(text));
        EXPECT_EQ(plainUtf8(rtf::fromPlainText(text)), utf8);
    }
    // A leading byte-order mark is text too, and comes back.
    const QByteArray bom = "\xef\xbb\xbfmarked";
    EXPECT_EQ(plainUtf8(plainRtf(bom)), bom);
    // Other readers' RTF, lone surrogates included, as toPlainText().toUtf8() gives it.
    const QByteArray docs[] = {
        "{\\rtf1\\ansi Caf\\'e9 \\'80 5\\\n{\\b bold} \\uc2\\u8364 XXnext\\line end\\par"
        "\\u-10179?\\u-8704?}",
        "{\\rtf1 lone \\u-10179? high, \\u-8704? low, \\u-10179?\\u-10179?\\u-8704? end}",
        "{\\rtf1 \\u-10179?}",
    };
    for (const QByteArray& doc : docs)
        EXPECT_EQ(plainUtf8(doc), rtf::toPlainText(doc).toUtf8()) << doc.constData();
}

// Other programs' tables keep a row on one line, cells apart by tabs; footnotes leave a marker
// where they stood and follow the text under a blank line, each under its marker. The byte path
// gives the same.
TEST(Rtf, TablesKeepRowsOnALineAndFootnotesFollowTheText) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        // pandoc ends every cell's text with \par.
        {"{\\rtf1{\\trowd\\cellx1\\cellx2\\intbl{{\\pard\\intbl a\\par}\n\\cell}"
         "{{\\pard\\intbl\\qr b\\par}\n\\cell}\\intbl\\row}{\\pard after\\par}}",
         "a\tb\t\nafter\n"},
        // Word's cells, without \par, as before.
        {"{\\rtf1\\trowd\\cellx1\\cellx2\\pard\\intbl a\\cell b\\cell\\row\\pard after\\par}",
         "a\tb\t\nafter\n"},
        // Paragraphs of one cell are joined by a space; empty cells keep their place.
        {"{\\rtf1\\pard\\intbl one\\par two\\par\\par\\cell\\cell three\\par\\cell\\row}",
         "one two\t\tthree\t\n"},
        // A table paragraph that no cell ends is a paragraph.
        {"{\\rtf1\\pard\\intbl a\\par\\pard b\\par\\itap1 c\\par\\itap0 d}", "a\nb\nc\nd"},
        // Word's footnote, its own mark inside.
        {"{\\rtf1 Text{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} The note.} more."
         "\\par}",
         "Text[1] more.\n\n[1] The note.\n"},
        // pandoc's, marked ignorable; notes of several paragraphs; no \par at the end.
        {"{\\rtf1 A{\\super\\chftn}{\\*\\footnote\\chftn\\~\\plain\\pard {\\pard one\\par}\n"
         "{\\pard two\\par}\n} B{\\*\\footnote\\pard{\\pard three\\par}}}",
         "A[1] B[2]\n\n[1] one\ntwo\n[2] three\n"},
        // A note in a note is part of it; one in a skipped destination stays unread.
        {"{\\rtf1 x{\\footnote outer {\\footnote inner} end}{\\*\\unknown{\\footnote hidden}}"
         "{\\header{\\footnote hidden}}\\par}",
         "x[1]\n\n[1] outer inner end\n"},
        // A note in a cell; a table in a note.
        {"{\\rtf1\\pard\\intbl a{\\footnote n\\par m}\\par\\cell\\row"
         "{\\footnote\\pard\\intbl c\\par\\cell d\\par\\cell}}",
         "a[1]\t\n[2]\n\n[1] n\nm\n[2] c\td\t\n"},
        // A document cut inside its note keeps the note.
        {"{\\rtf1 body{\\footnote cut", "body[1]\n\n[1] cut"},
        {"{\\rtf1{\\footnote alone}}", "[1]\n\n[1] alone\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rtf::toPlainText(c.rtf).toStdString(), c.text) << c.rtf;
        EXPECT_EQ(plainUtf8(c.rtf), QByteArray(c.text)) << c.rtf;
    }
}

TEST(Rtf, BytesThatAreNotUtf8AreRefused) {
    const QByteArray cases[] = {
        "caf\xe9",         "\xc0\xaf",     // a Latin-1 byte, an overlong slash
        "\xed\xa0\x80",    "\xf4\x90\x80\x80", // a surrogate, beyond U+10FFFF
        "cut \xe2\x82",    "\xff",
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_FALSE(rtf::plainRtfLength(bytes.constData(), std::size_t(bytes.size())))
            << bytes.toHex().constData();
        EXPECT_NE(QString::fromUtf8(bytes).toUtf8(), bytes) << "Qt agrees";
    }
    const QByteArray nul("a\0b", 3);
    EXPECT_TRUE(rtf::plainRtfLength(nul.constData(), 3));
}

} // namespace
