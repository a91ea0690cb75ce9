// Vornex Wipe's controller with a scripted window and scripted alerts, its worker on a real
// thread: the enabling rules and the questions before a wipe, and each mode end to end on small
// loop-mounted ext4 volumes (the images scanned for what had to go), the table rebuilt when a
// volume is mounted during a wipe, Cancel, and quitting during a wipe.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/support/dialog_fixture.h"
#include "scripted_wipe_window.h"
#include "wipe/reserve_helper.h"
#include "wipe_test_volumes.h"

namespace {

const QString kOutOfReach = QStringLiteral("Some free space was out of reach");

// Whether the calling thread runs at nice 19 in the idle I/O class.
bool threadRunsAtLowPriority() {
    const pid_t tid = pid_t(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    const long io = syscall(SYS_ioprio_get, 1, tid);
    return errno == 0 && nice == 19 && io >= 0 && (io >> 13) == 3;
}

// The I/O class of the calling thread (3: idle, 2: best-effort), -1 when it cannot be read.
int ioClassOfThisThread() {
    const long io = syscall(SYS_ioprio_get, 1, pid_t(syscall(SYS_gettid)));
    return io < 0 ? -1 : int(io >> 13);
}

// Holds the worker where the engine fills the free space, after atHold ran on the worker thread,
// until release() (or, so that a failure cannot hang the run, a while).
class HeldWorker : public WipeWorkerObserver {
  public:
    void fillingFreeSpace(const WipeVolume&) override {
        {
            std::lock_guard lock(m_mutex);
            m_held = true;
        }
        if (atHold) atHold();
        std::unique_lock lock(m_mutex);
        m_releasedInTime =
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_release; });
        m_held = false;
    }
    bool isHeld() {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_release = true;
        m_changed.notify_all();
    }
    bool wasReleased() {
        std::lock_guard lock(m_mutex);
        return m_releasedInTime;
    }

    std::function<void()> atHold;
    std::atomic<bool> mounted{false};

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_release = false;
    bool m_releasedInTime = false;
};

class WipeAppTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        prefs().setInt(1, QStringLiteral("sdOverwriteHD"));
        m_base = QFile::encodeName(m_tmp.path());
    }
    void TearDown() override {
        m_controller.reset();
        DialogTest::TearDown();
    }

    WipeController& launch() {
        m_controller = std::make_unique<WipeController>(window);
        m_controller->launch();
        return *m_controller;
    }
    // A volume of the test's own; empty (and the reason in why()) where none can be had.
    QByteArray volume(const QByteArray& name, int megabytes = 24, bool keepBack = false) {
        if (!m_volumesReady && !m_volumes.setUp(m_base + "/t")) return {};
        m_volumesReady = true;
        return m_volumes.ext4(name, megabytes, {}, keepBack);
    }
    // Chooses mode and the volume, presses Start, and waits for the worker to end.
    void run(WipeMode mode, const QByteArray& mountPoint) {
        m_controller->mountAndUnmountNotification();
        window.choose(*m_controller, mode);
        ASSERT_TRUE(window.select(*m_controller, mountPoint)) << mountPoint.constData();
        window.labels.clear();
        window.values.clear();
        window.indeterminateChanges.clear();
        m_controller->pressStart();
        ASSERT_TRUE(waitForWorker(*m_controller));
    }
    QStringList alertTitles() const {
        QStringList titles;
        for (const auto& a : views.alerts())
            titles << a.title;
        return titles;
    }
    QStringList fillFiles(const QByteArray& dir) const {
        return QDir(QFile::decodeName(dir)).entryList({"_temp*.vorx"}, QDir::Files);
    }

    ScriptedWipeWindow window;
    std::unique_ptr<WipeController> m_controller;
    QTemporaryDir m_tmp;
    QByteArray m_base;
    TestVolumes m_volumes;
    bool m_volumesReady = false;
};

