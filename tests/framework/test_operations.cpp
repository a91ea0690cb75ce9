// The encrypt, decrypt and delete operations on real folders, driven through scripted views.
#include "support/dialog_fixture.h"

#include "checks/extension_array.h"

#include "operations/decrypt.h"
#include "operations/delete.h"
#include "operations/encrypt.h"
#include "operations/engine_guard.h"
#include "operations/list.h"
#include "operations/op_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "vornex/archive.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/fsuid.h>
#include <sys/stat.h>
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
    QByteArray bytes(const QString& rel) const { return QFile::encodeName(path(rel)); }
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
    // Encrypts the items with passphrase "pw"; leftOut answers the question about items that
    // cannot be stored first; then adds the answers to later questions.
    OperationOutcome encrypt(const QStringList& rels, const EncryptOptions& o = EncryptOptions(),
                             const std::function<void()>& then = {},
                             std::optional<int> leftOut = std::nullopt) {
        PathList paths;
        for (const QString& r : rels)
            paths << bytes(r);
        if (leftOut) views.answerAlert(*leftOut);
        views.passphrase("pw");
        if (then) then();
        return encryptFiles(paths, o);
    }
    OperationOutcome decrypt(const QString& rel, const QByteArray& pass, const QString& into) {
        views.passphrase(pass);
        DecryptOptions o;
        o.destination = bytes(into);
        o.allItems = true;
        return decryptFile(bytes(rel), o);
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
        EXPECT_EQ(out.archivePath, bytes("Docs.vxa"));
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

// Files of an enabled extension of the list are stored as they are; a disabled one, another
// extension and no extension are compressed.
TEST_F(OperationsTest, EnabledExtensionsOfTheListAreStoredWithoutCompression) {
    ExtensionArray list;
    list.addExtension(Extension::extensionWithName("jpg", true));
    list.addExtension(Extension::extensionWithName("txt", false));
    ASSERT_TRUE(prefs().setArray(list.dictionaries(), QStringLiteral("eExtensions")));
    const QByteArray repetitive(200000, 'a');
    struct Case {
        const char* folder;
        const char* name;
        bool stored;
    };
    for (const Case& c : {Case{"A", "photo.jpg", true}, Case{"B", "notes.txt", false},
                          Case{"C", "page.html", false}, Case{"D", "README", false}}) {
        SCOPED_TRACE(c.name);
        const QString file = QString::fromLatin1(c.folder) + '/' + QString::fromLatin1(c.name);
        write(file, repetitive);
        EncryptOptions o;
        o.compress = true;
        const OperationOutcome out = encrypt({QString::fromLatin1(c.folder)}, o);
        ASSERT_TRUE(out.succeeded());
        const qint64 size = QFileInfo(QFile::decodeName(out.archivePath)).size();
        if (c.stored)
            EXPECT_GT(size, repetitive.size());
        else
            EXPECT_LT(size, 20000);
        const QString into = QStringLiteral("out") + QString::fromLatin1(c.folder);
        ASSERT_TRUE(decrypt(QString::fromLatin1(c.folder) + ".vxa", "pw", into).succeeded());
        EXPECT_EQ(read(into + '/' + file), repetitive);
    }
}

TEST_F(OperationsTest, ArchiveIsNamedAfterTheFirstItemNotHidden) {
    write(".hidden/inner.txt", "x");
    EXPECT_EQ(encrypt({".hidden"}).archivePath, bytes("inner.txt.vxa"));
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
        const QByteArray before = read("d.vxa");
        OperationOutcome out;
        asOrdinaryUser(root, [&] {
            out = encrypt({"d"}, o, [&] {
                views.answerAlert(c.answer);
                if (c.answer == 1) views.answerAlert(1);
            });
        });
        EXPECT_EQ(out.status, c.status);
        int asked = 0;
        for (const auto& a : views.alerts()) {
            if (a.title != "You do not have sufficient privileges") continue;
            ++asked;
            EXPECT_EQ(a.buttons, (QStringList{"Skip", "Abort", "Skip All"}));
            if (asked == 1) {
                EXPECT_EQ(a.text, "File \"" + path("d/a.txt") +
                                      "\" cannot be read (Permission denied).\nYou can skip "
                                      "this file and go on encrypting the others.");
            }
        }
        EXPECT_EQ(asked, c.questions);
        // Nothing is deleted after a skip, and no error alert follows an Abort.
        EXPECT_TRUE(exists("d/b.txt"));
        EXPECT_FALSE(alertTitles().contains("Error adding file to archive"));
        if (c.answer == 0) {
            // The unfinished archive was never given its name: the one of the run before stays.
            EXPECT_EQ(alertTitles().last(), "Encryption has been aborted");
            EXPECT_EQ(views.alerts().back().text, "No archive was written at \"" + path("d.vxa") +
                                                      "\"; a file that stood there is unchanged.");
            EXPECT_EQ(read("d.vxa"), before);
        } else {
            EXPECT_EQ(out.skipped, 2);
        }
        const_cast<std::vector<ScriptedViewFactory::AlertRecord>&>(views.alerts()).clear();
    }
}

