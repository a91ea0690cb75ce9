// The document's rules through a scripted window and the scripted dialogs: encrypt and decrypt
// as single named replacements of the whole text, the notice, the alignment pop-up following the
// selection, texts handed over by a service, the toolbar's configuration.
#include "editor/text_document.h"
#include "rules/scripted_editor.h"
#include "text/armour.h"

#include <QDir>
#include <QTemporaryDir>

using namespace vxtext;

namespace {

const QByteArray kPass = "correct horse";

rtf::Document sampleDocument() {
    rtf::CharFormat bold;
    bold.font = "Helvetica";
    bold.bold = true;
    bold.colour = rtf::Colour{200, 0, 0};
    rtf::Document d;
    d.paragraphs.clear();
    rtf::Paragraph p1;
    p1.alignment = rtf::Alignment::Center;
    p1.runs = {{"Meet at noon", bold}};
    rtf::Paragraph p2;
    p2.alignment = rtf::Alignment::Right;
    p2.runs = {{QString::fromUtf8("Grüße 😀"), rtf::CharFormat()}};
    d.paragraphs = {p1, p2};
    return d;
}

class DocumentRulesTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        prefs().setInt(1, "sdOverwriteHD");
        prefs().setInt(7, "eAlgorithm");
    }
    void TearDown() override {
        EXPECT_TRUE(
            QDir(m_tmp.path())
                .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            << "temporary files left behind";
        qputenv("TMPDIR", m_savedTmp);
        DialogTest::TearDown();
    }
    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
};

TEST_F(DocumentRulesTest, EncryptAndDecryptReplaceTheWholeTextInOneNamedStep) {
    const QByteArray original = rtf::write(sampleDocument());
    ScriptedDocument view(original);
    MyDocument doc(view);

    views.passphrase(kPass);
    ASSERT_TRUE(doc.encryptText());
    EXPECT_EQ(view.replacements, QStringList{"Encrypting"});
    const rtf::Document encrypted = view.document();
    const QString text = encrypted.plainText();
    EXPECT_TRUE(text.startsWith(encryptionNotice() + armour::kBeginLine)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("software at https://www.vornexsoft.com/")));
    EXPECT_TRUE(text.contains(armour::kBeginLine));
    EXPECT_TRUE(text.endsWith(armour::kEndLine));
    EXPECT_FALSE(text.contains("Meet at noon"));
    // Notice and block: the monospace font at the default size and colour, aligned left.
    for (const rtf::Paragraph& p : encrypted.paragraphs) {
        EXPECT_EQ(p.alignment, rtf::Alignment::Left);
        for (const rtf::Run& r : p.runs) {
            EXPECT_EQ(r.format.font, kBlockFont);
            EXPECT_TRUE(r.format.fixedPitch);
            EXPECT_EQ(r.format.halfPoints, rtf::kDefaultHalfPoints);
            EXPECT_FALSE(r.format.colour || r.format.bold);
        }
    }

    // Decrypting reads past the notice and gives back the text with its formatting.
    views.passphrase(kPass);
    ASSERT_TRUE(doc.decryptText());
    EXPECT_EQ(view.replacements, (QStringList{"Encrypting", "Decrypting"}));
    EXPECT_EQ(view.rtfData(), original);

    // Undo goes back step by step.
    EXPECT_EQ(view.undo(), "Decrypting");
    EXPECT_EQ(view.document().plainText(), text);
    EXPECT_EQ(view.undo(), "Encrypting");
    EXPECT_EQ(view.rtfData(), original);
    EXPECT_TRUE(views.alerts().empty());
}

TEST_F(DocumentRulesTest, EndingsWithoutABlockLeaveTheTextAlone) {
    const QByteArray original = rtf::write(sampleDocument());
    ScriptedDocument view(original);
    MyDocument doc(view);
    // The passphrase dialog cancelled.
    views.press(DialogAction::Cancel);
    EXPECT_FALSE(doc.encryptText());
    // Decrypting a text without a block: the question, answered No.
    views.answerAlert(0);
    EXPECT_FALSE(doc.decryptText());
    EXPECT_TRUE(view.replacements.isEmpty());
    EXPECT_EQ(view.rtfData(), original);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title,
              "One, either, or both Vornex Text encryption tags could not be found.");
}