// Start is there for a chosen volume, or for the memory mode without one; pressed without a
// volume it says so. The memory mode starts at once; a complete wipe of the system's volume is
// refused before anything starts. A fill file an interrupted wipe left is asked about first.
TEST_F(WipeAppTest, StartRulesAndTheQuestionsBeforeAWipe) {
    const QByteArray leftover = m_base + "/_temp0badcafe.vorx";
    ASSERT_TRUE(writeFile(leftover, "fill"));
    ASSERT_TRUE(writeFile(configDir().toUtf8() + "/com.vornexsoft.temp.json",
                          QJsonDocument(QJsonObject{{"Vornex Wipe", QString(leftover)}}).toJson()));
    views.answerAlert(1);
    WipeController& c = launch();
    ASSERT_EQ(alertTitles(), QStringList{"Vornex Wipe did not close correctly."});
    EXPECT_FALSE(exists(leftover));
    EXPECT_FALSE(window.startEnabled);
    EXPECT_EQ(window.closeTitle, "Close");

    const int root = window.rowOf("/");
    if (root < 0) GTEST_SKIP() << "\"/\" is not among the volumes here";
    window.select(c, "/");
    EXPECT_TRUE(window.startEnabled);
    window.selection.clear();
    c.itemSelect();
    EXPECT_FALSE(window.startEnabled);
    c.pressStart();
    ASSERT_EQ(views.alerts().size(), 2u);
    EXPECT_EQ(views.alerts()[1].text,
              "No volume was selected. Please choose a volume and press 'Start' again.");
    EXPECT_FALSE(c.threadIsRunning());

    window.choose(c, WipeMode::Complete);
    window.select(c, "/");
    c.pressStart();
    ASSERT_EQ(views.alerts().size(), 3u);
    EXPECT_EQ(views.alerts()[2].title, "A complete wipe of \"/\" is refused.");
    EXPECT_EQ(views.alerts()[2].style, AlertStyle::Critical);
    EXPECT_FALSE(c.threadIsRunning());

    WipeMode ranMode = WipeMode::Standard;
    qsizetype ranVolumes = -1;
    c.setWork([&](WipeWorker& worker) {
        ranMode = worker.mode();
        ranVolumes = worker.volumes().size();
    });
    window.selection.clear();
    window.choose(c, WipeMode::Memory);
    EXPECT_TRUE(window.startEnabled);
    c.pressStart();
    EXPECT_FALSE(window.controlsEnabled) << "disabled before the worker can post anything";
    EXPECT_EQ(window.closeTitle, "Cancel");
    EXPECT_FALSE(window.menuItemEnabled);
    ASSERT_TRUE(waitForWorker(c));
    EXPECT_EQ(ranMode, WipeMode::Memory);
    EXPECT_EQ(ranVolumes, 0);
    EXPECT_TRUE(window.controlsEnabled);
    EXPECT_TRUE(window.menuItemEnabled);
    EXPECT_EQ(window.closeTitle, "Close");

    pane.loadsAtOnce = true;
    c.pressOptions();
    EXPECT_EQ(pane.tabs, QStringList{"Secure Delete"});
    EXPECT_FALSE(window.optionsEnabled);
    QEventLoop loop;
    QTimer::singleShot(WipeController::kOptionsCheckMs + 200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(window.optionsEnabled) << "back once the preferences have loaded";
    c.pressHelp();
    EXPECT_TRUE(views.events().contains("help html/wipe.html"));
}

// The standard mode overwrites the free space: what a deleted file left there is gone, on a
// worker thread at the lowest priority; the window shows each stage and is idle again after.
// An ordinary user's free-space wipe of ext4 leaves the superuser's reserve: the question
// offers it to the administrator's helper (a stand-in for pkexec here), and the report says it
// was reached, or why not. The user is a child process of the test run as root.
TEST_F(WipeAppTest, TheSuperusersReserveIsOfferedToTheAdministrator) {
    if (!m_volumesReady && !m_volumes.setUp(m_base + "/t")) GTEST_SKIP() << m_volumes.why();
    m_volumesReady = true;
    const QByteArray vol = m_volumes.ext4("reserve", 24, {}, false, 5);
    if (vol.isEmpty()) GTEST_SKIP() << m_volumes.why();
    // The folders above the volume open to the user, the volume writable.
    for (QByteArray dir = vol; dir.startsWith(m_base) && dir.size() >= m_base.size();
         dir = QFile::encodeName(QFileInfo(QFile::decodeName(dir)).path()))
        chmod(dir.constData(), 0755);
    ASSERT_EQ(chmod(vol.constData(), 01777), 0);
    const QByteArray launcher = m_base + "/pkexec";
    const QByteArray args = m_base + "/out/args";
    const QByteArray helper = m_base + "/vornex-wipe-reserve";
    ASSERT_TRUE(writeFile(helper, "#!/bin/sh\nexit 0\n"));
    chmod(helper.constData(), 0755);
    // What the child saw, in a folder it may write; the settings readable by it.
    const QByteArray outDir = m_base + "/out";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(outDir)));
    ASSERT_EQ(chmod(outDir.constData(), 0777), 0);
    const QByteArray seen = outDir + "/seen";
    const QByteArray config = QFile::encodeName(configDir());
    chmod(QFile::encodeName(QFileInfo(configDir()).path()).constData(), 0755);
    chmod(config.constData(), 0777);
    for (const QString& f : QDir(configDir()).entryList(QDir::Files))
        chmod(QFile::encodeName(configDir() + "/" + f).constData(), 0666);
    const struct {
        int launcherStatus;
        int answer; // to the question: 1 wipe as administrator, 0 skip
        QString report;
    } cases[] = {
        {0, 1, "kept for the superuser were wiped as administrator."},
        {126, 1, "kept for the superuser and were out of reach: no administrator allowed it."},
        {0, 0, "kept for the superuser and were out of reach."},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(launcher, "#!/bin/sh\necho \"$@\" >" + args + "\nexit " +
                                            QByteArray::number(c.launcherStatus) + "\n"));
        chmod(launcher.constData(), 0755);
        QFile::remove(QFile::decodeName(args));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
            setReserveLauncherForTesting(launcher, QFile::decodeName(helper));
            views.answerAlert(c.answer);
            launch();
            m_controller->mountAndUnmountNotification();
            window.choose(*m_controller, WipeMode::Standard);
            if (!window.select(*m_controller, vol)) _exit(101);
            m_controller->pressStart();
            if (!waitForWorker(*m_controller)) _exit(102);
            QFile out(QFile::decodeName(seen));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) _exit(103);
            for (const auto& a : views.alerts())
                out.write((a.title + "|" + a.buttons.value(0) + "|" + a.text + "\n").toUtf8());
            out.close();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        QFile in(QFile::decodeName(seen));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QString shown = QString::fromUtf8(in.readAll());
        EXPECT_TRUE(shown.startsWith("Wipe the superuser's reserve?|Wipe as Administrator|\"" +
                                     vol + "\": "))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.report)) << shown.toStdString();
        EXPECT_EQ(QFile::exists(QFile::decodeName(args)), c.answer == 1) << shown.toStdString();
        if (c.answer == 1) {
            QFile a(QFile::decodeName(args));
            ASSERT_TRUE(a.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(a.readAll().trimmed()),
                      QString::fromUtf8(helper + " --passes 1 " + vol));
        }
    }
}