TEST_F(OperationsTest, CancelFromTheProgressWindowMidFileKeepsTheArchiveItReplaces) {
    write("big.bin", QByteArray(3000000, 'z'));
    write("big.bin.vxa", "an older archive");
    views.cancelProgressAtPoll(3);
    EncryptOptions o;
    o.overwrite = true;
    o.deleteAfter = true;
    const OperationOutcome out = encrypt({"big.bin"}, o);
    EXPECT_EQ(out.status, OperationStatus::Cancelled);
    EXPECT_EQ(out.code, 13);
    EXPECT_EQ(alertTitles(), QStringList{"Encryption has been aborted"});
    EXPECT_EQ(read("big.bin.vxa"), "an older archive");
    EXPECT_EQ(read("big.bin"), QByteArray(3000000, 'z'));
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"big.bin", "big.bin.vxa"})); // no temporary file left either
}

TEST_F(OperationsTest, DecryptFailuresBadPasswordAndEmptyArchive) {
    write("f.txt", "x");
    ASSERT_TRUE(encrypt({"f.txt"}).succeeded());
    const OperationOutcome bad = decrypt("f.txt.vxa", "wrong", "o");
    EXPECT_EQ(bad.status, OperationStatus::Failed);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, "Wrong passphrase");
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
    o.destination = bytes("x");
    o.allItems = false;
    EXPECT_TRUE(decryptFile(bytes("m.vxa"), o).succeeded());
    EXPECT_TRUE(eventsStartingWith("list ").join("").contains("m/t\\wo"));
    EXPECT_EQ(read("x/m/t\\wo"), "2");
    EXPECT_FALSE(exists("x/m/one"));
    EXPECT_FALSE(exists("x/m/three"));
}

// Everything comes out without a listing first, names from the index file applied (a folder's
// too); a choice of members lists them once.
TEST_F(OperationsTest, ExtractingEverythingListsNothingFirstAndAChoiceListsOnce) {
    write("n/plain", "p");
    write("n/under_score", "u");
    write("n/back\\slash", "b");
    write("n/dir\\name/in_side", "i");
    for (bool compress : {true, false}) { // without index, and with one
        SCOPED_TRACE(compress);
        EncryptOptions e;
        e.compress = compress;
        ASSERT_TRUE(encrypt({"n"}, e).succeeded());
        const QString into = compress ? "all1" : "all0";
        int listings = 0;
        views.passphrase("pw");
        DecryptOptions o;
        o.destination = bytes(into);
        o.allItems = true;
        o.listings = &listings;
        EXPECT_TRUE(decryptFile(bytes("n.vxa"), o).succeeded());
        EXPECT_EQ(listings, 0);
        EXPECT_EQ(read(into + "/n/plain"), "p");
        EXPECT_EQ(read(into + "/n/under_score"), "u");
        EXPECT_EQ(read(into + "/n/back\\slash"), "b");
        EXPECT_EQ(read(into + "/n/dir\\name/in_side"), "i");
        EXPECT_EQ(QDir(path(into + "/n")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"back\\slash", "dir\\name", "plain", "under_score"}));

        views.passphrase("pw");
        views.selectRows({0});
        views.pressList(ListAction::Ok);
        o.destination = bytes(into + "-chosen");
        o.allItems = false;
        EXPECT_TRUE(decryptFile(bytes("n.vxa"), o).succeeded());
        EXPECT_EQ(listings, 1);
        EXPECT_EQ(QDir(path(into + "-chosen/n")).entryList(QDir::Files).size(), 1);
        QFile::remove(path("n.vxa"));
    }
    EXPECT_TRUE(views.alerts().empty());
}

