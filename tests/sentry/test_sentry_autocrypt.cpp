// Automatic encryption at log-out and decryption at log-in, end to end on real files with the
// agent's dialogs scripted.
#include "sentry_fixture.h"

#include "dialogs/auto_dialogs.h"
#include "preferences/domain_store.h"
#include "sentry/agent_views.h"
#include "sentry/auto_crypt.h"
#include "sentry/task_context.h"

namespace {

class AutoCryptTest : public SentryTest {
  protected:
    void SetUp() override {
        SentryTest::SetUp();
        progress = SentryProgress::sentryProgress();
        agentViews = std::make_unique<AgentViews>(&views, &views, *progress);
        ViewFactory::install(agentViews.get());
        encryptDialog = AutoEncryptDialog::autoEncryptDialog();
        decryptDialog = AutoDecryptDialog::autoDecryptDialog();
        overwriteDecrypt = AutoOverwriteDialog::autoOverwriteDecryptDialog();
        dialogs = {encryptDialog.get(), decryptDialog.get(), nullptr, overwriteDecrypt.get()};
        context = std::make_unique<TaskContext>(*progress);
    }
    void TearDown() override {
        ViewFactory::install(&views);
        SentryTest::TearDown();
    }
    void list(const QStringList& rels) {
        QVariantList paths;
        for (const QString& rel : rels)
            paths << at(rel);
        prefs().setArray(paths, QStringLiteral("acFiles"));
    }
    int32_t encrypt(const QByteArray& pass = "pw") {
        views.passphrase(pass, pass);
        return autoEncrypt(*context, dialogs);
    }
    int32_t decrypt(const QByteArray& pass = "pw") {
        views.passphrase(pass);
        return autoDecrypt(*context, dialogs);
    }
    QStringList archives() const {
        return QDir(home()).entryList({"arc_*.vxa"}, QDir::Files, QDir::Name);
    }
    QStringList alertTexts() const {
        QStringList texts;
        for (const auto& a : sentryViews.alerts)
            texts << a.title + ": " + a.text;
        return texts;
    }

