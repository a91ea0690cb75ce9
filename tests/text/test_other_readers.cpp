// What other programs make of the RTF Vornex Text writes: pandoc, unrtf and LibreOffice (each
// where installed) turn a document into HTML, which must hold its text and formatting.
#include <gtest/gtest.h>

#include "text/rtf.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

rtf::Document sample() {
    rtf::CharFormat plain, bold, italic, under, red, mono;
    plain.font = bold.font = italic.font = under.font = red.font = "Helvetica";
    bold.bold = true;
    italic.italic = true;
    under.underline = true;
    red.colour = rtf::Colour{200, 10, 0};
    red.halfPoints = 36;
    mono.font = "CourierNewPSMT";
    mono.fixedPitch = true;
    rtf::Document d;
    d.paragraphs.resize(3);
    d.paragraphs[0].runs = {
        {"plain ", plain}, {"bold words", bold}, {" italic words", italic}, {" underlined", under}};
    d.paragraphs[1].alignment = rtf::Alignment::Center;
    d.paragraphs[1].runs = {{QString::fromUtf8("centred red Grüße € {x} \\ end"), red}};
    d.paragraphs[2].alignment = rtf::Alignment::Right;
    d.paragraphs[2].runs = {{"mono right", mono}};
    return d;
}

class OtherReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rtf::write(sample()));
    }
    QString path() const { return m_dir.path() + "/ours.rtf"; }
    // Runs a reader; its standard output, or a skip when it is not installed.
    std::optional<QString> run(const QString& program, const QStringList& args) {
        if (QStandardPaths::findExecutable(program).isEmpty()) return std::nullopt;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.path()); // LibreOffice's profile
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(180000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QTemporaryDir m_dir;
};

TEST_F(OtherReaders, Pandoc) {
    const std::optional<QString> html = run("pandoc", {"-f", "rtf", "-t", "html", path()});
    if (!html) GTEST_SKIP() << "pandoc is not installed";
    // pandoc's reader knows no alignment, colours or sizes.
    EXPECT_TRUE(html->contains("<strong>bold words</strong>")) << html->toStdString();
    EXPECT_TRUE(html->contains("<em> italic words</em>"));
    EXPECT_TRUE(html->contains("underlined</u>"));
    EXPECT_TRUE(html->contains(QString::fromUtf8("centred red Grüße € {x} \\ end")));
    EXPECT_TRUE(html->contains("<code>mono right</code>")) << "a fixed-pitch font is code";
}

TEST_F(OtherReaders, Unrtf) {
    const std::optional<QString> html = run("unrtf", {"--html", path()});
    if (!html) GTEST_SKIP() << "unrtf is not installed";
    EXPECT_TRUE(html->contains("<b>bold words</b>")) << html->toStdString();
    EXPECT_TRUE(html->contains("<i> italic words</i>"));
    EXPECT_TRUE(html->contains("<u> underlined</u>"));
    EXPECT_TRUE(html->contains("<center>"));
    EXPECT_TRUE(html->contains("<font color=\"#c80a00\">centred red Gr&uuml;&szlig;e &euro; {x} "
                               "\\ end"));
    EXPECT_TRUE(html->contains("<div align=\"right\">"));
    EXPECT_TRUE(html->contains("<font face=\"CourierNewPSMT\">"));
}

TEST_F(OtherReaders, LibreOffice) {
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed (VORNEX_WITH_LIBREOFFICE=1 "
                        "scripts/install-deps.sh)";
    ASSERT_TRUE(
        run("soffice", {"--headless", "--convert-to", "html", "--outdir", m_dir.path(), path()}));
    QFile f(m_dir.path() + "/ours.html");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Its HTML breaks lines anywhere: compare with the breaks taken out.
    QString html = QString::fromUtf8(f.readAll());
    html.replace('\n', ' ');
    EXPECT_TRUE(html.contains("<b>bold words</b>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<i> italic words</i>"));
    EXPECT_TRUE(html.contains("<u> underlined</u>"));
    EXPECT_TRUE(html.contains("<p align=\"center\""));
    EXPECT_TRUE(html.contains("<p align=\"right\""));
    EXPECT_TRUE(html.contains("color=\"#c80a00\""));
    EXPECT_TRUE(html.contains("font-size: 18pt"));
    EXPECT_TRUE(html.contains(QString::fromUtf8("centred red Grüße € {x} \\ end")));
    EXPECT_TRUE(html.contains("CourierNewPSMT"));
}

} // namespace
