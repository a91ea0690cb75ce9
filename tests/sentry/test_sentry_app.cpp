// The agent as a whole: its busy token, status item, the minute's check with its worker, the
// end of the session, and the log-out mode.
#include "sentry_fixture.h"

#include "preferences/domain_damage.h"
#include "preferences/domain_store.h"

#include "sentry/busy_token.h"
#include "sentry/sentry_app.h"
#include "sentry/session_end.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <ctime>
#include <thread>

namespace {

TEST(SentryBusyToken, IsGivenBackByAnotherThreadThanTheOneThatTookIt) {
    BusyToken token;
    ASSERT_TRUE(token.tryTake());
    EXPECT_FALSE(token.tryTake());
    std::thread worker([&token] { token.release(); });
    worker.join();
    EXPECT_TRUE(token.tryTake());
    std::thread later([&token] { token.release(); });
    token.take(); // waits for the other thread
    later.join();
    EXPECT_TRUE(token.isHeld());
}

TEST(SentryMenu, ExitAndPauseAreEnabledOnlyWhileNothingRuns) {
    struct Case {
        const char* title;
        bool idle, busy;
    };
    const Case cases[] = {{"Pause Vornex Sentry", true, false},
                          {"Exit Vornex Sentry", true, false},
                          // The rule is case-sensitive: "Unpause" holds no "Pause".
                          {"Unpause Vornex Sentry", true, true},
                          {"Preferences…", true, true},
                          {"About Vornex Sentry", true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(SentryApp::validateMenuItem(c.title, true), c.idle) << c.title;
        EXPECT_EQ(SentryApp::validateMenuItem(c.title, false), c.busy) << c.title;
    }
}

class SentryAppTest : public SentryTest {
  protected:
    void SetUp() override {
        SentryTest::SetUp();
        // The scripted clock's minute, as the checks are set.
        const time_t now = time_t(views.seconds());
        gmtime_r(&now, &minute);
    }
    // A daily check due in the scripted clock's minute that deletes path.
    SentryCheck dueNow(const QString& path) {
        SentryCheck c = deleting({path});
        c.checkTime = 1;
        c.dailyHour = uint8_t(minute.tm_hour % 12 == 0 ? 12 : minute.tm_hour % 12);
        c.dailyPM = minute.tm_hour >= 12;
        c.dailyMinute = uint8_t(minute.tm_min);
        return c;
    }
    std::unique_ptr<SentryApp> start(bool logoutHook) {
        SentryApp::Options options;
        options.logoutHook = logoutHook;
        options.watchLogind = false;
        options.timer = false;
        options.wakeAt = [this](int64_t when) { wakes << when; };
        auto app = std::make_unique<SentryApp>(options);
        app->finishLaunching();
        return app;
    }
    QStringList statusItems() const {
        QStringList items;
        for (const QString& s : sentryViews.status)
            if (s.startsWith("items:")) items << s.mid(6);
        return items;
    }

    ScriptedSentryViews sentryViews;
    tm minute{};
    QList<int64_t> wakes;
};

TEST_F(SentryAppTest, TheStatusItemShowsBusyPausedAndIdle) {
    auto app = start(false);
    app->waitForWorker(); // the decryption at start: nothing waits
    QCoreApplication::processEvents();
    EXPECT_EQ(sentryViews.status.mid(0, 2),
              QStringList({"icon:0", "items:Pause Vornex Sentry|Preferences…|Help|About Vornex "
                                     "Sentry|Exit Vornex Sentry"}));
    EXPECT_TRUE(statusItems().contains("Pause Vornex Sentry(off)|Preferences…|Help|About "
                                       "Vornex Sentry|Exit Vornex Sentry(off)"));
    EXPECT_EQ(app->statusIcon(), StatusIcon::Normal);

    sentryViews.chosen(SentryApp::PauseItem);
    EXPECT_EQ(app->statusIcon(), StatusIcon::Pause);
    EXPECT_TRUE(statusItems().last().startsWith("Unpause Vornex Sentry|"));
    sentryViews.chosen(SentryApp::PreferencesItem);
    EXPECT_EQ(pane.tabs, QStringList{"Vornex Sentry"});
    sentryViews.chosen(SentryApp::HelpItem);
    EXPECT_TRUE(views.events().contains("help html/sentry.html"));

    // Paused, the minute's check runs nothing.
    write("kept.txt");
    setChecks({dueNow(at("kept.txt"))});
    app->periodicalCheck();
    EXPECT_FALSE(app->busy());
    EXPECT_TRUE(exists(at("kept.txt")));
}

TEST_F(SentryAppTest, ADueCheckRunsOnceAndOneDueDuringARunIsLoggedAsSkipped) {
    write("doomed.txt");
    SentryCheck later = dueNow(at("never.txt"));
    later.dailyMinute = uint8_t((later.dailyMinute + 10) % 60);
    setChecks({dueNow(at("doomed.txt")), later});
    auto app = start(false);
    app->waitForWorker();

    app->periodicalCheck();
    ASSERT_TRUE(app->busy()); // the worker waits for the main thread to show its window
    app->periodicalCheck();
    app->waitForWorker();
    QCoreApplication::processEvents();
    EXPECT_FALSE(exists(at("doomed.txt")));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.first(),
              "\"Midnight Security Check\" was due now but did not run: another run was still "
              "under way.");
    EXPECT_EQ(lines.count("Vornex Sentry X Version 3.1 was run and the following actions were "
                          "performed:"),
              1);
    EXPECT_EQ(app->statusIcon(), StatusIcon::Normal);
    EXPECT_EQ(sentryViews.progress.count("show"), 1);
    // The minute has passed: nothing more runs. The later check's time is the wake-up time.
    views.advance(60 * 1000000ull);
    app->periodicalCheck();
    EXPECT_FALSE(app->busy());
    EXPECT_EQ(wakes.size(), 1);
}

TEST_F(SentryAppTest, TheSessionsEndRunsTheLogOutWorkOnceAndTheHookThenDoesNothing) {
    write("first.txt");
    write("second.txt");
    setChecks({deleting({at("first.txt")})});
    auto app = start(false);
    app->waitForWorker();
    int done = 0;
    app->beginSentryTask("logout", [&done] { ++done; });
    app->beginSentryTask("shutdown", [&done] { ++done; });
    app->waitForWorker();
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(exists(at("first.txt")));
    EXPECT_EQ(logLines().count("Failed to securely wipe 0 files."), 1);
    app->beginSentryTask("restart", [&done] { ++done; });
    EXPECT_EQ(done, 3);
    // Exit is refused while the session ends.
    QSignalSpy quit(app.get(), &SentryApp::quitRequested);
    app->pressExit();
    QCoreApplication::processEvents();
    EXPECT_EQ(quit.count(), 0);
    app.reset();

    // The hook after the session finds the note and leaves everything alone.
    setChecks({deleting({at("second.txt")})});
    EXPECT_TRUE(QFile::exists(QFile::decodeName(logoutWorkNotePath())));
    sentryViews.status.clear();
    auto hook = start(true);
    QSignalSpy hookQuit(hook.get(), &SentryApp::quitRequested);
    EXPECT_TRUE(hookQuit.wait(5000));
    EXPECT_TRUE(exists(at("second.txt")));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(logoutWorkNotePath())));
}

