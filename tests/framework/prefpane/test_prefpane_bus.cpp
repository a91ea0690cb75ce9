// The preference launcher, the suite's notifications and the waits built on them, on a private
// session bus of this test process, with a stand-in for the preferences program.
#include "../support/dialog_fixture.h"
#include "bus_leak_check.h"
#include "testing/private_session_bus.h"

#include "dialogs/work_notice.h"
#include "operations/encrypt.h"
#include "programs/dbus_pref_pane.h"
#include "prefpane/preferences_bus.h"
#include "prefpane/preferences_watcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/prctl.h>

namespace {

using namespace std::chrono_literals;

// The build passes VX_STAND_IN as a string literal. Besides starting it, the tests compare process
// links with this path before they kill anything.
const QString kStandIn = QStringLiteral(VX_STAND_IN);
// Long enough for a stand-in to come up on a busy machine; waited out only when a test fails.
constexpr std::chrono::milliseconds kStartTimeout = 10s;

// Set once in main before the tests run. BusTest's SetUp and TearDown both look at it, because
// googletest runs TearDown even after a skip in SetUp.
bool g_busMissing = false;

// Runs the event loop until done() holds or ten seconds have passed.
bool spinUntil(const std::function<bool()>& done) {
    // The loop runs on this thread, so timers and bus messages are delivered while waiting. done()
    // is asked before the loop, at each tick and once more at the end, so it must bear repeated
    // calls; the last one tells success from a timeout.
    const QDeadlineTimer deadline(10000);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) loop.quit();
    });
    tick.start(10);
    if (!done()) loop.exec();
    return done();
}

bool preferencesServiceOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(kPreferencesService));
}

class BusTest : public DialogTest {
  protected:
    void SetUp() override {
        if (g_busMissing) GTEST_SKIP() << "dbus-daemon (package dbus) is missing: no session bus";
        DialogTest::SetUp();
        ASSERT_TRUE(m_logDir.isValid());
        qputenv("VORNEX_STAND_IN_LOG", QFile::encodeName(logPath()));
        // A wait that never ends fails here rather than holding up the whole run.
        m_watchdog.setSingleShot(true);
        // Fires only if the stuck wait runs an event loop on this thread. _Exit leaves without
        // unwinding, since the blocked call underneath could not be made to return.
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "still waiting after a minute";
            std::_Exit(1);
        });
        m_watchdog.start(60s);
    }
    void TearDown() override {
        if (g_busMissing) return;
        // A launcher a test installed was a local of its body and is already destroyed, so the
        // pointer is dropped before spinUntil runs events again.
        PrefPane::install(nullptr);
        for (const char* name : {"VORNEX_STAND_IN_LOG", "VORNEX_STAND_IN_DELAY_MS",
                                 "VORNEX_STAND_IN_NEVER", "VORNEX_STAND_IN_ON_SWITCH"})
            qunsetenv(name);
        // Stand-ins the launcher started end with the test, and with them their name.
        for (const QString& pid : startedPids())
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() ==
                QFileInfo(kStandIn).canonicalFilePath())
                ::kill(pid.toInt(), SIGTERM);
        EXPECT_TRUE(spinUntil([] { return !preferencesServiceOwned(); }));
        DialogTest::TearDown();
    }
    QString logPath() const { return m_logDir.filePath(QStringLiteral("stand-in.log")); }
    QStringList logLines() const {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // What the stand-ins did, without their process numbers.
    QStringList events() const {
        // Everything after the first blank is kept: "4711 start --tab Decrypt" gives "start --tab
        // Decrypt", and a start without arguments gives "start " with its trailing blank.
        QStringList out;
        for (const QString& line : logLines())
            out << line.section(' ', 1);
        return out;
    }
    // A process in the log may have ended and its number may have passed to another program, which
    // is why TearDown compares the exe link under /proc before it sends a signal.
    QStringList startedPids() const {
        QStringList out;
        for (const QString& line : logLines())
            if (line.section(' ', 1, 1) == QLatin1String("start")) out << line.section(' ', 0, 0);
        return out;
    }
    QStringList alertLines() const {
        QStringList out;
        for (const auto& a : views.alerts())
            out << a.title + " / " + a.text + " / " + a.buttons.join(',') +
                       (a.style == AlertStyle::Critical ? " / critical" : "");
        return out;
    }

    QTemporaryDir m_logDir;
    QTimer m_watchdog;
};