    ScriptedSentryViews sentryViews;
    std::unique_ptr<SentryProgress> progress;
    std::unique_ptr<AgentViews> agentViews;
    std::unique_ptr<AutoEncryptDialog> encryptDialog;
    std::unique_ptr<AutoDecryptDialog> decryptDialog;
    std::unique_ptr<AutoOverwriteDialog> overwriteDecrypt;
    AutoCryptDialogs dialogs;
    std::unique_ptr<TaskContext> context;
};

TEST_F(AutoCryptTest, NothingListedOnDiskAsksNothingAndMakesNothing) {
    list({"gone", "also gone"});
    EXPECT_EQ(autoEncrypt(*context, dialogs), 0);
    EXPECT_TRUE(views.events().isEmpty());
    EXPECT_TRUE(sentryViews.progress.isEmpty());
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_TRUE(pendingAutoArchive().isEmpty());
    EXPECT_FALSE(exists(logPath()));
}

TEST_F(AutoCryptTest, AFolderWithTwoFilesGoesAwayAndComesBackAtItsFullPaths) {
    write("docs/a.txt", "first");
    write("docs/sub/b\\c.txt", "second, with a backslash in its name");
    list({"docs"});
    EXPECT_EQ(encrypt(), 0);
    ASSERT_EQ(archives().size(), 1);
    const QString archive = at(archives().first());
    EXPECT_EQ(pendingAutoArchive(), QFile::encodeName(archive));
    EXPECT_FALSE(exists(at("docs")));
    EXPECT_TRUE(sentryViews.progress.contains("text:Encrypting..."));
    // No name index file is left in the home folder.
    EXPECT_EQ(QDir(home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{archives().first()});

    EXPECT_EQ(decrypt(), 0);
    EXPECT_EQ(read(at("docs/a.txt")), "first");
    EXPECT_EQ(read(at("docs/sub/b\\c.txt")), "second, with a backslash in its name");
    EXPECT_FALSE(exists(archive));
    EXPECT_TRUE(pendingAutoArchive().isEmpty());
    EXPECT_TRUE(sentryViews.progress.contains("text:Decrypting..."));
    EXPECT_TRUE(sentryViews.alerts.empty()) << alertTexts().join('\n').toStdString();
    // Both are in the log.
    const QStringList lines = logLines();
    const qsizetype encrypted =
        lines.indexOf("Automatic encryption of 1 listed items into \"" + archive + "\":");
    const qsizetype decrypted = lines.indexOf("Automatic decryption of \"" + archive + "\":");
    ASSERT_GE(encrypted, 0) << lines.join('\n').toStdString();
    ASSERT_GT(decrypted, encrypted);
    EXPECT_EQ(lines.value(encrypted + 1), "(Successful)");
    EXPECT_EQ(lines.value(decrypted + 1), "(Successful)");
}

TEST_F(AutoCryptTest, CancelInThePassphraseDialogLeavesEverythingAsItWas) {
    write("docs/a.txt");
    list({"docs"});
    views.press(DialogAction::Cancel);
    EXPECT_EQ(autoEncrypt(*context, dialogs), 13);
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_EQ(read(at("docs/a.txt")), "data\n");
    EXPECT_TRUE(pendingAutoArchive().isEmpty());
    EXPECT_EQ(logLines().last(), "(Cancelled: the listed items stay as they are)");
}

TEST_F(AutoCryptTest, CancelWhileTheItemsAreWipedKeepsTheArchiveRecorded) {
    write("docs/a.txt");
    write("docs/b.txt");
    list({"docs"});
    sentryViews.cancelAtText = "Secure deleting:\n" + at("docs/b.txt");
    encrypt();
    ASSERT_EQ(archives().size(), 1);
    EXPECT_EQ(pendingAutoArchive(), QFile::encodeName(at(archives().first())));
    EXPECT_TRUE(exists(at("docs/a.txt")));
}

// A cancel while the archive is written leaves no archive; one at log-in keeps archive and record
// and tells the user so, whichever step it came at.
TEST_F(AutoCryptTest, CancelAtEachStepKeepsEitherTheItemsOrTheRecordedArchive) {
    enum Step { EncryptProgress, DecryptPassphrase, DecryptOverwrite, DecryptProgress };
    for (const Step step :
         {EncryptProgress, DecryptPassphrase, DecryptOverwrite, DecryptProgress}) {
        SCOPED_TRACE(int(step));
        for (const QString& name : archives())
            QFile::remove(at(name));
        DomainStore(kSentryDomain).update([](QVariantMap& values) { values.clear(); });
        sentryViews.alerts.clear();
        views.advance(2 * 1000000ull);
        write("docs/a.txt", "first");
        write("docs/b.txt", "second");
        list({"docs"});

        if (step == EncryptProgress) {
            sentryViews.cancelAtText = "Encrypting: \n" + at("docs/b.txt");
            EXPECT_EQ(encrypt(), 13);
            EXPECT_TRUE(archives().isEmpty());
            EXPECT_TRUE(pendingAutoArchive().isEmpty());
            EXPECT_EQ(read(at("docs/a.txt")), "first");
            EXPECT_EQ(read(at("docs/b.txt")), "second");
            EXPECT_TRUE(sentryViews.alerts.empty()) << alertTexts().join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(encrypt(), 0);
        const QByteArray pending = pendingAutoArchive();
        if (step == DecryptPassphrase) views.press(DialogAction::Cancel);
        if (step == DecryptOverwrite) {
            write("docs/a.txt", "made meanwhile");
            views.passphrase("pw").answerOverwrite(OverwriteAction::Cancel);
        }
        if (step == DecryptProgress) {
            sentryViews.cancelAtText = "Decrypting: \n" + at("docs/b.txt");
            views.passphrase("pw");
        }
        EXPECT_EQ(autoDecrypt(*context, dialogs), 13);
        const QStringList told = alertTexts();
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(
            told[0].startsWith("Vornex Sentry: The automatic decryption was cancelled, or"));
        EXPECT_EQ(pendingAutoArchive(), pending);
        EXPECT_TRUE(exists(QFile::decodeName(pending)));
        QDir(at("docs")).removeRecursively();
    }
}

TEST_F(AutoCryptTest, AWrongPassphraseAtLogInKeepsArchiveAndRecordAndSaysSo) {
    write("docs/a.txt");
    list({"docs"});
    encrypt();
    const QByteArray pending = pendingAutoArchive();
    EXPECT_NE(decrypt("wrong"), 0);
    const QStringList told = alertTexts();
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith("Wrong passphrase")) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith("Vornex Sentry: The automatic decryption was cancelled, or "
                                   "Vornex Sentry could not decrypt your archive. It tries again "
                                   "the next time you log in."));
    EXPECT_TRUE(told[1].endsWith("\"" + QFile::decodeName(pending) + "\""));
    EXPECT_EQ(sentryViews.alerts[1].seconds, AgentViews::kAlertSeconds);
    EXPECT_EQ(pendingAutoArchive(), pending);
    EXPECT_TRUE(exists(QFile::decodeName(pending)));
    EXPECT_FALSE(exists(at("docs/a.txt")));

    // The next log-in tries again.
    EXPECT_EQ(decrypt(), 0);
    EXPECT_EQ(read(at("docs/a.txt")), "data\n");
}

TEST_F(AutoCryptTest, AnItemThatCameBackMeanwhileIsOverwrittenAsTheSettingSays) {
    write("docs/a.txt", "encrypted");
    list({"docs"});
    encrypt();
    write("docs/a.txt", "made meanwhile");
    // Without the setting the question comes.
    views.passphrase("pw").answerOverwrite(OverwriteAction::Yes);
    EXPECT_EQ(autoDecrypt(*context, dialogs), 0);
    EXPECT_EQ(read(at("docs/a.txt")), "encrypted");
    EXPECT_EQ(eventsStartingWith("overwrite ").size(), 1);

    views.advance(2 * 1000000ull);
    encrypt();
    write("docs/a.txt", "made meanwhile");
    prefs().setBool(true, QStringLiteral("eOverwrite"));
    EXPECT_EQ(decrypt(), 0);
    EXPECT_EQ(read(at("docs/a.txt")), "encrypted");
    EXPECT_EQ(eventsStartingWith("overwrite ").size(), 1);
}

TEST_F(AutoCryptTest, ASecondLogOutKeepsTheOlderArchiveAndRecordsTheNewer) {
    write("docs/a.txt");
    list({"docs"});
    encrypt();
    const QByteArray older = pendingAutoArchive();
    views.advance(5 * 1000000ull);
    write("docs/a.txt", "again");
    encrypt("other");
    ASSERT_EQ(archives().size(), 2);
    EXPECT_NE(pendingAutoArchive(), older);
    EXPECT_TRUE(logLines().contains("An older automatic archive is still waiting to be "
                                    "decrypted: \"" +
                                    QFile::decodeName(older) + "\""))
        << logLines().join('\n').toStdString();
}

} // namespace