TEST_F(WipeAppTest, StandardModeLeavesNothingInTheFreeSpace) {
    const QByteArray vol = volume("std");
    if (vol.isEmpty()) GTEST_SKIP() << m_volumes.why();
    const QByteArray image = m_volumes.imageOf(vol);
    ASSERT_TRUE(leaveInFreeSpace(vol, marker('f')));
    ASSERT_GT(countInImage(image, marker('f')), 100);
    launch();
    // Asked by the worker itself: by the time its messages reach the window it may be gone.
    std::atomic<bool> lowPriority{false};
    m_controller->setWork([&](WipeWorker& worker) {
        lowPriority = threadRunsAtLowPriority();
        worker.run();
    });

    const int rebuilds = window.rebuilds;
    run(WipeMode::Standard, vol);
    EXPECT_EQ(countInImage(image, marker('f'), vol), 0);
    EXPECT_TRUE(fillFiles(vol).isEmpty());
    EXPECT_TRUE(lowPriority);
    EXPECT_TRUE(views.alerts().empty());
    EXPECT_EQ(window.labels.mid(0, 2),
              (QStringList{"Initializing...", "Wiping free space on volume \"" + vol + "\""}));
    EXPECT_TRUE(window.labelShown("Finishing..."));
    EXPECT_TRUE(window.values.contains(100));
    EXPECT_EQ(window.label, "") << "idle again";
    EXPECT_EQ(window.progress, 0);
    EXPECT_TRUE(window.controlsEnabled);
    // Unless a mount elsewhere (a test running beside this one) rebuilt the table meanwhile:
    // that deselects every row.
    if (window.rebuilds == rebuilds) {
        EXPECT_TRUE(window.startEnabled) << "the volume is still selected";
    }

    // Blocks ext4 keeps back even from the superuser stay as they were, and the user is told.
    const QByteArray held = volume("held", 24, true);
    ASSERT_FALSE(held.isEmpty()) << m_volumes.why();
    run(WipeMode::Standard, held);
    ASSERT_EQ(alertTitles(), QStringList{kOutOfReach});
    EXPECT_TRUE(views.alerts()[0].text.startsWith("\"" + held + "\": "));
    EXPECT_TRUE(views.alerts()[0].text.contains("keeps them back even from the superuser"));
}

