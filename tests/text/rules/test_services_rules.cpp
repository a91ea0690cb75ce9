// The three services: what each takes from the caller, what it hands back, and the error texts.
#include "editor/text_services.h"
#include "rules/scripted_editor.h"
#include "text/armour.h"

#include <QTemporaryDir>

using namespace vxtext;
using namespace servicetexts;

namespace {

const QByteArray kPass = "service pass";

class ServicesTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        prefs().setInt(1, "sdOverwriteHD");
        prefs().setInt(1, "eAlgorithm");
    }
    void TearDown() override {
        qputenv("TMPDIR", m_savedTmp);
        DialogTest::TearDown();
    }
    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
};

TEST_F(ServicesTest, EncryptTakesRtfFirstAndDecryptGivesBothForms) {
    const QByteArray rtf = rtf::fromPlainText("rich one");
    ServiceInput input;
    input.rtf = rtf;
    input.plain = "plain one";
    views.passphrase(kPass);
    const ServiceResult encrypted = encryptService(input);
    ASSERT_TRUE(encrypted.ok);
    EXPECT_TRUE(encrypted.plain.startsWith(armour::kBeginLine));

    ServiceInput back;
    back.plain = "some mail text\n" + encrypted.plain + "\n-- \nsignature";
    views.passphrase(kPass);
    const ServiceResult decrypted = decryptService(back);
    ASSERT_TRUE(decrypted.ok);
    EXPECT_EQ(decrypted.rtf, rtf) << "the RTF source, unchanged";
    EXPECT_EQ(decrypted.plain, "rich one");

    // Plain text alone is encrypted as it is, and comes back as plain text and as RTF.
    ServiceInput plain;
    plain.plain = QString::fromUtf8("just text ü");
    views.passphrase(kPass);
    const ServiceResult e2 = encryptService(plain);
    ASSERT_TRUE(e2.ok);
    ServiceInput b2;
    b2.plain = e2.plain;
    views.passphrase(kPass);
    const ServiceResult d2 = decryptService(b2);
    ASSERT_TRUE(d2.ok);
    EXPECT_EQ(d2.plain, QString::fromUtf8("just text ü"));
    EXPECT_EQ(rtf::toPlainText(d2.rtf), QString::fromUtf8("just text ü"));
}

TEST_F(ServicesTest, FailuresGiveTheErrorTexts) {
    // Nothing acceptable on the pasteboard.
    EXPECT_EQ(encryptService({}).error, kEncryptError);
    EXPECT_EQ(decryptService({}).error, kDecryptError);
    ServiceInput empty;
    empty.plain = "";
    EXPECT_EQ(encryptService(empty).error, kEncryptError);
    EXPECT_EQ(openSelection(empty, [](const QString&, bool) { FAIL(); }).error, kOpenError);
    // The passphrase dialog cancelled.
    ServiceInput input;
    input.plain = "x";
    views.press(DialogAction::Cancel);
    const ServiceResult cancelled = encryptService(input);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error, kEncryptError);
    // No block: the question whether to go on, answered No.
    views.answerAlert(0);
    EXPECT_EQ(decryptService(input).error, kDecryptError);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].buttons, (QStringList{"Yes", "No"}));
}

TEST_F(ServicesTest, OpenSelectionPrefersRtf) {
    QString opened;
    bool wasRtf = false;
    auto open = [&](const QString& text, bool rtf) {
        opened = text;
        wasRtf = rtf;
    };
    ServiceInput plain;
    plain.plain = "unformatted";
    EXPECT_TRUE(openSelection(plain, open).ok);
    EXPECT_EQ(opened, "unformatted");
    EXPECT_FALSE(wasRtf);
    ServiceInput both = plain;
    both.rtf = "{\\rtf1 {\\b formatted}}";
    EXPECT_TRUE(openSelection(both, open).ok);
    EXPECT_EQ(opened, "{\\rtf1 {\\b formatted}}");
    EXPECT_TRUE(wasRtf);
}

} // namespace
