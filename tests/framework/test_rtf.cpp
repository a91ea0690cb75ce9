// The small RTF reader and writer.
#include <gtest/gtest.h>

#include "text/rtf.h"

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

} // namespace