TEST_F(DocumentRulesTest, ACipherThatCannotEncryptIsSaidBeforeAnyPassphrase) {
    // Identifiers that cannot encrypt: read-only, unknown. No passphrase step is scripted: a
    // passphrase dialog shown would be a problem of the script.
    std::size_t shown = 0;
    for (int algorithm : {3, 999}) {
        prefs().setInt(algorithm, "eAlgorithm");
        const QByteArray original = rtf::write(sampleDocument());
        ScriptedDocument view(original);
        MyDocument doc(view);
        EXPECT_FALSE(doc.encryptText()) << algorithm;
        EXPECT_EQ(view.rtfData(), original);
        ASSERT_EQ(views.alerts().size(), ++shown) << algorithm;
        EXPECT_EQ(views.alerts().back().text,
                  QString::fromUtf8(GetErrorText(kVxErrUnsupportedAlgorithm)));
        EXPECT_TRUE(views.problems().isEmpty()) << views.problems().join('\n').toStdString();
    }
}

TEST_F(DocumentRulesTest, AnEmptyDocumentStillGivesNoticeAndBlock) {
    ScriptedDocument view;
    MyDocument doc(view);
    views.passphrase(kPass);
    ASSERT_TRUE(doc.encryptText());
    EXPECT_TRUE(view.plainText().contains(armour::kBeginLine));
    views.passphrase(kPass);
    ASSERT_TRUE(doc.decryptText());
    EXPECT_EQ(view.plainText(), QString());
}

TEST_F(DocumentRulesTest, ServicesAndFilesHandTextOver) {
    ScriptedDocument view;
    MyDocument doc(view);
    doc.insertText("plain {text}\nsecond", false);
    const rtf::Document plain = view.document();
    EXPECT_EQ(plain.plainText(), "plain {text}\nsecond");
    EXPECT_FALSE(plain.paragraphs[0].runs[0].format.bold);
    doc.insertText(QString::fromLatin1(rtf::write(sampleDocument())), true);
    EXPECT_EQ(view.rtfData(), rtf::write(sampleDocument()));

    EXPECT_EQ(MyDocument::rtfOfFileData("{\\rtf1 x}"), "{\\rtf1 x}");
    EXPECT_EQ(
        rtf::read(MyDocument::rtfOfFileData(QString::fromUtf8("a\r\nü").toUtf8())).plainText(),
        QString::fromUtf8("a\nü"));
}

TEST(AlignmentTracking, ThePopUpFollowsTheSelection) {
    rtf::Document d = sampleDocument(); // "Meet at noon" centred, "Grüße 😀" right
    ScriptedDocument view(rtf::write(d));
    MyDocument doc(view);
    const qsizetype length = view.textLength();
    struct Case {
        Range selection;
        QList<qsizetype> asked; // the character whose paragraph is read; none: nothing happens
        QList<int> items;
    };
    const Case cases[] = {
        {{0, 0}, {}, {}},                 // the caret at the very start: nothing
        {{0, 4}, {0}, {2}},               // a selection in the centred paragraph
        {{3, 0}, {3}, {2}},               // a caret inside it
        {{length, 0}, {length - 1}, {1}}, // the caret at the end: the last character
        {{14, 2}, {14}, {1}},             // a selection in the right-aligned paragraph
    };
    for (const Case& c : cases) {
        view.selection = c.selection;
        view.asked.clear();
        view.alignmentItems.clear();
        doc.textViewDidChangeSelection();
        EXPECT_EQ(view.asked, c.asked);
        EXPECT_EQ(view.alignmentItems, c.items);
    }
}

class ToolbarTest : public ConfigHomeTest {};

TEST_F(ToolbarTest, DefaultSetAndTheUsersArrangement) {
    using namespace toolbar;
    EXPECT_EQ(configuration(),
              (QStringList{kShowFonts, kTextAlignment, kShowColors, kSeparator, kEncryptText,
                           kDecryptText, kSendMail, kSeparator, kPrint}));
    EXPECT_EQ(item(kEncryptText).toolTip, "Encrypt your text");
    EXPECT_EQ(item(kTextAlignment).toolTip, "Change your text alignment");
    EXPECT_EQ(item(kPrint).toolTip, "Print your document");
    EXPECT_EQ(item(kSendMail).label, "Send e-mail");

    saveConfiguration({kEncryptText, kSpace, "Unknown", kEncryptText, kSpace, kDecryptText});
    EXPECT_EQ(configuration(), (QStringList{kEncryptText, kSpace, kSpace, kDecryptText}));
    saveConfiguration({});
    EXPECT_EQ(configuration(), QStringList()) << "an empty toolbar is the user's choice too";
}

} // namespace
