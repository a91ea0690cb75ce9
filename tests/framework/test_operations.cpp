// The encrypt, decrypt and delete operations on real folders, driven through scripted views.
#include "support/dialog_fixture.h"

#include "operations/decrypt.h"
#include "operations/delete.h"
#include "operations/encrypt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

class OperationsTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        prefs().setInt(kVxBlowfish, QStringLiteral("eAlgorithm"));
    }
    QString path(const QString& rel) const { return root + '/' + rel; }
    void write(const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& rel) const {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString& rel) const {
        return QFileInfo(path(rel)).exists() || QFileInfo(path(rel)).isSymLink();
    }
    QStringList alertTitles() const {
        QStringList t;
        for (const auto& a : views.alerts())
            t << a.title;
        return t;
    }
    // Encrypts the items with passphrase "pw"; then adds the answers to later questions.
    OperationOutcome encrypt(const QStringList& rels, const EncryptOptions& o = EncryptOptions(),
                             const std::function<void()>& then = {}) {
        QStringList paths;
        for (const QString& r : rels)
            paths << path(r);
        views.passphrase("pw");
        if (then) then();
        return encryptFiles(paths, o);
    }
    OperationOutcome decrypt(const QString& rel, const QByteArray& pass, const QString& into) {
        views.passphrase(pass);
        DecryptOptions o;
        o.destination = path(into);
        o.allItems = true;
        QDir().mkpath(o.destination);
        return decryptFile(path(rel), o);
    }

    QTemporaryDir tmp;
    QString root;
};

TEST_F(OperationsTest, FolderAndItsFileDroppedTogetherRoundTripWithBackslashName) {
    write("Docs/a.txt", "alpha");
    write("Docs/sub/b.txt", QByteArray(300000, 'b'));
    write("Docs/x\\y", "backslash");
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        EncryptOptions o;
        o.compress = compress;
        const OperationOutcome out = encrypt({"Docs/a.txt", "Docs"}, o);
        EXPECT_TRUE(out.succeeded());
        EXPECT_EQ(out.archivePath, path("Docs.vxa"));
        // The index file lived in the common folder only while the archive was written.
        EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{"Docs.vxa"});

        const QString into = compress ? "out1" : "out0";
        EXPECT_TRUE(decrypt("Docs.vxa", "pw", into).succeeded());
        EXPECT_EQ(read(into + "/Docs/a.txt"), "alpha");
        EXPECT_EQ(read(into + "/Docs/sub/b.txt"), QByteArray(300000, 'b'));
        EXPECT_EQ(read(into + "/Docs/x\\y"), "backslash");
        EXPECT_EQ(QDir(path(into)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Docs"});
        EXPECT_TRUE(views.alerts().empty());
        QFile::remove(path("Docs.vxa"));
    }
}

TEST_F(OperationsTest, ArchiveIsNamedAfterTheFirstItemNotHidden) {
    write(".hidden/inner.txt", "x");
    EXPECT_EQ(encrypt({".hidden"}).archivePath, path("inner.txt.vxa"));
    EXPECT_TRUE(exists("inner.txt.vxa"));

    write(".only", "x");
    const OperationOutcome out = encrypt({".only"});
    EXPECT_EQ(out.status, OperationStatus::Failed);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, "Failed creating archive.");
}

TEST_F(OperationsTest, ExistingArchiveAsksBeforeOverwriting) {
    write("a.txt", "new");
    write("a.txt.vxa", "old archive");
    const OperationOutcome cancelled =
        encrypt({"a.txt"}, {}, [&] { views.answerOverwrite(OverwriteAction::Cancel); });
    EXPECT_EQ(cancelled.status, OperationStatus::Cancelled);
    EXPECT_TRUE(views.alerts().empty());
    EXPECT_EQ(read("a.txt.vxa"), "old archive");

    EXPECT_TRUE(
        encrypt({"a.txt"}, {}, [&] { views.answerOverwrite(OverwriteAction::Yes); }).succeeded());
    EXPECT_NE(read("a.txt.vxa"), "old archive");

    // The flag of one call answers the question without asking.
    EncryptOptions o;
    o.overwrite = true;
    EXPECT_TRUE(encrypt({"a.txt"}, o).succeeded());
}

// Runs body with file-system access checks of an ordinary user, so that a mode-000 file cannot
// be read even when the tests run as root.
template <class Body> void asOrdinaryUser(const QString& dir, Body body) {
    if (geteuid() == 0) {
        ::chmod(QFile::encodeName(dir).constData(), 0777);
        setfsuid(65534);
        body();
        setfsuid(0);
    } else {
        body();
    }
}