TEST_F(BusTest, RunningEditorSwitchesAtOnceAndIsNotStartedAgain) {
    DBusPrefPane launcher(kStandIn, kStartTimeout);
    PrefPane::install(&launcher);
    QProcess running;
    running.start(kStandIn, {});
    ASSERT_TRUE(spinUntil([&] { return launcher.preferencesLoaded(); }))
        << "\"Preferences Loaded\" never arrived";
    EXPECT_TRUE(launcher.findProcess(QFileInfo(kStandIn).fileName()));
    EXPECT_FALSE(launcher.findProcess(QStringLiteral("no-such-vornex-program")));

    launcher.openPreferencesWithTab(QStringLiteral("Secure Delete"));
    ASSERT_TRUE(spinUntil([&] { return events().size() == 2; }));
    // "start " without arguments is the process this test started; one started by the launcher
    // would carry "--tab".
    EXPECT_EQ(events(), QStringList({"start ", "switch Secure Delete"}));
    EXPECT_TRUE(launcher.preferencesLoaded());
    EXPECT_TRUE(views.alerts().empty());
    running.terminate();
    running.waitForFinished();
}

TEST_F(BusTest, EditorNotRunningIsStartedOnTheTabThenSwitched) {
    // The delay leaves the name unowned for 200 ms after the start, so the launcher has to wait
    // for it before it can switch the tab.
    qputenv("VORNEX_STAND_IN_DELAY_MS", "200");
    DBusPrefPane launcher(kStandIn, kStartTimeout);
    PrefPane::install(&launcher);
    launcher.openPreferencesWithTab(QStringLiteral("Decrypt"));
    ASSERT_TRUE(spinUntil([&] { return events().size() == 2; }));
    EXPECT_EQ(events(), QStringList({"start --tab Decrypt", "switch Decrypt"}));
    EXPECT_TRUE(launcher.preferencesLoaded());
    EXPECT_TRUE(views.alerts().empty());
}

struct FailedOpening {
    const char* name;
    QString program;
    bool neverRegisters;
    QString expectedAlert;
    bool loadedAfter; // the flag was set before opening
};

class OpeningFails : public BusTest, public ::testing::WithParamInterface<FailedOpening> {};