// An index file of another program may rename a member whose name holds no "_": read last in
// an archive without index, it comes too late for that member, which keeps its stored name and
// is told about; with an index it comes first and every name is applied.
TEST_F(OperationsTest, NamesAnotherProgramsIndexFileGivesTooLateAreTold) {
    write("f/keep", "k");
    write("f/index.txt", "keep\nrenamed\n");
    for (bool index : {false, true}) {
        SCOPED_TRACE(index);
        const QByteArray source = bytes("f/");
        const char pass[] = "pw";
        ASSERT_EQ(InitVornexSDK(), 0); // written here, outside an operation's engine session
        ASSERT_EQ(ArchiveWriteInit(bytes("f.vxa").constData(), pass, 2, kVxBlowfish, 1,
                                   index ? 1 : 0, 1, 1, 1, 1, 1, source.constData(),
                                   uint32_t(source.size()), 10000, 0, 1),
                  0);
        if (index) {
            ASSERT_EQ(ArchiveAddIndexFilename(bytes("f/keep").constData()), 0);
            ASSERT_EQ(ArchiveAddIndexAux(bytes("f/index.txt").constData()), 0);
        }
        ASSERT_EQ(ArchiveAddFile(bytes("f/keep").constData()), 0);
        ASSERT_EQ(ArchiveAddAux(bytes("f/index.txt").constData()), 0);
        ASSERT_EQ(ArchiveKill(), 0);
        KillVornexSDK();

        const QString into = index ? "late1" : "late0";
        const OperationOutcome out = decrypt("f.vxa", "pw", into);
        EXPECT_TRUE(out.succeeded());
        EXPECT_EQ(read(into + (index ? "/renamed" : "/keep")), "k");
        EXPECT_EQ(out.notes.join("").contains("kept their names as stored"), !index);
        QFile::remove(path("f.vxa"));
    }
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
    EXPECT_EQ(decryptFile(bytes("p.vxa")).status, OperationStatus::Cancelled);
    EXPECT_TRUE(views.alerts().empty());
    EXPECT_EQ(read("p/a"), "changed");
    // Yes to all answers the rest of this call only; the next call asks again.
    views.passphrase("pw");
    views.answerOverwrite(OverwriteAction::YesToAll);
    EXPECT_TRUE(decryptFile(bytes("p.vxa")).succeeded());
    EXPECT_EQ(read("p/a"), "A");
    EXPECT_EQ(read("p/b"), "B");
    views.passphrase("pw");
    views.answerOverwrite(OverwriteAction::Cancel);
    EXPECT_EQ(decryptFile(bytes("p.vxa")).status, OperationStatus::Cancelled);
    EXPECT_TRUE(exists("p.vxa"));
}