// The thorough mode wipes the slack of every file, then the free space; a volume without a file
// to wipe the slack of is passed over with a message, its free space left alone.
TEST_F(WipeAppTest, ThoroughModeWipesSlackThenFreeSpace) {
    const QByteArray vol = volume("thorough");
    const QByteArray empty = volume("empty");
    if (vol.isEmpty() || empty.isEmpty()) GTEST_SKIP() << m_volumes.why();
    const QByteArray image = m_volumes.imageOf(vol);
    ASSERT_TRUE(writeFile(vol + "/notes.txt", "short"));
    syncVolume(vol);
    ASSERT_TRUE(putInSlack(vol + "/notes.txt", image, marker('s')));
    ASSERT_TRUE(leaveInFreeSpace(vol, marker('f')));
    ASSERT_TRUE(leaveInFreeSpace(empty, marker('e')));
    launch();

    run(WipeMode::Thorough, vol);
    EXPECT_EQ(countInImage(image, marker('s'), vol), 0);
    EXPECT_EQ(countInImage(image, marker('f'), vol), 0);
    const QStringList labels = window.labels;
    const qsizetype counting = labels.indexOf("Counting files...");
    const qsizetype slack = labels.indexOf("Wiping slack of " + vol + "/notes.txt");
    const qsizetype space = labels.indexOf("Wiping free space on volume \"" + vol + "\"");
    EXPECT_TRUE(counting >= 0 && counting < slack && slack < space)
        << labels.join('|').toStdString();
    EXPECT_EQ(window.indeterminateChanges, (QList<bool>{true, false, false}));
    EXPECT_TRUE(views.alerts().empty());

    run(WipeMode::Thorough, empty);
    ASSERT_EQ(alertTitles(), QStringList{"No slack to wipe"});
    EXPECT_EQ(views.alerts()[0].text, "There were no non-hidden files or files with write "
                                      "permissions to wipe the slack on the \"" +
                                          empty + "\"");
    EXPECT_GT(countInImage(m_volumes.imageOf(empty), marker('e'), empty), 0);
}