TEST_F(OperationsTest, UnreadableFileSkipSkipAllAndAbort) {
    write("d/a.txt", "a");
    write("d/b.txt", "b");
    write("d/c.txt", "c");
    for (const char* f : {"d", "d/a.txt", "d/c.txt"})
        ::chmod(QFile::encodeName(path(f)).constData(), f[1] ? 0644 : 0777);
    ::chmod(QFile::encodeName(path("d/a.txt")).constData(), 0);
    ::chmod(QFile::encodeName(path("d/c.txt")).constData(), 0);
    EncryptOptions o;
    o.algorithm = kVxBlowfish;
    o.deleteAfter = true;
    o.overwrite = true;

    struct Case {
        int answer;
        OperationStatus status;
        int skipped;
        int questions;
    };
    for (const Case& c :
         {Case{1, OperationStatus::Done, 2, 2}, Case{-1, OperationStatus::Done, 2, 1},
          Case{0, OperationStatus::Failed, 1, 1}}) {
        SCOPED_TRACE(c.answer);
        OperationOutcome out;
        asOrdinaryUser(root, [&] {
            out = encrypt({"d"}, o, [&] {
                views.answerAlert(c.answer);
                if (c.answer == 1) views.answerAlert(1);
                if (c.answer == 0) views.answerAlert(1); // delete the aborted archive
            });
        });
        EXPECT_EQ(out.status, c.status);
        int asked = 0;
        for (const auto& a : views.alerts()) {
            if (a.title != "You have no sufficient priveleges") continue;
            ++asked;
            EXPECT_EQ(a.buttons, (QStringList{"Skip", "Abort", "Skip All"}));
            if (asked == 1) {
                EXPECT_EQ(a.text, "File \"" + path("d/a.txt") +
                                      "\" cannot be readen.\nYou can skip this file and continue "
                                      "encryption process.");
            }
        }
        EXPECT_EQ(asked, c.questions);
        // Nothing is deleted after a skip, and no error alert follows an Abort.
        EXPECT_TRUE(exists("d/b.txt"));
        EXPECT_FALSE(alertTitles().contains("Error adding file to archive"));
        if (c.answer == 0) {
            EXPECT_EQ(alertTitles().last(), "Encryption has been aborted");
            EXPECT_EQ(views.alerts().back().text,
                      "Encrypted archive \"" + path("d.vxa") +
                          "\" can be corrupted.\nDo you want to delete it?");
            EXPECT_FALSE(exists("d.vxa"));
        } else {
            EXPECT_EQ(out.skipped, 2);
        }
        const_cast<std::vector<ScriptedViewFactory::AlertRecord>&>(views.alerts()).clear();
    }
}

TEST_F(OperationsTest, CancelFromTheProgressWindowMidFile) {
    write("big.bin", QByteArray(3000000, 'z'));
    views.cancelProgressAtPoll(3);
    const OperationOutcome out =
        encrypt({"big.bin"}, {}, [&] { views.answerAlert(0); }); // keep the partial archive
    EXPECT_EQ(out.status, OperationStatus::Cancelled);
    EXPECT_EQ(out.code, 13);
    EXPECT_EQ(alertTitles(), QStringList{"Encryption has been aborted"});
    EXPECT_TRUE(exists("big.bin.vxa"));
    EXPECT_TRUE(exists("big.bin"));
}

TEST_F(OperationsTest, DecryptFailuresBadPasswordAndEmptyArchive) {
    write("f.txt", "x");
    ASSERT_TRUE(encrypt({"f.txt"}).succeeded());
    const OperationOutcome bad = decrypt("f.txt.vxa", "wrong", "o");
    EXPECT_EQ(bad.status, OperationStatus::Failed);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, "Bad password");
    EXPECT_FALSE(views.alerts()[0].text.isEmpty());
    EXPECT_FALSE(exists("o/f.txt"));

    // An empty folder without folder entries makes an archive with no member.
    QDir().mkpath(path("empty/e"));
    prefs().setBool(false, QStringLiteral("eStoreFolder"));
    ASSERT_TRUE(encrypt({"empty/e"}).succeeded());
    EXPECT_EQ(decrypt("empty/e.vxa", "pw", "o").status, OperationStatus::Failed);
    EXPECT_EQ(views.alerts().back().title,
              "Encrypted archive is empty, possibly the file has been corrupted.");
    EXPECT_EQ(views.alerts().back().text,
              "If you have downloaded this file, you should try downloading it again.");
}

