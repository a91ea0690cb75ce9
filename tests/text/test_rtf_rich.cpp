// The rich RTF reader and writer: our own documents come back as they were written, documents of
// other word processors (fixtures they wrote) keep their text and formatting, and hostile ones
// end without harm.
#include <gtest/gtest.h>

#include "text/rtf.h"

#include <QFile>
#include <QFileInfo>

using namespace rtf;

namespace rtf {
inline void PrintTo(const Document& d, std::ostream* os) {
    for (const Paragraph& p : d.paragraphs) {
        *os << "\n  [" << int(p.alignment) << "]";
        for (const Run& r : p.runs)
            *os << " <" << r.format.font.toStdString() << (r.format.fixedPitch ? " fixed" : "")
                << " " << r.format.halfPoints << (r.format.bold ? " b" : "")
                << (r.format.italic ? " i" : "") << (r.format.underline ? " u" : "")
                << (r.format.strike ? " s" : "") << (r.format.colour ? " fg" : "")
                << (r.format.background ? " bg" : "") << ">" << r.text.toStdString();
    }
}
bool operator==(const Run& a, const Run& b) {
    return a.text == b.text && a.format == b.format;
}
bool operator==(const Paragraph& a, const Paragraph& b) {
    return a.alignment == b.alignment && a.runs == b.runs;
}
bool operator==(const Document& a, const Document& b) {
    return a.paragraphs == b.paragraphs;
}
} // namespace rtf