// The complete mode counts first and asks, naming the volume and the count: "No" leaves
// everything. With a file even root may not write, "Yes" deletes the rest, keeps that file and
// its folder, says so and leaves the free space; once nothing is in the way it empties the
// volume and wipes the free space too.
TEST_F(WipeAppTest, CompleteModeAsksThenDeletesWhatItMay) {
    const QByteArray vol = volume("complete");
    if (vol.isEmpty()) GTEST_SKIP() << m_volumes.why();
    const QByteArray image = m_volumes.imageOf(vol);
    for (const char* rel : {"a.txt", "docs/b.txt", "docs/deep/c.txt", "keep/locked.txt"})
        ASSERT_TRUE(writeFile(vol + "/" + rel, "data"));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(vol + "/empty")));
    ASSERT_TRUE(setImmutable(vol + "/keep/locked.txt", true));
    ASSERT_TRUE(leaveInFreeSpace(vol, marker('f')));
    launch();

    views.answerAlert(0);
    run(WipeMode::Complete, vol);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, "Vornex Wipe");
    EXPECT_EQ(views.alerts()[0].style, AlertStyle::Critical);
    EXPECT_EQ(views.alerts()[0].buttons, (QStringList{"Wipe", "Cancel"}));
    EXPECT_TRUE(views.alerts()[0].text.startsWith(
        "Complete wipe was selected: every file you may write on the chosen volumes will be "
        "destroyed. Do you want to continue?"));
    // a.txt, b.txt, c.txt, deep, docs, empty
    EXPECT_TRUE(views.alerts()[0].text.contains("\"" + vol + "\" (" + image + "): 6 files"))
        << views.alerts()[0].text.toStdString();
    EXPECT_TRUE(exists(vol + "/a.txt"));

    views.answerAlert(1);
    run(WipeMode::Complete, vol);
    ASSERT_EQ(views.alerts().size(), 3u);
    EXPECT_EQ(views.alerts()[2].title,
              "There was an error deleting one or more files on the volume");
    // It names what failed and why; lost+found, kept on purpose, is not among them.
    EXPECT_TRUE(views.alerts()[2].text.startsWith("\"" + vol + "/keep/locked.txt\": "))
        << views.alerts()[2].text.toStdString();
    EXPECT_FALSE(views.alerts()[2].text.contains("lost+found"));
    for (const char* gone : {"a.txt", "docs", "empty"})
        EXPECT_FALSE(exists(vol + "/" + gone)) << gone;
    EXPECT_TRUE(exists(vol + "/keep/locked.txt"));
    EXPECT_TRUE(exists(vol + "/lost+found"));
    EXPECT_GT(countInImage(image, marker('f'), vol), 0) << "the free space is not wiped";
    EXPECT_FALSE(window.labels.contains("Wiping free space on volume \"" + vol + "\""));

    ASSERT_TRUE(setImmutable(vol + "/keep/locked.txt", false));
    views.answerAlert(1);
    run(WipeMode::Complete, vol);
    ASSERT_EQ(views.alerts().size(), 4u);
    EXPECT_TRUE(views.alerts()[3].text.contains(": 2 files"));
    EXPECT_EQ(QDir(QFile::decodeName(vol))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"lost+found"});
    EXPECT_EQ(countInImage(image, marker('f'), vol), 0);
}