TEST_F(OperationsTest, MemberListExtractsTheSelectedSubsetWithActualNames) {
    write("m/one", "1");
    write("m/t\\wo", "2");
    write("m/three", "3");
    ASSERT_TRUE(encrypt({"m"}).succeeded());
    views.passphrase("pw");
    views.selectRows({1});
    views.pressList(ListAction::Ok);
    DecryptOptions o;
    o.destination = path("x");
    o.allItems = false;
    QDir().mkpath(o.destination);
    EXPECT_TRUE(decryptFile(path("m.vxa"), o).succeeded());
    EXPECT_TRUE(eventsStartingWith("list ").join("").contains("m/t\\wo"));
    EXPECT_EQ(read("x/m/t\\wo"), "2");
    EXPECT_FALSE(exists("x/m/one"));
    EXPECT_FALSE(exists("x/m/three"));
}

TEST_F(OperationsTest, ExistingFilesAskAndYesToAllDoesNotCarryOver) {
    prefs().setBool(true, QStringLiteral("dAllItems"));
    write("p/a", "A");
    write("p/b", "B");
    ASSERT_TRUE(encrypt({"p"}).succeeded());
    write("p/a", "changed");
    write("p/b", "changed");
    // Cancel at the first question: no message, the archive stays.
    views.passphrase("pw");
    views.answerOverwrite(OverwriteAction::Cancel);
    EXPECT_EQ(decryptFile(path("p.vxa")).status, OperationStatus::Cancelled);
    EXPECT_TRUE(views.alerts().empty());
    EXPECT_EQ(read("p/a"), "changed");
    // Yes to all answers the rest of this call only; the next call asks again.
    views.passphrase("pw");
    views.answerOverwrite(OverwriteAction::YesToAll);
    EXPECT_TRUE(decryptFile(path("p.vxa")).succeeded());
    EXPECT_EQ(read("p/a"), "A");
    EXPECT_EQ(read("p/b"), "B");
    views.passphrase("pw");
    views.answerOverwrite(OverwriteAction::Cancel);
    EXPECT_EQ(decryptFile(path("p.vxa")).status, OperationStatus::Cancelled);
    EXPECT_TRUE(exists("p.vxa"));
}

TEST_F(OperationsTest, AFileWhoseNameCannotBeCarriedIsReportedNotLeftOutSilently) {
    write("d/ok.txt", "ok");
    // Bytes that are not UTF-8: the item list cannot name this file.
    const QByteArray odd = QFile::encodeName(path("d/")) + QByteArray("bad\xff.txt");
    FILE* f = std::fopen(odd.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("odd", f);
    std::fclose(f);
    views.check(CheckBox::DeleteFiles, true);
    const OperationOutcome out = encrypt({"d"}, EncryptOptions(), [&] { views.answerAlert(1); });
    EXPECT_EQ(out.status, OperationStatus::Done);
    EXPECT_EQ(out.skipped, 1);
    EXPECT_TRUE(alertTitles().contains("You have no sufficient priveleges"));
    // Skipped, so nothing was deleted.
    EXPECT_TRUE(exists("d/ok.txt"));
    EXPECT_EQ(::access(odd.constData(), F_OK), 0);
    ::unlink(odd.constData()); // the temporary folder's clean-up cannot name it either
}

TEST_F(OperationsTest, DeleteAfterEncryptRemovesLinksAsLinks) {
    write("target/keep.txt", "keep");
    write("sel/file.txt", "gone");
    ASSERT_EQ(::symlink(QFile::encodeName(path("target")).constData(),
                        QFile::encodeName(path("sel/link")).constData()),
              0);
    views.check(CheckBox::DeleteFiles, true);
    EXPECT_TRUE(encrypt({"sel"}).succeeded());
    EXPECT_TRUE(exists("sel.vxa"));
    EXPECT_FALSE(exists("sel"));
    EXPECT_EQ(read("target/keep.txt"), "keep");
    EXPECT_TRUE(views.progressLog().contains("title:Vornex Secure Delete Progress"));
}

TEST_F(OperationsTest, DeleteFilesReminderAndDeletion) {
    write("s/a", "a");
    write("s/sub/b", "b");
    views.pressReminder(ReminderAction::Cancel);
    EXPECT_EQ(deleteFiles({path("s")}).status, OperationStatus::Cancelled);
    EXPECT_TRUE(exists("s/sub/b"));

    views.tickDontRemind(true);
    views.pressReminder(ReminderAction::Ok);
    EXPECT_TRUE(deleteFiles({path("s/sub/b"), path("s")}).succeeded());
    EXPECT_FALSE(exists("s"));
    EXPECT_FALSE(prefs().getBool(QStringLiteral("sdRemindDelete"), true));

    // A named pipe is left, so its folder cannot go.
    QDir().mkpath(path("q"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("q/pipe")).constData(), 0600), 0);
    EXPECT_EQ(deleteFiles({path("q")}).status, OperationStatus::Failed);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, "Error deleting folder: ");
    EXPECT_EQ(views.alerts()[0].text, path("q"));
}

} // namespace