TEST_F(OperationsTest, NamesThatAreNotTextRoundTripByteForByte) {
    write("d/ok.txt", "ok");
    // Bytes that are not UTF-8, as on an old Latin-1 disk.
    const QByteArray odd = bytes("d/") + QByteArray("caf\xe9");
    FILE* f = std::fopen(odd.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("odd", f);
    std::fclose(f);
    views.check(CheckBox::DeleteFiles, true);
    const OperationOutcome out = encrypt({"d"});
    EXPECT_TRUE(out.succeeded());
    EXPECT_FALSE(exists("d")); // deleted after encryption, the odd name too

    ASSERT_TRUE(decrypt("d.vxa", "pw", "o").succeeded());
    FILE* in = std::fopen((bytes("o/d/") + QByteArray("caf\xe9")).constData(), "r");
    ASSERT_NE(in, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 3u);
    std::fclose(in);
    EXPECT_STREQ(text, "odd");
    EXPECT_EQ(read("o/d/ok.txt"), "ok");
}

TEST_F(OperationsTest, DeleteAfterEncryptRemovesLinksAsLinks) {
    write("target/keep.txt", "keep");
    write("sel/file.txt", "gone");
    // A link to a file is stored as the file's bytes; deleting removes the link alone.
    ASSERT_EQ(::symlink(QFile::encodeName(path("target/keep.txt")).constData(),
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
    EXPECT_EQ(deleteFiles({bytes("s")}).status, OperationStatus::Cancelled);
    EXPECT_TRUE(exists("s/sub/b"));

    views.tickDontRemind(true);
    views.pressReminder(ReminderAction::Ok);
    EXPECT_TRUE(deleteFiles({bytes("s/sub/b"), bytes("s")}).succeeded());
    EXPECT_FALSE(exists("s"));
    EXPECT_FALSE(prefs().getBool(QStringLiteral("sdRemindDelete"), true));

    // A named pipe is left, named, so its folder stays: the run is not complete.
    QDir().mkpath(path("q"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("q/pipe")).constData(), 0600), 0);
    const OperationOutcome kept = deleteFiles({bytes("q")});
    EXPECT_EQ(kept.status, OperationStatus::Done);
    EXPECT_FALSE(kept.succeeded());
    ASSERT_EQ(kept.leftOut.size(), 1);
    EXPECT_EQ(kept.leftOut[0].path, bytes("q/pipe"));
    EXPECT_EQ(kept.leftOut[0].reason, "not a file, folder or link: left as it is");
    EXPECT_TRUE(exists("q/pipe"));
}

// ---- what the user did not name is never destroyed ------------------------------------------

TEST_F(OperationsTest, ALinkToAFolderIsRemovedAsALinkNeverFollowed) {
    write("p/a", "1");
    write("p/sub/b", "2");
    ASSERT_EQ(::symlink(bytes("p").constData(), bytes("L").constData()), 0);
    views.pressReminder(ReminderAction::Ok);
    EXPECT_TRUE(deleteFiles({bytes("L")}).succeeded());
    EXPECT_FALSE(exists("L"));
    EXPECT_EQ(read("p/a"), "1");
    EXPECT_EQ(read("p/sub/b"), "2");

    // Encrypting the link with deletion afterwards leaves it out, and so deletes nothing.
    ASSERT_EQ(::symlink(bytes("p").constData(), bytes("L").constData()), 0);
    write("f", "f");
    EncryptOptions o;
    o.deleteAfter = true;
    const OperationOutcome out = encrypt({"L", "f"}, o, {}, 1);
    EXPECT_EQ(out.status, OperationStatus::Done);
    ASSERT_EQ(out.leftOut.size(), 1);
    EXPECT_EQ(out.leftOut[0].path, bytes("L"));
    EXPECT_EQ(out.leftOut[0].reason, "a link to a folder");
    EXPECT_TRUE(exists("L"));
    EXPECT_EQ(read("f"), "f");
    EXPECT_EQ(read("p/sub/b"), "2");
}

TEST_F(OperationsTest, ItemsThatCannotBeStoredAsTheyAreAreNamedAndCounted) {
    write("d/file", "kept");
    write("elsewhere/x", "x");
    QDir().mkpath(path("d/closed"));
    write("d/closed/inside", "hidden");
    ASSERT_EQ(::symlink(bytes("elsewhere").constData(), bytes("d/to-folder").constData()), 0);
    ASSERT_EQ(::symlink(bytes("nothing").constData(), bytes("d/dangling").constData()), 0);
    ASSERT_EQ(::symlink(bytes("d/loop").constData(), bytes("d/loop").constData()), 0);
    ASSERT_EQ(::symlink(bytes("elsewhere/x").constData(), bytes("d/to-file").constData()), 0);
    ASSERT_EQ(::mkfifo(bytes("d/pipe").constData(), 0600), 0);
    ::chmod(bytes("d/closed").constData(), 0);
    EncryptOptions o;
    o.deleteAfter = true;
    o.algorithm = kVxBlowfish; // the settings are not the ordinary user's to read
    OperationOutcome out;
    asOrdinaryUser(root, [&] {
        ::chmod(bytes("d").constData(), 0777);
        out = encrypt({"d"}, o, {}, 1);
    });
    ::chmod(bytes("d/closed").constData(), 0755);
    EXPECT_EQ(out.status, OperationStatus::Done);
    QStringList reasons;
    for (const LeftOutItem& item : out.leftOut)
        reasons << QFile::decodeName(item.path).mid(root.size() + 3) + ": " + item.reason;
    reasons.sort();
    EXPECT_EQ(reasons,
              (QStringList{"closed: a folder that cannot be read: Permission denied",
                           "dangling: a link to nothing", "loop: a link that leads back to itself",
                           "pipe: a named pipe", "to-folder: a link to a folder"}));
    EXPECT_EQ(out.skipped, 5);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, kLeftOutTitle);
    EXPECT_TRUE(views.alerts()[0].text.contains(path("d/pipe") + "\": a named pipe"));
    // Nothing was deleted, and the archive holds the rest (the link to a file as its bytes).
    EXPECT_EQ(read("d/closed/inside"), "hidden");
    EXPECT_TRUE(decrypt("d.vxa", "pw", "o").succeeded());
    EXPECT_EQ(read("o/d/file"), "kept");
    EXPECT_EQ(read("o/d/to-file"), "x");
    EXPECT_FALSE(exists("o/d/to-folder"));
    EXPECT_FALSE(exists("o/d/closed"));
}

TEST_F(OperationsTest, DeletingAFileWithOtherNamesSaysSoFirst) {
    write("h/a", "shared data");
    ASSERT_EQ(::link(bytes("h/a").constData(), bytes("other").constData()), 0);
    views.pressReminder(ReminderAction::Ok);
    views.answerAlert(0);
    EXPECT_EQ(deleteFiles({bytes("h")}).status, OperationStatus::Cancelled);
    EXPECT_EQ(read("h/a"), "shared data");
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, ops::kOtherNamesTitle);
    EXPECT_TRUE(views.alerts()[0].text.contains(path("h/a")));

    views.pressReminder(ReminderAction::Ok);
    views.answerAlert(1);
    const OperationOutcome out = deleteFiles({bytes("h")});
    EXPECT_TRUE(out.succeeded());
    EXPECT_EQ(out.otherLinks, PathList{bytes("h/a")});
    EXPECT_FALSE(exists("h"));
    EXPECT_EQ(read("other"), ""); // the data is gone under the other name too
}

