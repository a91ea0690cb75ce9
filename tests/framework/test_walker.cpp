// The one walk of destructive work: what is acted on is what was listed and checked. Changes
// are made at the exact moment between "listed" and "acted on" through the walk's observer.
#include "support/dialog_fixture.h"

#include "files/ftree.h"
#include "files/item_path.h"
#include "files/walker.h"
#include "operations/decrypt.h"
#include "operations/delete.h"
#include "operations/encrypt.h"
#include "operations/wipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include "vornex/callbacks.h"
#include "vornex/sdk.h"

#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs act once, when the walk has listed the item at path and not yet acted on it.
class ChangeWhenListed : public WalkObserver {
  public:
    ChangeWhenListed(QByteArray path, std::function<void()> act)
        : m_path(std::move(path)), m_act(std::move(act)) {}
    void listed(const QByteArray& path) override {
        if (path != m_path || fired) return;
        fired = true;
        m_act();
    }
    bool fired = false;

  private:
    QByteArray m_path;
    std::function<void()> m_act;
};

class WalkerTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        root = QFile::encodeName(QDir(tmp.path()).canonicalPath());
        prefs().setInt(kVxBlowfish, QStringLiteral("eAlgorithm"));
        prefs().setBool(false, QStringLiteral("sdRemindDelete"));
    }
    QByteArray at(const QByteArray& rel) const { return root + '/' + rel; }
    void write(const QByteArray& rel, const QByteArray& data) {
        QDir().mkpath(QFileInfo(QFile::decodeName(at(rel))).path());
        QFile f(QFile::decodeName(at(rel)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray read(const QByteArray& rel) const {
        QFile f(QFile::decodeName(at(rel)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool exists(const QByteArray& rel) const {
        struct stat st;
        return ::lstat(at(rel).constData(), &st) == 0;
    }
    static QList<QByteArray> pathsOf(const QList<LeftOutItem>& items) {
        QList<QByteArray> out;
        for (const LeftOutItem& item : items)
            out << item.path;
        return out;
    }
    // Replaces rel by a link to target, keeping what stood there under rel + ".moved".
    void swapForLink(const QByteArray& rel, const QByteArray& target) {
        ASSERT_EQ(::rename(at(rel).constData(), at(rel + ".moved").constData()), 0);
        ASSERT_EQ(::symlink(at(target).constData(), at(rel).constData()), 0);
    }

    QTemporaryDir tmp;
    QByteArray root;
};

// A folder or file of the tree swapped for a link to somewhere never named, at the moment the
// walk has listed it: the walk does not follow the link, names the item, and what the link
// points to keeps every byte.
TEST_F(WalkerTest, AnItemSwappedForALinkMidWalkIsNeverFollowed) {
    struct Case {
        const char* moment; // what is swapped, once listed
        const char* named;  // what is deleted
    };
    for (const Case& c : {Case{"T/a", "T"}, Case{"T/a/f", "T"}, Case{"T", "T"}}) {
        SCOPED_TRACE(c.moment);
        QDir(QFile::decodeName(at("T"))).removeRecursively();
        QDir(QFile::decodeName(at("T.moved"))).removeRecursively();
        write("T/a/f", "mine");
        write("T/z", "mine too");
        write("elsewhere/f", "root's, never named");
        ChangeWhenListed swap(at(c.moment), [&] { swapForLink(c.moment, "elsewhere"); });
        DeleteOptions options;
        options.walkObserver = &swap;
        const OperationOutcome outcome = deleteFiles({at(c.named)}, options);
        EXPECT_TRUE(swap.fired);
        EXPECT_EQ(outcome.status, OperationStatus::Done);
        EXPECT_EQ(pathsOf(outcome.leftOut), QList<QByteArray>{at(c.moment)});
        EXPECT_EQ(outcome.leftOut.value(0).reason, "it was replaced while the deletion ran");
        EXPECT_EQ(read("elsewhere/f"), "root's, never named");
        EXPECT_TRUE(exists(c.moment)); // the link itself was not named either
        QFile::remove(QFile::decodeName(at("elsewhere/f")));
    }
}

// Runs every act whose path the walk has just listed, once.
class ChangeEachWhenListed : public WalkObserver {
  public:
    void listed(const QByteArray& path) override {
        if (auto act = acts.take(path)) act();
    }
    QHash<QByteArray, std::function<void()>> acts;
};

// Small files of a folder are overwritten in groups (of 16): a file replaced, swapped for a link
// or removed after it was listed is left out of its group, named, while the others of the
// group and of the next one are destroyed.
TEST_F(WalkerTest, AFileChangedAfterListingIsLeftOutOfItsGroup) {
    for (int i = 0; i < 20; ++i)
        write("T/f" + QByteArray::number(i + 10), QByteArray(100 + 700 * i, 'm'));
    write("elsewhere/f", "never named");
    ChangeEachWhenListed changes;
    changes.acts[at("T/f28")] = [&] { // a new file under the same name
        write("T/new", "written meanwhile");
        ASSERT_EQ(::rename(at("T/new").constData(), at("T/f28").constData()), 0);
    };
    changes.acts[at("T/f25")] = [&] { swapForLink("T/f25", "elsewhere/f"); };
    changes.acts[at("T/f12")] = [&] { QFile::remove(QFile::decodeName(at("T/f12"))); };
    DestroyOptions options;
    options.observer = &changes;
    InitVornexSDK();
    const DestroyReport report = destroyItems({at("T")}, options);
    KillVornexSDK();
    EXPECT_TRUE(changes.acts.isEmpty());
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(pathsOf(report.leftOut), QList<QByteArray>({at("T/f28"), at("T/f25")}));
    for (const LeftOutItem& item : report.leftOut)
        EXPECT_EQ(item.reason, "it was replaced while the deletion ran");
    EXPECT_EQ(report.destroyed, 17);
    EXPECT_EQ(read("T/f28"), "written meanwhile");
    EXPECT_EQ(read("elsewhere/f"), "never named");
    EXPECT_EQ(QDir(QFile::decodeName(at("T"))).entryList(QDir::Files | QDir::System).size(), 3)
        << "f28, the link f25 and what stood there";
}

// A cancel in the middle of a pass of the second group: the first group is destroyed, every
// file of the second kept, each counted as cancelled; the walk ends there (the folder stays).
TEST_F(WalkerTest, ACancelMidGroupKeepsTheWholeGroup) {
    for (int i = 0; i < 20; ++i)
        write("T/f" + QByteArray::number(i + 10), QByteArray(5000, 'm'));
    struct Watch {
        QByteArray cancelAt;
        QByteArray label;
        int64_t done = 0, total = 0;
    } watch{at("T/f11"), {}};
    InitVornexSDK();
    SetProgressCallback(
        [](int64_t done, int64_t total, const char* text, void* cookie) -> int32_t {
            auto* w = static_cast<Watch*>(cookie);
            w->label = text, w->done = done, w->total = total;
            return 0;
        },
        &watch);
    // Into the second pass of f11: every file of its group has had one pass.
    SetContinueCallback(
        [](void* cookie) -> int32_t {
            const auto* w = static_cast<Watch*>(cookie);
            return w->label == w->cancelAt && w->total > 0 && w->done * 4 > w->total ? 0 : 1;
        },
        &watch);
    const DestroyReport report = destroyItems({at("T")});
    KillVornexSDK();
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.destroyed, 16);
    EXPECT_EQ(report.failures, 4);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(exists("T/f" + QByteArray::number(i + 10)), i < 4) << i;
    EXPECT_TRUE(exists("T"));
}

// Names are made absolute by the kernel; the names rm refuses are refused whatever they lead to.
TEST_F(WalkerTest, RefusedNamesAndKernelResolvedPaths) {
    for (const char* name : {".", "..", "./", "a/.", "a/..", "/", "//", "/..", "/tmp/.."})
        EXPECT_TRUE(isRefusedItemName(name)) << name;
    for (const char* name : {"a", "./a", "...", ".hidden", "/tmp", "a/../b"})
        EXPECT_FALSE(isRefusedItemName(name)) << name;
    write("real/sub/.keep", "");
    ASSERT_EQ(::symlink("real/sub", at("link").constData()), 0);
    EXPECT_EQ(absoluteItemPath("link/../victim", root), at("real/victim"));
    EXPECT_EQ(absoluteItemPath(at("link")), at("link"));
    EXPECT_EQ(absoluteItemPath("link/", root), at("real/sub"));

    // A folder named with a trailing slash is the folder.
    write("slash/f", "x");
    InitVornexSDK();
    const DestroyReport report = destroyItems({at("slash") + "//"});
    KillVornexSDK();
    EXPECT_EQ(report.destroyed, 2);
    EXPECT_FALSE(exists("slash"));
}

// Runs body in a child process with a mount namespace of its own; its status, or -1.
int inOwnMountNamespace(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A tmpfs, a bind mount of the same file system (same device, another mount), a tmpfs mounted
// at the moment its folder was listed, and files bind-mounted over files (a small one, which
// would be overwritten in a group, and a big one, which goes alone): none is entered or
// overwritten, each is named.
TEST_F(WalkerTest, VolumesMountedInsideANamedFolderAreNotEntered) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    write("T/tmp/.keep", "");
    write("T/bind/.keep", "");
    write("T/late/.keep", "");
    write("T/mine", "mine");
    write("T/fsmall", "");
    write("T/fbig", "");
    write("source/k", "kept");
    write("outside-small", "kept small");
    const QByteArray big(2 << 20, 'b');
    write("outside-big", big);
    const int status = inOwnMountNamespace([&]() -> int {
        if (mount("tmpfs", at("T/tmp").constData(), "tmpfs", 0, "size=1m") != 0) return 101;
        if (mount(at("source").constData(), at("T/bind").constData(), nullptr, MS_BIND, nullptr) !=
            0)
            return 102;
        if (mount(at("outside-small").constData(), at("T/fsmall").constData(), nullptr, MS_BIND,
                  nullptr) != 0 ||
            mount(at("outside-big").constData(), at("T/fbig").constData(), nullptr, MS_BIND,
                  nullptr) != 0)
            return 103;
        write("T/tmp/t", "on the tmpfs");
        ChangeWhenListed mountLate(at("T/late"), [&] {
            if (mount("tmpfs", at("T/late").constData(), "tmpfs", 0, "size=1m") == 0)
                write("T/late/l", "late");
        });
        DestroyOptions options;
        options.observer = &mountLate;
        InitVornexSDK();
        const DestroyReport report = destroyItems({at("T")}, options);
        KillVornexSDK();
        int wrong = 0;
        if (pathsOf(report.leftOut) != QList<QByteArray>{at("T/tmp"), at("T/late"), at("T/fsmall"),
                                                         at("T/fbig"), at("T/bind")})
            wrong |= 1;
        for (const LeftOutItem& item : report.leftOut)
            if (item.reason != "another volume is mounted here") wrong |= 2;
        if (read("T/tmp/t") != "on the tmpfs" || read("T/late/l") != "late") wrong |= 4;
        if (read("T/bind/k") != "kept") wrong |= 8;
        if (exists("T/mine") || report.failed) wrong |= 16;
        return wrong;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read("source/k"), "kept");
    EXPECT_EQ(read("outside-small"), "kept small");
    EXPECT_EQ(read("outside-big"), big);
}

// Slack wiping's walk does not enter a volume mounted inside a named folder either.
TEST_F(WalkerTest, SlackWipingLeavesAVolumeMountedInsideAFolderOut) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    write("S/a", "mine");
    write("S/inner/.keep", "");
    const int status = inOwnMountNamespace([&]() -> int {
        if (mount("tmpfs", at("S/inner").constData(), "tmpfs", 0, "size=1m") != 0) return 101;
        write("S/inner/other", "on another volume");
        const SlackWipeReport report = wipeSlack({at("S")});
        int wrong = 0;
        if (report.files != 1) wrong |= 1;
        if (pathsOf(report.outcome.leftOut) != QList<QByteArray>{at("S/inner")}) wrong |= 2;
        if (report.outcome.leftOut.value(0).reason != "another volume is mounted here") wrong |= 4;
        if (report.outcome.skipped != 1) wrong |= 8;
        return wrong;
    });
    EXPECT_EQ(status, 0);
}

// After the archive is written and before the originals go, each file is changed in one way:
// nothing changed since the writer read it is destroyed; the rest of the items go.
TEST_F(WalkerTest, EncryptionDeletesOnlyFilesStillAsTheArchiveReadThem) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const QList<Case> cases = {
        {"an edit of the same size",
         [this] {
             QFile f(QFile::decodeName(at("T/doc")));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write("VERSION2");
         }},
        {"a new file under the same name",
         [this] {
             write("T/doc.new", "version1");
             ASSERT_EQ(::rename(at("T/doc.new").constData(), at("T/doc").constData()), 0);
         }},
        {"the times alone",
         [this] {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
             ASSERT_EQ(::utimensat(AT_FDCWD, at("T/doc").constData(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFile::decodeName(at("T"))).removeRecursively();
        QFile::remove(QFile::decodeName(at("T.vxa")));
        write("T/doc", "version1");
        write("T/other", "unchanged");
        EncryptOptions options;
        options.deleteAfter = true;
        options.archiveWritten = [&](const QByteArray&) { c.change(); };
        views.passphrase("pw");
        const QByteArray after = c.name == cases[0].name ? QByteArray("VERSION2") : "version1";
        const OperationOutcome outcome = encryptFiles({at("T")}, options);
        EXPECT_EQ(outcome.status, OperationStatus::Done);
        EXPECT_EQ(pathsOf(outcome.leftOut), QList<QByteArray>{at("T/doc")});
        EXPECT_EQ(outcome.leftOut.value(0).reason,
                  "it changed after it was stored in the archive; kept");
        EXPECT_EQ(read("T/doc"), after);
        EXPECT_FALSE(exists("T/other"));
        EXPECT_TRUE(exists("T.vxa"));
    }

    // A file that appeared in a folder after the archive was written is not in it: kept.
    QDir(QFile::decodeName(at("T"))).removeRecursively();
    QFile::remove(QFile::decodeName(at("T.vxa")));
    write("T/doc", "version1");
    EncryptOptions options;
    options.deleteAfter = true;
    options.archiveWritten = [&](const QByteArray&) { write("T/new", "written meanwhile"); };
    views.passphrase("pw");
    const OperationOutcome outcome = encryptFiles({at("T")}, options);
    EXPECT_EQ(pathsOf(outcome.leftOut), QList<QByteArray>{at("T/new")});
    EXPECT_EQ(read("T/new"), "written meanwhile");
    EXPECT_FALSE(exists("T/doc"));
}

// A file that gets shorter while it is read is named as such; the archive is not called damaged.
// 33 pieces of 1,000,000 bytes: at the tenth poll, at most 16 pieces beyond the one stored are
// read ahead, so the rest is read after the cut.
TEST_F(WalkerTest, AFileThatShrinksWhileReadIsNamed) {
    write("T/big", QByteArray(32 << 20, 'x'));
    views.atProgressPoll(10, [&] { ASSERT_EQ(::truncate(at("T/big").constData(), 10), 0); });
    views.passphrase("pw");
    const OperationOutcome outcome = encryptFiles({at("T")});
    EXPECT_EQ(outcome.status, OperationStatus::Failed);
    QStringList titles, texts;
    for (const auto& alert : views.alerts())
        titles << alert.title, texts << alert.text;
    EXPECT_TRUE(titles.contains("A file changed while it was being stored"))
        << titles.join('|').toStdString();
    EXPECT_TRUE(texts.contains(at("T/big") + ": it got shorter while it was being read"))
        << texts.join('|').toStdString();
    EXPECT_FALSE(exists("T.vxa"));
    EXPECT_TRUE(exists("T/big"));
}

// The archive deleted after decryption is the one that was read: a file put at its name
// meanwhile stays.
TEST_F(WalkerTest, DecryptionDeletesOnlyTheArchiveItRead) {
    write("T/doc", "secret");
    views.passphrase("pw");
    ASSERT_TRUE(encryptFiles({at("T")}).succeeded());
    DecryptOptions options;
    options.destination = at("out");
    options.allItems = true;
    options.deleteAfter = true;
    options.extracted = [&] {
        write("other", "another file");
        ASSERT_EQ(::rename(at("other").constData(), at("T.vxa").constData()), 0);
    };
    views.passphrase("pw");
    const OperationOutcome outcome = decryptFile(at("T.vxa"), options);
    EXPECT_EQ(read("out/T/doc"), "secret");
    EXPECT_EQ(read("T.vxa"), "another file");
    EXPECT_EQ(pathsOf(outcome.leftOut), QList<QByteArray>{at("T.vxa")});
    EXPECT_FALSE(outcome.succeeded());
}

// The name index is a temporary file: made only where nothing stands, never through a link,
// readable by its owner alone.
TEST_F(WalkerTest, TheNameIndexIsCreatedOnlyWhereNothingStands) {
    FTreeNode* tree = CreateFileTree({at("a\\b")});
    FTreeNode* common = Path2Node(tree, root.constData());
    ASSERT_GT(FindAndRenameBackSlash(tree, common), 0);
    write("taken", "keep");
    write("target", "keep");
    ASSERT_EQ(::symlink(at("target").constData(), at("link").constData()), 0);
    EXPECT_EQ(WriteFTreeToFile(tree, common, at("taken").constData()), -1);
    EXPECT_EQ(WriteFTreeToFile(tree, common, at("link").constData()), -1);
    EXPECT_EQ(read("taken"), "keep");
    EXPECT_EQ(read("target"), "keep");
    ASSERT_EQ(WriteFTreeToFile(tree, common, at("fresh").constData()), 0);
    struct stat st;
    ASSERT_EQ(::stat(at("fresh").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DisposeFTree(tree);
}

} // namespace