// A volume mounted while a wipe runs rebuilds the table and clears the selection; the wipe goes
// on to its end.
TEST_F(WipeAppTest, MountingDuringAWipeRebuildsTheTable) {
    const QByteArray vol = volume("running");
    const QByteArray later = volume("later", 8);
    if (vol.isEmpty() || later.isEmpty()) GTEST_SKIP() << m_volumes.why();
    m_volumes.unmount(later);
    launch();
    ASSERT_LT(window.rowOf(later), 0);
    // The worker, held while the engine fills the free space, mounts the volume; it goes on
    // once the table shows that volume, the wipe still under way.
    HeldWorker held;
    held.atHold = [&] {
        held.mounted = m_volumes.mounts().remount(m_volumes.imageOf(later), later, "loop");
    };
    m_controller->setObserver(&held);
    bool rebuiltWhileRunning = false;
    window.onRebuild = [&] {
        if (!held.isHeld() || window.rowOf(later) < 0) return;
        rebuiltWhileRunning = m_controller->threadIsRunning();
        held.release();
    };

    run(WipeMode::Standard, vol);
    EXPECT_TRUE(held.mounted);
    EXPECT_TRUE(held.wasReleased()) << "the table was not rebuilt while the worker was held";
    EXPECT_TRUE(rebuiltWhileRunning);
    EXPECT_TRUE(window.selection.isEmpty());
    EXPECT_FALSE(window.startEnabled) << "nothing is selected any more";
    EXPECT_TRUE(window.labelShown("Finishing..."));
    EXPECT_TRUE(fillFiles(vol).isEmpty());
    EXPECT_TRUE(views.alerts().empty());
}

// Cancel stops the wipe at its next step and the window is idle again. Quitting during a wipe
// asks: "No" changes nothing; "Yes" cancels, waits for the worker, and lets the program end.
// Either way the fill file is gone and so is its record.
TEST_F(WipeAppTest, CancelAndQuitDuringAWipe) {
    const QByteArray vol = volume("quit", 32);
    if (vol.isEmpty()) GTEST_SKIP() << m_volumes.why();
    prefs().setInt(200, QStringLiteral("sdOverwriteHD"));
    WipeController& c = launch();
    bool asked = false;
    window.onProgress = [&] {
        if (asked || !window.label.startsWith("Wiping free space") || window.progress == 0) return;
        asked = true;
        views.answerAlert(0);
        EXPECT_FALSE(c.applicationShouldTerminate());
        EXPECT_TRUE(c.threadIsRunning());
        c.pressClose();
    };
    run(WipeMode::Standard, vol);
    EXPECT_TRUE(asked);
    EXPECT_EQ(alertTitles(), QStringList{"Wipe still in progress"});
    EXPECT_EQ(views.alerts()[0].text, "Are you sure you want to quit?");
    EXPECT_EQ(window.closeTitle, "Close");
    EXPECT_TRUE(fillFiles(vol).isEmpty());

    asked = false;
    bool ended = false;
    window.onProgress = [&] {
        if (asked || !window.label.startsWith("Wiping free space") || window.progress == 0) return;
        asked = true;
        views.answerAlert(1);
        ended = c.applicationShouldTerminate();
        EXPECT_FALSE(c.threadIsRunning());
    };
    window.choose(c, WipeMode::Standard);
    window.select(c, vol);
    c.pressStart();
    ASSERT_TRUE(waitForWorker(c));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(c.appIsTerminated());
    EXPECT_FALSE(window.controlsEnabled) << "no End Thread while quitting";
    EXPECT_TRUE(fillFiles(vol).isEmpty());
    QFile record(configDir() + "/com.vornexsoft.temp.json");
    EXPECT_TRUE(!record.open(QIODevice::ReadOnly) ||
                QJsonDocument::fromJson(record.readAll()).object().isEmpty());
}

// A wipe works in the idle I/O class; once the user stops it, its last writes no longer wait
// behind every other program's.
TEST_F(WipeAppTest, AStoppedWipeLeavesTheIdleIoClass) {
    WipeController& c = launch();
    std::atomic<int> before{-1}, after{-1};
    c.setWork([&](WipeWorker& worker) {
        before = ioClassOfThisThread();
        for (int i = 0; i < 1000 && worker.shouldContinue(); ++i)
            QThread::msleep(10);
        after = ioClassOfThisThread();
    });
    window.choose(c, WipeMode::Memory);
    c.pressStart();
    for (int i = 0; i < 1000 && before == -1; ++i)
        QThread::msleep(10);
    c.pressClose();
    ASSERT_TRUE(waitForWorker(c));
    EXPECT_EQ(before.load(), 3);
    EXPECT_EQ(after.load(), 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