TEST_F(OperationsTest, TheArchiveCannotBeOneOfTheItemsOrLieInsideOne) {
    write("a.txt", "alpha");
    write("b.txt", "beta");
    write("D/x", "x");
    struct Case {
        QStringList items;
        QString archive;
    } const cases[] = {{{"a.txt", "b.txt"}, "a.txt"}, {{"D", "b.txt"}, "D/in.vxa"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        EncryptOptions o;
        o.archivePath = bytes(c.archive);
        o.overwrite = true;
        const OperationOutcome out = encrypt(c.items, o);
        EXPECT_EQ(out.status, OperationStatus::Failed);
        EXPECT_EQ(views.alerts().back().title, "Failed creating archive.");
        EXPECT_TRUE(views.alerts().back().text.endsWith(kArchiveAmongItemsText));
    }
    EXPECT_EQ(read("a.txt"), "alpha");
    EXPECT_FALSE(exists("D/in.vxa"));
}

TEST_F(OperationsTest, OriginalsGoOnlyWhenTheArchiveHoldsThemAsTheyAre) {
    write("v/a", "alpha");
    write("v/b", QByteArray(200000, 'b'));
    EncryptOptions o;
    o.deleteAfter = true;
    // A file grows after it was stored (once the next one is being stored): the archive no
    // longer holds it as it is.
    views.atProgressText("v/b", [&] {
        QFile f(path("v/a"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(" and more");
    });
    const OperationOutcome out = encrypt({"v"}, o);
    EXPECT_EQ(out.status, OperationStatus::Failed);
    EXPECT_EQ(views.alerts().back().title, kVerifyFailedTitle);
    EXPECT_TRUE(views.alerts().back().text.contains(path("v/a")));
    EXPECT_EQ(read("v/a"), "alpha and more");
    EXPECT_TRUE(exists("v.vxa"));
}

TEST_F(OperationsTest, NamesDifferingOnlyInCaseStayTwoFiles) {
    write("c/A.txt", "upper");
    write("c/a.txt", "lower");
    ASSERT_TRUE(encrypt({"c"}).succeeded());
    ASSERT_TRUE(decrypt("c.vxa", "pw", "o").succeeded());
    EXPECT_EQ(read("o/c/A.txt"), "upper");
    EXPECT_EQ(read("o/c/a.txt"), "lower");
}

TEST_F(OperationsTest, AChosenFolderBringsItsContentsAndAPartialRunKeepsTheArchive) {
    write("t/dir/one", "1");
    write("t/dir/sub/two", "2");
    write("t/other", "3");
    ASSERT_TRUE(encrypt({"t"}).succeeded());
    // The list holds t, t/dir, ... : choose the folder t/dir only.
    views.passphrase("pw");
    views.selectRows({});
    views.pressList(ListAction::Ok);
    DecryptOptions probe;
    probe.destination = bytes("probe");
    probe.allItems = false;
    ASSERT_EQ(decryptFile(bytes("t.vxa"), probe).status, OperationStatus::Done);
    const QString shown = eventsStartingWith("list ").join("");
    const QStringList names = shown.mid(5).split('|');
    const int dirRow = int(names.indexOf("t/dir"));
    ASSERT_GE(dirRow, 0) << shown.toStdString();

    views.check(CheckBox::DeleteFiles, true);
    views.passphrase("pw");
    views.selectRows({dirRow});
    views.pressList(ListAction::Ok);
    DecryptOptions o;
    o.destination = bytes("x");
    o.allItems = false;
    const OperationOutcome out = decryptFile(bytes("t.vxa"), o);
    EXPECT_EQ(out.status, OperationStatus::Done);
    EXPECT_EQ(read("x/t/dir/one"), "1");
    EXPECT_EQ(read("x/t/dir/sub/two"), "2");
    EXPECT_FALSE(exists("x/t/other"));
    EXPECT_TRUE(exists("t.vxa"));
    EXPECT_EQ(alertTitles().last(), kArchiveKeptTitle);
}

TEST_F(OperationsTest, TheDestinationCannotBeTheArchiveItself) {
    write("f", "x");
    ASSERT_TRUE(encrypt({"f"}).succeeded());
    DecryptOptions o;
    o.destination = bytes("f.vxa");
    EXPECT_EQ(decryptFile(bytes("f.vxa"), o).status, OperationStatus::Failed);
    EXPECT_TRUE(views.alerts().back().text.contains("is the archive itself"));
}

TEST_F(OperationsTest, MessagesNameTheFileAndTheSystemsReason) {
    write("a.txt", "x");
    write("notdir", "x");
    QDir().mkpath(path("isdir"));
    struct Case {
        QString archive;
        QString reason;
    } const cases[] = {{"missing/a.vxa", "No such file or directory"},
                       {"notdir/a.vxa", "Not a directory"},
                       {"isdir", "Is a directory"}};
    for (const Case& c : cases) {
        EncryptOptions o;
        o.archivePath = bytes(c.archive);
        EXPECT_EQ(encrypt({"a.txt"}, o).status, OperationStatus::Failed);
        EXPECT_EQ(views.alerts().back().title, "Failed creating archive.");
        EXPECT_EQ(views.alerts().back().text, path(c.archive) + '\n' + c.reason);
    }

    // A member that cannot be written names itself and why.
    write("m/pipe-to-be", "x");
    ASSERT_TRUE(encrypt({"m"}).succeeded());
    QDir().mkpath(path("into/m"));
    ASSERT_EQ(::mkfifo(bytes("into/m/pipe-to-be").constData(), 0600), 0);
    views.passphrase("pw");
    DecryptOptions o;
    o.destination = bytes("into");
    o.allItems = true;
    o.overwrite = true;
    EXPECT_EQ(decryptFile(bytes("m.vxa"), o).status, OperationStatus::Failed);
    EXPECT_EQ(views.alerts().back().title, "Error extracting files");
    EXPECT_TRUE(views.alerts().back().text.endsWith(
        path("into/m/pipe-to-be") + ": something other than a regular file is there"))
        << views.alerts().back().text.toStdString();

    // A file that is not an archive is said to be one before anything else is asked.
    write("plain.txt", QByteArray(200, '\x30'));
    views.answerAlert(0);
    EXPECT_EQ(decryptFile(bytes("plain.txt")).status, OperationStatus::Cancelled);
    EXPECT_TRUE(views.alerts().back().text.startsWith("The file \"" + path("plain.txt") +
                                                      "\" does not have the 'VNX' marker tags"))
        << views.alerts().back().text.toStdString();
}

// ---- one operation at a time -----------------------------------------------------------------

TEST_F(OperationsTest, ASecondOperationWaitsItsTurnAndIsNeverNested) {
    write("big.bin", QByteArray(3000000, 'z'));
    write("later", "x");
    QStringList order;
    views.atProgressPoll(2, [&] {
        // A request that cannot wait is refused at once, and changes nothing.
        EXPECT_EQ(deleteFiles({bytes("later")}).status, OperationStatus::Failed);
        EXPECT_TRUE(exists("later"));
        // One that can wait runs once the running operation is over.
        EngineGuard::whenFree([&] {
            order << "queued request";
            EXPECT_FALSE(EngineGuard::busy());
            views.pressReminder(ReminderAction::Ok);
            EXPECT_TRUE(deleteFiles({bytes("later")}).succeeded());
        });
        order << "during the first";
    });
    EXPECT_TRUE(encrypt({"big.bin"}).succeeded());
    order << "after the first";
    EXPECT_EQ(order, (QStringList{"during the first", "queued request", "after the first"}));
    EXPECT_FALSE(exists("later"));
    EXPECT_EQ(alertTitles(), QStringList{EngineGuard::busyTitle()});
    EXPECT_FALSE(EngineGuard::busy());
}

TEST_F(OperationsTest, NoCallbackSlotOutlivesItsOperation) {
    write("gone/a", "a");
    views.pressReminder(ReminderAction::Ok);
    ASSERT_TRUE(deleteFiles({bytes("gone")}).succeeded());
    // The progress window of that deletion is gone: an engine call made now must not reach it
    // (the address sanitizer sees a use after free otherwise).
    const int polls = views.progressPolls();
    write("plain", "p");
    EXPECT_EQ(WipeFile(bytes("plain").constData()), 0);
    KillVornexSDK(); // the wipe buffer that call took
    EXPECT_FALSE(exists("plain"));
    EXPECT_EQ(views.progressPolls(), polls);
}

TEST_F(OperationsTest, ListingShowsRestoredNamesAndWritesNothingBesideTheArchive) {
    write("l/a\\b", "backslash");
    write("l/sub/c", "ccc");
    ASSERT_TRUE(encrypt({"l"}).succeeded());
    QDir().mkpath(path("only"));
    ASSERT_TRUE(QFile::rename(path("l.vxa"), path("only/l.vxa")));
    views.passphrase("pw");
    QList<ArchiveMember> members;
    ASSERT_EQ(listArchive(bytes("only/l.vxa"), members).status, OperationStatus::Done);
    QStringList listed;
    for (const ArchiveMember& m : members)
        listed << QString::fromUtf8(m.name) + (m.folder ? "/" : " " + QString::number(m.size));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"l/", "l/a\\b 9", "l/sub/", "l/sub/c 3"}));
    EXPECT_EQ(QDir(path("only")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"l.vxa"});
    EXPECT_EQ(eventsStartingWith("open ").last().section(' ', 1, 1), "DecryptTextDialog");
}