TEST_P(OpeningFails, TellsTheUserAndEndsTheWait) {
    const FailedOpening& c = GetParam();
    if (c.neverRegisters) qputenv("VORNEX_STAND_IN_NEVER", "1");
    // Short, because the NeverRegisters case waits out the whole timeout.
    DBusPrefPane launcher(c.program, 300ms);
    // Sets the loaded flag by hand, so that the check below shows whether opening cleared it: a
    // missing program leaves it set, a started one that never registers ends with it cleared.
    launcher.callbackForPreferences(PrefPane::kPreferencesLoaded);
    launcher.resetDefaultsChanged();
    launcher.openPreferencesWithTab(QStringLiteral("AutoCrypt"));
    EXPECT_FALSE(launcher.waitForDefaultsChanged());
    EXPECT_EQ(alertLines(), QStringList({c.expectedAlert}));
    EXPECT_EQ(launcher.preferencesLoaded(), c.loadedAfter);
    EXPECT_EQ(events(), c.neverRegisters ? QStringList({"start --tab AutoCrypt"}) : QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, OpeningFails,
    ::testing::Values(
        FailedOpening{"Missing", QStringLiteral("/nonexistent/vornex-preferences"), false,
                      "File not found / Vornex Preferences not installed. / OK / critical", true},
        FailedOpening{"NeverRegisters", kStandIn, true,
                      "Unable to open Vornex Preferences / Vornex Preferences may be damaged. / "
                      "OK / critical",
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// How an editor session ends. onSwitch goes into VORNEX_STAND_IN_ON_SWITCH, changed is the
// expected result of the wait, and algorithm is the stored "eAlgorithm" afterwards, with -1 for
// none stored.
struct EditorEnding {
    const char* name;
    const char* onSwitch;
    bool changed;
    int algorithm;
};

class WaitForChange : public BusTest, public ::testing::WithParamInterface<EditorEnding> {};

TEST_P(WaitForChange, EndsWithTheEditorsChangeOrWhenItCloses) {
    const EditorEnding& c = GetParam();
    qputenv("VORNEX_STAND_IN_ON_SWITCH", c.onSwitch);
    DBusPrefPane launcher(kStandIn, kStartTimeout);
    // Reset comes before opening: done later, it could wipe out a change that had already arrived,
    // and the wait would miss it.
    launcher.resetDefaultsChanged();
    launcher.openPreferencesWithTab(QStringLiteral("Encrypt"));
    EXPECT_EQ(launcher.waitForDefaultsChanged(), c.changed);
    EXPECT_EQ(prefs().getInt(QStringLiteral("eAlgorithm"), -1), c.algorithm);
    EXPECT_EQ(events(), QStringList({"start --tab Encrypt", "switch Encrypt"}));
    EXPECT_TRUE(views.alerts().empty());
}

INSTANTIATE_TEST_SUITE_P(Launcher, WaitForChange,
                         ::testing::Values(EditorEnding{"Chosen", "choose:7", true, 7},
                                           EditorEnding{"ClosedWithoutChange", "quit", false, -1},
                                           EditorEnding{"ChangeAnnounced", "post:Defaults Changed",
                                                        true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusTest, AWriteInAnotherProgramReachesTheWatchers) {
    PreferencesWatcher watcher;
    ASSERT_TRUE(watcher.isListening());
    int changes = 0;
    QObject::connect(&watcher, &PreferencesWatcher::defaultsChanged, [&] { ++changes; });
    // Writers without an event loop that end at once, as command lines do: each one's
    // notification must be out before it ends.
    constexpr int kWriters = 5;
    // The writers run one after another and store 61 to 65. execute() blocks without running this
    // thread's event loop, so the count goes up only in spinUntil below.
    for (int i = 1; i <= kWriters; ++i)
        ASSERT_EQ(QProcess::execute(kStandIn, {"--set", "ktWrapChar", QString::number(60 + i)}), 0);
    EXPECT_TRUE(spinUntil([&] { return changes == kWriters; })) << changes;
    EXPECT_EQ(prefs().getInt(QStringLiteral("ktWrapChar"), 0), 60 + kWriters);
}

class EncryptWithoutAlgorithm : public BusTest,
                                public ::testing::WithParamInterface<EditorEnding> {};

// encryptFiles is not handed the launcher and reaches it through PrefPane, hence the install. Once
// the editor ends it goes on to the passphrase or to a second alert.
TEST_P(EncryptWithoutAlgorithm, GoesOnOnceTheEditorEnds) {
    const EditorEnding& c = GetParam();
    qputenv("VORNEX_STAND_IN_ON_SWITCH", c.onSwitch);
    DBusPrefPane launcher(kStandIn, kStartTimeout);
    PrefPane::install(&launcher);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alpha");
    file.close();
    // Only the step this path uses is queued: DialogTest::TearDown fails the test when scripted
    // steps are left over.
    if (c.changed)
        views.passphrase("pw");
    else
        views.answerAlert(0); // Cancel to "must specify"

    const OperationOutcome outcome = encryptFiles({QFile::encodeName(file.fileName())});
    QStringList titles;
    for (const auto& a : views.alerts())
        titles << a.title;
    QStringList expected{"You have not selected an encryption algorithm yet."};
    if (!c.changed) expected << "You must specify an algorithm before encrypting.";
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(outcome.status, c.changed ? OperationStatus::Done : OperationStatus::Cancelled);
    EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("a.txt.vxa"))), c.changed);
}

INSTANTIATE_TEST_SUITE_P(Launcher, EncryptWithoutAlgorithm,
                         ::testing::Values(EditorEnding{"Chosen", "choose:1", true, 1},
                                           EditorEnding{"ClosedWithoutChange", "quit", false, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// After install(nullptr) prefPane() still yields an object to call. Its opening must leave nothing
// to wait for, or the last line would hang. Without the fixture, the test is not skipped when
// dbus-daemon is missing.
TEST(InertLauncher, NobodyWaitsForAnEditorThatCannotCome) {
    PrefPane::install(nullptr);
    PrefPane& pane = *PrefPane::prefPane();
    pane.resetDefaultsChanged();
    pane.openPreferencesWithTab(QStringLiteral("Encrypt"));
    EXPECT_FALSE(pane.waitForDefaultsChanged());
}

// A notification server and a file manager of the test's own, on a connection of their own:
// they record what they are asked and answer Notify with id 7.
class FakeDesktop : public QDBusVirtualObject {
  public:
    explicit FakeDesktop(QDBusConnection bus) : m_bus(bus) {}
    // One object serves both paths and goes by the member name alone. Calls it does not know are
    // recorded too, then returned as unhandled, which makes Qt answer with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls << message.member();
        if (message.member() == "Notify") {
            notifies << message.arguments();
            // Sent as an unsigned integer, the type Notify returns; the test has to pass the same
            // 7 to emitAction so that the signal matches this notification.
            connection.send(message.createReply(QVariant::fromValue(uint(7))));
            return true;
        }
        if (message.member() == "ShowItems" || message.member() == "ShowFolders") {
            shown << message.member() + ' ' + message.arguments().value(0).toStringList().join(',');
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return QString(); }
    void emitAction(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        m_bus.send(signal);
    }
    QStringList calls, shown;
    QList<QVariantList> notifies;

  private:
    QDBusConnection m_bus;
};

TEST_F(BusTest, AFinishedJobIsAnnouncedAndShowInFolderOpensTheFileManager) {
    OperationOutcome made;
    made.archivePath = "/home/u/Reports.vxa";
    const WorkNotice notice = *encryptNotice({"/home/u/Reports"}, made);
    EXPECT_EQ(notice.summary, "Encrypted into Reports.vxa");
    EXPECT_FALSE(encryptNotice({"/home/u/Reports"}, cancelledOutcome()));
    EXPECT_EQ(deleteNotice({"/home/u/a", "/home/u/b"}, OperationOutcome())->summary,
              "Destroyed 2 items");
    EXPECT_EQ(decryptNotice("/home/u/in/R.vxa", OperationOutcome())->showItem, "/home/u/in");

    DesktopNotifier notifier(QStringLiteral("vornex-encrypt"));
    // No server: nothing is sent, nothing waits.
    notifier.notify(notice);
    EXPECT_FALSE(notifier.pending());

    // A second connection with its own name on the bus, so the notifier's calls travel through the
    // daemon. Both ends live on this thread: the fake can answer only while spinUntil runs the
    // loop.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake");
    ASSERT_TRUE(fake.isConnected());
    FakeDesktop desktop(fake);
    ASSERT_TRUE(fake.registerVirtualObject("/org/freedesktop/Notifications", &desktop));
    ASSERT_TRUE(fake.registerVirtualObject("/org/freedesktop/FileManager1", &desktop));
    // The names are taken after the objects are registered, so whoever sees a name can already
    // call its object.
    ASSERT_TRUE(fake.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(fake.registerService("org.freedesktop.FileManager1"));

    notifier.notify(notice);
    ASSERT_TRUE(spinUntil([&] { return desktop.notifies.size() == 1 && notifier.pending(); }));
    const QVariantList args = desktop.notifies[0];
    EXPECT_EQ(args.value(3).toString(), "Encrypted into Reports.vxa");
    EXPECT_TRUE(args.value(4).toString().contains("/home/u/Reports.vxa"));
    EXPECT_EQ(args.value(5).toStringList(), (QStringList{"show-in-folder", "Show in folder"}));
    desktop.emitAction(7, QStringLiteral("show-in-folder"));
    EXPECT_TRUE(spinUntil([&] { return !notifier.pending(); }));
    EXPECT_EQ(desktop.shown, QStringList{"ShowItems file:///home/u/Reports.vxa"});

    // The desktop object is a local, and copies of the connection keep it open past
    // disconnectFromBus until they are destroyed, so names and objects are withdrawn first.
    fake.unregisterService("org.freedesktop.Notifications");
    fake.unregisterService("org.freedesktop.FileManager1");
    fake.unregisterObject("/org/freedesktop/Notifications");
    fake.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("fake");
}

// An editor that never answers: nothing but a quit request can end the wait.
class SilentPane : public PrefPane {
  public:
    // openingStarted() and nothing after it: no change and no failure follows, so
    // waitForDefaultsChanged really has to wait.
    void openPreferencesWithTab(const QString&) override { openingStarted(); }
    bool findProcess(const QString&) const override { return false; }
};

TEST(QuitRequest, EndsAWaitForTheEditor) {
    // Were the wait to spin, nothing in this thread could stop it: a watchdog thread can.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            std::fputs("the wait for the editor did not end on a quit request\n", stderr);
            std::_Exit(1);
        }
    });
    // As in a program: the wait runs inside the application's loop, the request comes there.
    SilentPane pane;
    pane.resetDefaultsChanged();
    pane.openPreferencesWithTab(QStringLiteral("Encrypt"));
    // Starts as true, so the final check passes only if the wait ran and returned false.
    bool changed = true;
    QTimer::singleShot(0, [&] {
        // Queued before the wait begins but run only by an event loop, so the quit arrives inside
        // the wait. It must end both that wait and exec() below.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        changed = pane.waitForDefaultsChanged();
    });
    QCoreApplication::exec();
    EXPECT_FALSE(changed);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_one();
    // The thread uses locals of this test by reference, and destroying a std::thread that was not
    // joined ends the program.
    watchdog.join();
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // Without a bus of our own, none at all: never the user's.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // D-Bus clients may fall back to the socket named bus in this folder when no address is set.
    qunsetenv("XDG_RUNTIME_DIR");
    PrivateSessionBus bus;
    // Listing the tests runs none of them, so no bus is started for it.
    if (!::testing::GTEST_FLAG(list_tests)) g_busMissing = !bus.start();
    return RUN_ALL_TESTS();
}
