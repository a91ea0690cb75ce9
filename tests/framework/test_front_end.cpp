// The desktop front ends' handling of open requests: each kind's operation, the queue that
// keeps a request arriving during another one's dialogs from running inside it, the open panel,
// and the command line's paths. Real operations on real folders, through scripted views.
#include "support/dialog_fixture.h"

#include "operations/encrypt.h"
#include "operations/engine_guard.h"
#include "programs/front_end.h"
#include "programs/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class FrontEndTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        prefs().setInt(kVxBlowfish, QStringLiteral("eAlgorithm"));
        // Every member comes back without the member list.
        prefs().setBool(true, QStringLiteral("dAllItems"));
    }
    QString path(const QString& rel) const { return tmp.path() + '/' + rel; }
    QByteArray bytes(const QString& rel) const { return QFile::encodeName(path(rel)); }
    void write(const QString& rel, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray read(const QString& rel) const {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList files(const QString& rel) const {
        return QDir(path(rel)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QStringList alertTitles() const {
        QStringList t;
        for (const auto& a : views.alerts())
            t << a.title;
        return t;
    }
    // The name of a request's first path, for the order in which requests ran.
    static QString nameOf(const PathList& request) {
        return QFileInfo(QFile::decodeName(request.value(0))).fileName();
    }

    QTemporaryDir tmp;
};

TEST_F(FrontEndTest, EachProgramHandsARequestToItsOperation) {
    write("in/one.txt", "1");
    write("in/two.txt", "2");
    write("in/three.txt", "3");

    // Encrypt: the three items of one request go into one archive.
    Controller encrypt(FrontEndKind::Encrypt);
    views.passphrase("pw", QByteArray("pw"));
    encrypt.applicationOpenFiles({bytes("in/one.txt"), bytes("in/two.txt"), bytes("in/three.txt")});
    EXPECT_EQ(files("in"), (QStringList{"one.txt", "one.txt.vxa", "three.txt", "two.txt"}));
    EXPECT_EQ(eventsStartingWith("open EncryptFileDialog").size(), 1);

    // Decrypt: the archives of one request, each in turn, each into its own folder.
    QDir().mkpath(path("arch/a"));
    QDir().mkpath(path("arch/b"));
    ASSERT_TRUE(QFile::rename(path("in/one.txt.vxa"), path("arch/a/all.vxa")));
    views.passphrase("b", QByteArray("b"));
    ASSERT_TRUE(encryptFiles({bytes("in/two.txt")}).succeeded());
    ASSERT_TRUE(QFile::rename(path("in/two.txt.vxa"), path("arch/b/two.vxa")));
    Controller decrypt(FrontEndKind::Decrypt);
    views.passphrase("pw");
    views.passphrase("b");
    decrypt.applicationOpenFiles({bytes("arch/a/all.vxa"), bytes("arch/b/two.vxa")});
    EXPECT_EQ(files("arch/a"), (QStringList{"all.vxa", "one.txt", "three.txt", "two.txt"}));
    EXPECT_EQ(read("arch/a/three.txt"), "3");
    EXPECT_EQ(files("arch/b"), (QStringList{"two.txt", "two.vxa"}));
    EXPECT_EQ(eventsStartingWith("open DecryptFileDialog").size(), 2);

    // Secure Delete: all items of a request in one deletion, after the reminder.
    Controller destroy(FrontEndKind::SecureDelete);
    views.pressReminder(ReminderAction::Ok);
    destroy.applicationOpenFiles({bytes("in"), bytes("arch")});
    EXPECT_TRUE(files("").isEmpty()) << files("").join(' ').toStdString();
    EXPECT_TRUE(alertTitles().isEmpty()) << alertTitles().join('\n').toStdString();
}

// Another program's request over the session bus is confirmed by name, whatever the reminder
// setting; the user's own request honours it. Each case: the origin, the reminder setting,
// whether the question came, whether the files are gone.
TEST_F(FrontEndTest, ADeletionAskedOverTheBusAlwaysAsksByName) {
    struct Case {
        const char* name;
        RequestOrigin origin;
        bool remind;
        bool asked;
    };
    const Case cases[] = {{"bus, reminder off", RequestOrigin::SessionBus, false, true},
                          {"bus, reminder on", RequestOrigin::SessionBus, true, true},
                          {"own, reminder off", RequestOrigin::ThisProgram, false, false},
                          {"own, reminder on", RequestOrigin::ThisProgram, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = views.events().size();
        write("doomed/a.txt", "a");
        write("doomed/b.txt", "b");
        prefs().setBool(c.remind, QStringLiteral("sdRemindDelete"));
        // The question, if it comes, is answered Cancel: nothing may go then.
        if (c.asked) views.pressReminder(ReminderAction::Cancel);
        Controller destroy(FrontEndKind::SecureDelete);
        destroy.deliver({bytes("doomed/a.txt"), bytes("doomed/b.txt")}, c.origin);
        const QStringList events = views.events().mid(before);
        EXPECT_EQ(events.count(QStringLiteral("open SecureDeleteDialog")), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_TRUE(
                events.contains("items " + path("doomed/a.txt") + '\n' + path("doomed/b.txt")))
                << events.join(" / ").toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(path("doomed/a.txt")), c.asked);
        EXPECT_EQ(views.pendingSteps(), 0u);
    }
}

// Items of which nothing can be stored make no archive: the user is told why, and no
// passphrase is asked for.
TEST_F(FrontEndTest, EncryptingNothingSaysSoAndMakesNoArchive) {
    QDir().mkpath(path("out"));
    ASSERT_EQ(::mkfifo(bytes("out/pipe").constData(), 0600), 0);
    for (const PathList& request : {PathList{bytes("out/missing")}, PathList{bytes("out/pipe")}}) {
        const std::size_t before = views.alerts().size();
        Controller encrypt(FrontEndKind::Encrypt);
        encrypt.applicationOpenFiles(request);
        ASSERT_EQ(views.alerts().size(), before + 1);
        const auto& alert = views.alerts().back();
        EXPECT_EQ(alert.title, QStringLiteral("Nothing to encrypt."));
        EXPECT_TRUE(alert.text.contains(QFile::decodeName(request[0]))) << alert.text.toStdString();
        EXPECT_TRUE(eventsStartingWith("open EncryptFileDialog").isEmpty());
    }
    EXPECT_EQ(QDir(path("out")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"pipe"});
}

// Requests queue, so each passphrase dialog says which request it is for: the items to
// encrypt, the archive to decrypt.
TEST_F(FrontEndTest, PassphraseDialogsNameWhatTheyAreFor) {
    write("in/a.txt", "a");
    write("in/b.txt", "b");
    write("in/c.txt", "c");
    write("in/d.txt", "d");
    Controller encrypt(FrontEndKind::Encrypt);
    views.passphrase("pw", QByteArray("pw"));
    encrypt.applicationOpenFiles(
        {bytes("in/a.txt"), bytes("in/b.txt"), bytes("in/c.txt"), bytes("in/d.txt")});
    EXPECT_EQ(eventsStartingWith("subject "),
              QStringList{"subject Items: a.txt, b.txt, c.txt and 1 more in " + path("in")});

    QDir().mkpath(path("arch"));
    ASSERT_TRUE(QFile::rename(path("in/a.txt.vxa"), path("arch/a.txt.vxa")));
    Controller decrypt(FrontEndKind::Decrypt);
    views.passphrase("pw");
    decrypt.applicationOpenFiles({bytes("arch/a.txt.vxa")});
    EXPECT_EQ(eventsStartingWith("subject ").value(1),
              "subject Archive: a.txt.vxa in " + path("arch"));
}

TEST_F(FrontEndTest, ARequestArrivingDuringAnotherRunsAfterItNeverInside) {
    Controller controller(FrontEndKind::Encrypt);
    QStringList order;
    int idle = 0;
    controller.setIdleHandler([&] { ++idle; });
    controller.setProcessor([&](const PathList& request, RequestOrigin) {
        const QString name = nameOf(request);
        order << "begin " + name;
        EXPECT_TRUE(controller.dialogVisibilityFlag());
        if (name == "first") {
            // What a dialog's event loop may deliver: a request of the system, one of a later
            // start of the program, and the Open command, which shows no panel now.
            controller.applicationOpenFiles({"/second"});
            controller.deliver({"/third"});
            controller.open();
        }
        order << "end " + name;
    });
    int panels = 0;
    controller.setOpenPanel([&](const OpenPanelSetup&) {
        ++panels;
        return std::optional<PathList>();
    });

    controller.applicationOpenFiles({"/first"});
    EXPECT_EQ(order, (QStringList{"begin first", "end first", "begin second", "end second",
                                  "begin third", "end third"}));
    EXPECT_EQ(panels, 0);
    EXPECT_FALSE(controller.dialogVisibilityFlag());
    EXPECT_TRUE(controller.filenames().isEmpty());
    EXPECT_TRUE(controller.isIdle());
    EXPECT_GE(idle, 1);
}

TEST_F(FrontEndTest, ASecondRequestDuringARealEncryptionWaitsForIt) {
    write("big/data.bin", QByteArray(3000000, 'z'));
    write("small/note.txt", "later");
    Controller controller(FrontEndKind::Encrypt);
    views.passphrase("first", QByteArray("first"));
    views.atProgressPoll(2, [&] {
        // The engine is busy: the request waits; its passphrase is asked after the first ends.
        EXPECT_TRUE(EngineGuard::busy());
        controller.deliver({bytes("small/note.txt")});
        EXPECT_EQ(eventsStartingWith("open EncryptFileDialog").size(), 1);
        views.passphrase("second", QByteArray("second"));
    });
    controller.deliver({bytes("big/data.bin")});
    EXPECT_TRUE(QFileInfo::exists(path("big/data.bin.vxa")));
    EXPECT_TRUE(QFileInfo::exists(path("small/note.txt.vxa")));
    EXPECT_EQ(eventsStartingWith("open EncryptFileDialog").size(), 2);
    EXPECT_FALSE(alertTitles().contains(EngineGuard::busyTitle()));
    EXPECT_TRUE(controller.isIdle());
}

TEST_F(FrontEndTest, OpenShowsThePanelWhenIdleAndRequestsDuringItWaitForIt) {
    Controller controller(FrontEndKind::Decrypt);
    QStringList order;
    controller.setProcessor(
        [&](const PathList& request, RequestOrigin) { order << nameOf(request); });
    controller.setOpenPanel([&](const OpenPanelSetup&) -> std::optional<PathList> {
        EXPECT_TRUE(controller.dialogVisibilityFlag());
        controller.applicationOpenFiles({"/dropped.vxa"});
        EXPECT_TRUE(order.isEmpty());
        return PathList{"/chosen.vxa"};
    });
    controller.open();
    EXPECT_EQ(order, (QStringList{"chosen.vxa", "dropped.vxa"}));
    EXPECT_FALSE(controller.dialogVisibilityFlag());

    // A cancelled panel processes nothing; an empty request is the Open command.
    order.clear();
    int panels = 0;
    controller.setOpenPanel([&](const OpenPanelSetup&) {
        ++panels;
        return std::optional<PathList>();
    });
    controller.deliver({});
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(FrontEndTest, EachProgramsPanelPreferencesTabAndBusName) {
    struct Case {
        FrontEndKind kind;
        QString verb;
        bool folders;
        QString extension;
        QString busName;
    };
    const Case cases[] = {
        {FrontEndKind::Encrypt, "Encrypt", true, "", "com.vornexsoft.Encrypt"},
        {FrontEndKind::Decrypt, "Decrypt", false, "vxa", "com.vornexsoft.Decrypt"},
        {FrontEndKind::SecureDelete, "Secure Delete", true, "", "com.vornexsoft.SecureDelete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb.toStdString());
        Controller controller(c.kind);
        OpenPanelSetup shown;
        controller.setOpenPanel([&](const OpenPanelSetup& setup) {
            shown = setup;
            return std::optional<PathList>();
        });
        controller.open();
        EXPECT_EQ(shown.title, c.verb);
        EXPECT_EQ(shown.foldersToo, c.folders);
        EXPECT_TRUE(shown.severalItems);
        EXPECT_EQ(shown.extension, c.extension);
        EXPECT_EQ(shown.startDir, QFile::encodeName(QDir::homePath()));
        EXPECT_EQ(controller.traits().busName, c.busName);

        pane.tabs.clear();
        controller.openPreferences();
        EXPECT_EQ(pane.tabs, QStringList{c.verb});
    }
}

// The folder of each path is resolved by the kernel, as reading the path would resolve it: ".."
// after a link leads where the link leads, never back by name. The last component is kept.
TEST_F(FrontEndTest, CommandLinePathsBecomeAbsoluteThroughTheKernel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = QFile::encodeName(QDir(dir.path()).canonicalPath());
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(base + "/real/sub")));
    ASSERT_EQ(::symlink("real/sub", (base + "/link").constData()), 0);
    EXPECT_EQ(absoluteItemPaths(
                  {"a", "./real/../a", "link/../victim", "link", "", "caf\xe9", "gone/../x"}, base),
              (PathList{base + "/a", base + "/a", base + "/real/victim", base + "/link",
                        base + "/caf\xe9", base + "/gone/../x"}));
}

TEST(SingleInstanceTest, WithoutASessionBusEachStartWorksAlone) {
    QTemporaryDir runtime;
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    SingleInstance instance(QStringLiteral("com.vornexsoft.Test"));
    EXPECT_EQ(instance.start({"/a"}), SingleInstance::Role::Alone);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtimeDir);
}

} // namespace