namespace {

QByteArray fixture(const char* name) {
    QFile file(QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/fixtures/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

CharFormat format(const QString& font = QStringLiteral("Helvetica"), int halfPoints = 24) {
    CharFormat f;
    f.font = font;
    f.halfPoints = halfPoints;
    return f;
}

Paragraph paragraph(Alignment a, std::vector<Run> runs) {
    Paragraph p;
    p.alignment = a;
    p.runs = std::move(runs);
    return p;
}

// A run of text in a paragraph of the fixture (matching format fields only where given).
const rtf::Run* findRun(const Document& doc, const QString& text) {
    for (const Paragraph& p : doc.paragraphs)
        for (const Run& r : p.runs)
            if (r.text.contains(text)) return &r;
    return nullptr;
}

TEST(RichRtf, OwnDocumentsComeBackAsWritten) {
    CharFormat bold = format(), italic = format(), under = format(), struck = format();
    bold.bold = true;
    italic.italic = true;
    under.underline = true;
    struck.strike = true;
    CharFormat mono = format(QStringLiteral("CourierNewPSMT"));
    mono.fixedPitch = true;
    CharFormat coloured = format(QStringLiteral("DejaVu Serif"), 37);
    coloured.colour = Colour{200, 10, 0};
    coloured.background = Colour{255, 255, 0};
    CharFormat semi = format(QStringLiteral("Odd;Name {x}"), 2);
    semi.colour = Colour{0, 0, 0}; // black is a colour, not the default

    Document rich;
    rich.paragraphs = {
        paragraph(Alignment::Left, {{QStringLiteral("plain "), format()},
                                    {QStringLiteral("bold"), bold},
                                    {QStringLiteral(" italic"), italic},
                                    {QStringLiteral(" under"), under},
                                    {QStringLiteral(" struck"), struck}}),
        paragraph(Alignment::Right, {{QStringLiteral("right \\ {braces}\ttab"), mono}}),
        paragraph(Alignment::Center, {{QString::fromUtf8("Grüße € – 😀 漢字"), coloured}}),
        paragraph(Alignment::Justified,
                  {{QStringLiteral("line") + QChar(QChar::LineSeparator) + "break", semi}}),
        paragraph(Alignment::Left, {}), // an empty line
        paragraph(Alignment::Center, {{QStringLiteral("x"), format(QString(), 3276)}}),
        paragraph(Alignment::Left, {}), // the document ends with an empty line
    };
    const Document cases[] = {Document(), rich};
    for (const Document& doc : cases) {
        const QByteArray bytes = write(doc);
        for (char c : bytes)
            ASSERT_LT(uchar(c), 0x80) << "RTF stays 7-bit";
        Document back = read(bytes);
        // Runs without a font read back in the table's default font.
        Document expected = doc;
        for (Paragraph& p : expected.paragraphs)
            for (rtf::Run& r : p.runs)
                if (r.format.font.isEmpty()) r.format.font = QStringLiteral("Helvetica");
        // A name cannot hold the table's separator.
        for (Paragraph& p : expected.paragraphs)
            for (rtf::Run& r : p.runs)
                r.format.font.remove(QLatin1Char(';'));
        EXPECT_EQ(back, expected) << bytes.constData();
        EXPECT_EQ(toPlainText(bytes),
                  doc.plainText().replace(QChar(QChar::LineSeparator), '\n') + '\n')
            << "the plain reader sees the same text";
    }
}

TEST(RichRtf, ReadsTheFormattingRules) {
    struct Case {
        const char* rtf;
        QString text;
        std::function<void(const Document&)> check;
    };
    const Case cases[] = {
        // Groups restore the formatting; \plain and \pard reset it.
        {"{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1\\fmodern Courier New;}}\\f1\\fs40\\b A{\\i\\b0 B}C"
         "\\plain D\\par}",
         "ABCD",
         [](const Document& d) {
             const auto& r = d.paragraphs[0].runs;
             ASSERT_EQ(r.size(), 4u);
             EXPECT_TRUE(r[0].format.bold && !r[0].format.italic && r[0].format.fixedPitch);
             EXPECT_EQ(r[0].format.font, "Courier New");
             EXPECT_EQ(r[0].format.halfPoints, 40);
             EXPECT_TRUE(!r[1].format.bold && r[1].format.italic);
             EXPECT_TRUE(r[2].format.bold && !r[2].format.italic);
             EXPECT_EQ(r[3].format.font, "Times") << "\\plain: the default font";
             EXPECT_EQ(r[3].format.halfPoints, 24);
             EXPECT_FALSE(r[3].format.bold || r[3].format.fixedPitch);
         }},
        // A paragraph takes the alignment in force at its \par; the last one, without \par,
        // the one at its last character even when the group closed since.
        {"{\\rtf1\\qc one\\par\\pard two\\par{\\qr three\\par}\\qj four\\par\\pard\\qr five}",
         "one\ntwo\nthree\nfour\nfive",
         [](const Document& d) {
             const Alignment want[] = {Alignment::Center, Alignment::Left, Alignment::Right,
                                       Alignment::Justified, Alignment::Right};
             ASSERT_EQ(d.paragraphs.size(), 5u);
             for (int i = 0; i < 5; ++i)
                 EXPECT_EQ(d.paragraphs[i].alignment, want[i]) << i;
         }},
        // Colour table: the first, empty entry is the default; out-of-range indexes too.
        {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;;\\red0\\green0\\blue0;}"
         "\\cf1 red\\cf2 auto\\cf3 black\\cf99 none\\cb1\\cf0 back\\highlight0 done}",
         "redautoblacknonebackdone",
         [](const Document& d) {
             const auto& r = d.paragraphs[0].runs;
             ASSERT_EQ(r.size(), 6u);
             EXPECT_EQ(r[0].format.colour, (Colour{255, 0, 0}));
             EXPECT_FALSE(r[1].format.colour);
             EXPECT_EQ(r[2].format.colour, (Colour{0, 0, 0}));
             EXPECT_FALSE(r[3].format.colour);
             EXPECT_EQ(r[4].format.background, (Colour{255, 0, 0}));
             EXPECT_FALSE(r[5].format.background);
         }},
        // Unicode with fallbacks of every length; unknown destinations skipped, known ones
        // (fields) read; \~ and \_ ; underline styles and \ulnone.
        {"{\\rtf1\\uc2\\u8364\\'80\\'80x{\\*\\unknown hidden}{\\field{\\*\\fldinst HYPERLINK x}"
         "{\\fldrslt link}}\\~\\uldb u\\ulnone n\\uc0\\u-10179\\u-8704 }",
         QString::fromUtf8("€xlink\u00A0un😀"),
         [](const Document& d) {
             const rtf::Run* u = findRun(d, QStringLiteral("u"));
             ASSERT_TRUE(u);
             EXPECT_TRUE(u->format.underline);
             EXPECT_FALSE(findRun(d, QStringLiteral("n😀"))->format.underline);
         }},
        // Tables: cells become tabs, rows paragraphs; binary data is never text.
        {"{\\rtf1 a\\cell b\\cell\\row c{\\pict\\bin4 {}}}}\\bin3 }}} d}", "a\tb\t\nc d",
         [](const Document&) {}},
        // A trailing \par closes the last paragraph; it is not one more.
        {"{\\rtf1 one\\par}", "one", [](const Document& d) { EXPECT_EQ(d.paragraphs.size(), 1u); }},
        {"{\\rtf1 one\\par\\par}", "one\n", [](const Document&) {}},
        {"", "", [](const Document& d) { EXPECT_EQ(d.paragraphs.size(), 1u); }},
    };
    for (const Case& c : cases) {
        const Document d = read(c.rtf);
        EXPECT_EQ(d.plainText(), c.text) << c.rtf;
        c.check(d);
    }
}

// Files that other programs wrote (kept as they made them) open with their text and formatting.
TEST(RichRtf, ReadsWhatOtherProgramsWrite) {
    const QString sample =
        QString::fromUtf8("Second paragraph: Grüße, € sign, emoji 😀 and 漢字 — done.");
    {
        SCOPED_TRACE("pandoc");
        const Document d = read(fixture("pandoc.rtf"));
        EXPECT_TRUE(d.plainText().contains(sample)) << d.plainText().toStdString();
        ASSERT_TRUE(findRun(d, QStringLiteral("bold words")));
        EXPECT_TRUE(findRun(d, QStringLiteral("bold words"))->format.bold);
        EXPECT_TRUE(findRun(d, QStringLiteral("italic words"))->format.italic);
        EXPECT_TRUE(findRun(d, QStringLiteral("code span"))->format.fixedPitch);
        EXPECT_TRUE(d.plainText().contains(QStringLiteral("a {brace} and")));
    }
    {
        SCOPED_TRACE("LibreOffice");
        const Document d = read(fixture("libreoffice.rtf"));
        EXPECT_TRUE(d.plainText().contains(sample)) << d.plainText().toStdString();
        const rtf::Run* bold = findRun(d, QStringLiteral("bold words"));
        ASSERT_TRUE(bold);
        EXPECT_TRUE(bold->format.bold);
        EXPECT_TRUE(findRun(d, QStringLiteral("italic words"))->format.italic);
        EXPECT_TRUE(findRun(d, QStringLiteral("underlined"))->format.underline);
        const rtf::Run* red = findRun(d, QStringLiteral("red text"));
        ASSERT_TRUE(red);
        EXPECT_EQ(red->format.colour, (Colour{255, 0, 0}));
        const rtf::Run* mono = findRun(d, QStringLiteral("Courier New at 18"));
        ASSERT_TRUE(mono);
        EXPECT_EQ(mono->format.font, "Courier New");
        EXPECT_EQ(mono->format.halfPoints, 36);
        bool centred = false, right = false;
        for (const Paragraph& p : d.paragraphs) {
            centred = centred || (p.alignment == Alignment::Center &&
                                  p.text().contains(QStringLiteral("centred")));
            right = right ||
                    (p.alignment == Alignment::Right && p.text().contains(QStringLiteral("right")));
        }
        EXPECT_TRUE(centred);
        EXPECT_TRUE(right);
    }
}

// pandoc's table and footnotes (pandoc -f markdown -t rtf -s): a row is one line, cells apart by
// tabs; the notes come after the text, each under the marker left where it stood, in their own
// formatting; the writer's round trip keeps it all.
TEST(RichRtf, ReadsOtherProgramsTablesAndFootnotes) {
    const Document d = read(fixture("pandoc-table-notes.rtf"));
    EXPECT_EQ(d.plainText().toStdString(),
              "Text before the table, with a note.[1]\n"
              "Name\tSize\tKind\t\n"
              "alpha\t12\tfile\t\n"
              "beta\t7\tfolder\t\n"
              "\n"
              "After the table, a second note.[2]\n"
              "\n"
              "[1] The first footnote.\n"
              "[2] The second footnote, with italic words.\n"
              "And a second paragraph in it.");
    ASSERT_TRUE(findRun(d, QStringLiteral("italic")));
    EXPECT_TRUE(findRun(d, QStringLiteral("italic"))->format.italic);
    ASSERT_TRUE(findRun(d, QStringLiteral("words.")));
    EXPECT_FALSE(findRun(d, QStringLiteral("words."))->format.italic);
    EXPECT_EQ(read(write(d)), d);

    // A note keeps its paragraphs' alignment and its runs' formats; the marker has the text's.
    const Document word =
        read("{\\rtf1{\\fonttbl{\\f0 Times;}}\\qc centred{\\b{\\footnote\\pard\\qr{\\i slanted} "
             "note}}\\par}");
    EXPECT_EQ(word.plainText().toStdString(), "centred[1]\n\n[1] slanted note");
    ASSERT_EQ(word.paragraphs.size(), 3u);
    EXPECT_EQ(word.paragraphs[0].alignment, Alignment::Center);
    EXPECT_EQ(word.paragraphs[2].alignment, Alignment::Right);
    ASSERT_TRUE(findRun(word, QStringLiteral("[1]")));
    EXPECT_TRUE(findRun(word, QStringLiteral("[1]"))->format.bold);
    ASSERT_TRUE(findRun(word, QStringLiteral("slanted")));
    EXPECT_TRUE(findRun(word, QStringLiteral("slanted"))->format.italic);
    EXPECT_EQ(read(write(word)), word);
}

TEST(RichRtf, HostileDocumentsEndWithoutHarm) {
    const QByteArray cases[] = {
        QByteArray(100000, '{'),
        QByteArray(100000, '}'),
        "{\\rtf1 \\fs99999999999999 big \\fs-5 small \\f99999999999 \\cf-3 \\cb99999999999 x",
        "{\\rtf1{\\fonttbl{\\f0 A",
        "{\\rtf1{\\colortbl;\\red999\\green-1\\blue99999999999;}\\cf1 c}",
        "{\\rtf1 \\bin99999999999 abc",
        "{\\rtf1 \\bin-5 abc}",
        "{\\rtf1 \\'",
        "{\\rtf1 \\u",
        "{\\rtf1\\uc99999 \\u65 abc}",
    };
    for (const QByteArray& doc : cases) {
        const Document d = read(doc);
        ASSERT_FALSE(d.paragraphs.empty());
        (void)write(d);
    }
    const Document big = read(cases[2]);
    ASSERT_FALSE(big.paragraphs[0].runs.empty());
    EXPECT_EQ(big.paragraphs[0].runs[0].format.halfPoints, kMaxHalfPoints);
    EXPECT_EQ(big.paragraphs[0].runs[1].format.halfPoints, kMinHalfPoints);
    EXPECT_EQ(read(cases[4]).paragraphs[0].runs[0].format.colour, (Colour{255, 0, 255}));
}

} // namespace