TEST_F(SentryAppTest, LogOutModeHasNoStatusItemRunsTheLogOutChecksAndQuits) {
    write("doomed/a.txt");
    SentryCheck timed = dueNow(at("kept.txt"));
    write("kept.txt");
    setChecks({timed, deleting({at("doomed")}, 1)});
    auto app = start(true);
    QSignalSpy quit(app.get(), &SentryApp::quitRequested);
    ASSERT_TRUE(quit.wait(10000));
    EXPECT_TRUE(sentryViews.status.isEmpty());
    EXPECT_FALSE(exists(at("doomed")));
    EXPECT_TRUE(exists(at("kept.txt")));
    EXPECT_FALSE(logLines().join('\n').contains("Sending")); // no closing action at log-out
}

// A damaged settings file: the agent says so in its log, naming the file and its copy, and runs
// nothing from defaults it was not given.
TEST_F(SentryAppTest, ADamagedSettingsFileIsLoggedAndNothingRuns) {
    write("doomed/a.txt");
    setChecks({deleting({at("doomed")}, 1)});
    const QString file = DomainStore(kVornexDomain).filePath();
    QByteArray bytes = read(file);
    bytes.chop(bytes.size() - bytes.lastIndexOf('}'));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes); // the closing brace lost
    }
    auto app = start(true);
    QSignalSpy quit(app.get(), &SentryApp::quitRequested);
    ASSERT_TRUE(quit.wait(10000));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(file + "\" is damaged").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(file + ".bad").size(), 1);
    EXPECT_TRUE(lines.contains("Automatic encryption and the checks did not run: the settings "
                               "file is damaged."))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(exists(at("doomed/a.txt")));
    setDamageReporter(nullptr);
}

} // namespace