// The same operations with other dialogs, as the agent runs them.
class AnsweringPrompts : public OperationPrompts {
  public:
    bool encryptionPassphrase(char* buffer, bool* deleteAfter) override {
        asked << "encryption passphrase";
        std::strcpy(buffer, "pw");
        *deleteAfter = true;
        return true;
    }
    bool decryptionPassphrase(char* buffer, bool* deleteAfter, bool* allItems) override {
        asked << "decryption passphrase";
        std::strcpy(buffer, "pw");
        *deleteAfter = false;
        *allItems = true;
        return true;
    }
    int overwrite(const char* path, char* newPath, bool decrypting) override {
        asked << QString("overwrite %1 %2").arg(decrypting).arg(QFile::decodeName(path));
        std::strcpy(newPath, path);
        return 2;
    }
    QStringList asked;
};

TEST_F(OperationsTest, TheCallerChoosesTheDialogs) {
    write("p/a", "a");
    write("p/b", "b");
    write("p.vxa", "older");
    AnsweringPrompts prompts;
    EncryptOptions e;
    e.prompts = &prompts;
    ASSERT_TRUE(encryptFiles({bytes("p")}, e).succeeded());
    EXPECT_FALSE(exists("p")); // the box the prompts ticked
    DecryptOptions d;
    d.prompts = &prompts;
    write("p/a", "changed");
    ASSERT_TRUE(decryptFile(bytes("p.vxa"), d).succeeded());
    EXPECT_EQ(read("p/a"), "a");
    EXPECT_EQ(prompts.asked, (QStringList{"encryption passphrase", "overwrite 0 " + path("p.vxa"),
                                          "decryption passphrase", "overwrite 1 " + path("p/a")}));
    EXPECT_TRUE(eventsStartingWith("open ").isEmpty()); // no dialog of the framework's came up
}

} // namespace
