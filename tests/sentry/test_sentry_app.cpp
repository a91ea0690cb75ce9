// The agent as a whole: its busy token, status item, the minute's check with its worker, the
// end of the session, and the log-out mode.
#include "sentry_fixture.h"

#include "preferences/domain_damage.h"
#include "preferences/domain_store.h"

#include "sentry/busy_token.h"
#include "sentry/schedule.h"
#include "sentry/sentry_app.h"
#include "sentry/session_end.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QSignalSpy>

#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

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
        options.wakeAt = [this](int64_t when) {
            wakes << when;
            wakesAskedAt << views.seconds();
            return wakingPermitted;
        };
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
    QList<int64_t> wakes, wakesAskedAt;
    bool wakingPermitted = true;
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
    EXPECT_EQ(logLines().count("Securely deleting  " + at("first.txt") + " "), 1);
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

// A log-out called off (while its work runs, or after) leaves nothing behind: the next real one
// runs all of the work again, the hook after it too, and Exit quits again.
TEST_F(SentryAppTest, ACalledOffLogOutIsUndone) {
    for (const bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "called off while the work runs" : "called off after it");
        write("doomed.txt");
        setChecks({deleting({at("doomed.txt")})});
        auto app = start(false);
        app->waitForWorker();
        int done = 0;
        app->beginSentryTask("logout", [&done] { ++done; });
        if (whileRunning) app->sessionEndCalledOff();
        app->waitForWorker();
        QCoreApplication::processEvents();
        if (!whileRunning) app->sessionEndCalledOff();
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(exists(at("doomed.txt")));
        EXPECT_FALSE(app->sessionEnding());
        EXPECT_FALSE(QFile::exists(QFile::decodeName(logoutWorkNotePath())));

        // The next log-out runs everything again.
        write("doomed.txt");
        app->beginSentryTask("logout", [&done] { ++done; });
        app->waitForWorker();
        QCoreApplication::processEvents();
        EXPECT_EQ(done, 2);
        EXPECT_FALSE(exists(at("doomed.txt")));
        app->sessionEndCalledOff();

        // And quitting is allowed again.
        QSignalSpy quit(app.get(), &SentryApp::quitRequested);
        app->pressExit();
        QCoreApplication::processEvents();
        EXPECT_EQ(quit.count(), 1);
        app.reset();

        // The hook of a later log-out finds no note and runs the work.
        write("doomed.txt");
        auto hook = start(true);
        QSignalSpy hookQuit(hook.get(), &SentryApp::quitRequested);
        EXPECT_TRUE(hookQuit.wait(10000));
        EXPECT_FALSE(exists(at("doomed.txt")));
    }
}

// The hook without a display asks nothing: the checks that need no answer run, the auto-crypt
// list stays and the log says why; the next log-in says so in the log and a notification.
TEST_F(SentryAppTest, TheHookWithoutADisplayRunsTheChecksAndTheNextLogInTellsOfTheFiles) {
    write("list/a.txt");
    write("doomed.txt");
    prefs().setArray({at("list")}, QStringLiteral("acFiles"));
    setChecks({deleting({at("doomed.txt")})});
    SentryViewFactory::install(nullptr);
    auto hook = start(true);
    QSignalSpy hookQuit(hook.get(), &SentryApp::quitRequested);
    ASSERT_TRUE(hookQuit.wait(10000));
    hook.reset();
    SentryViewFactory::install(&sentryViews);
    EXPECT_TRUE(exists(at("list/a.txt")));
    EXPECT_FALSE(exists(at("doomed.txt")));
    EXPECT_TRUE(logLines().contains("Automatic encryption was not done: no display could be "
                                    "opened to ask for the passphrase. 1 listed items stay "
                                    "unencrypted."));
    EXPECT_TRUE(views.alerts().empty());

    auto app = start(false);
    app->waitForWorker();
    const QStringList told = sentryViews.notices.filter("not encrypted");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(
        told[0].startsWith("Vornex Sentry: Your files were not encrypted at the log-out of "));
    EXPECT_TRUE(logLines().last().startsWith("Your files were not encrypted at the log-out of "))
        << logLines().join('\n').toStdString();
    app.reset();
    // Said once.
    sentryViews.notices.clear();
    start(false)->waitForWorker();
    EXPECT_TRUE(sentryViews.notices.isEmpty());
}

// The agent says once where it lives, shows when the next check comes and when it last ran,
// and shows itself when it is started again.
TEST_F(SentryAppTest, TheStatusSaysWhereTheAgentIsAndWhatComesNext) {
    SentryCheck later = dueNow(at("x.txt"));
    later.dailyMinute = uint8_t((later.dailyMinute + 10) % 60);
    setChecks({later});
    auto app = start(false);
    app->waitForWorker();
    QCoreApplication::processEvents();
    ASSERT_EQ(sentryViews.notices.size(), 1);
    EXPECT_TRUE(sentryViews.notices[0].startsWith("Vornex Sentry is running: "));
    EXPECT_TRUE(sentryViews.notices[0].contains("applications menu"));
    const QStringList schedules = sentryViews.status.filter(QRegularExpression("^schedule:"));
    ASSERT_FALSE(schedules.isEmpty());
    EXPECT_EQ(schedules.first().section('|', 1), "Not yet");
    EXPECT_NE(schedules.first().section('|', 0, 0), "schedule:No timed check");
    EXPECT_NE(schedules.last().section('|', 1), "Not yet"); // the decryption at start ran
    EXPECT_EQ(sentryViews.presented, 0);
    app->showStatus();
    EXPECT_EQ(sentryViews.presented, 1);
    app.reset();
    start(false)->waitForWorker();
    EXPECT_EQ(sentryViews.notices.size(), 1);
}

// A run with a failed check shows the failed icon and sends one notification naming the check
// and what failed, until a run succeeds or the user looks (the menu, the status window).
TEST_F(SentryAppTest, AFailedCheckChangesTheIconAndIsToldUntilARunSucceedsOrTheUserLooks) {
    SentryCheck failing = dueNow(QString());
    failing.description = "Nightly wipe";
    failing.wipeOptions.filesOrDirs.clear();
    failing.wipeOptions.wipeKind = 0;
    failing.wipeOptions.stdFiles = {"/no/such/volume"};
    setChecks({failing});
    auto app = start(false);
    app->waitForWorker();
    QCoreApplication::processEvents();
    sentryViews.notices.clear();
    const auto run = [&] {
        app->periodicalCheck();
        app->waitForWorker();
        QCoreApplication::processEvents();
    };
    const auto lastOf = [this](const QString& kind) {
        const QStringList all = sentryViews.status.filter(QRegularExpression('^' + kind + ':'));
        return all.isEmpty() ? QString() : all.last().mid(kind.size() + 1);
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        StatusIcon icon;
        int notices;
    };
    const Step steps[] = {
        {"a run fails", run, StatusIcon::Failed, 1},
        {"the menu is opened", [&] { sentryViews.chosen(kStatusItemOpened); }, StatusIcon::Normal,
         1},
        {"it fails again", run, StatusIcon::Failed, 2},
        {"the status window is shown", [&] { app->showStatus(); }, StatusIcon::Normal, 2},
        {"it fails once more", run, StatusIcon::Failed, 3},
        {"a run succeeds",
         [&] {
             write("doomed.txt");
             setChecks({dueNow(at("doomed.txt"))});
             run();
         },
         StatusIcon::Normal, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(app->statusIcon(), step.icon);
        EXPECT_EQ(lastOf("icon"), QString::number(int(step.icon)));
        EXPECT_EQ(sentryViews.notices.size(), step.notices)
            << sentryViews.notices.join('\n').toStdString();
        EXPECT_EQ(lastOf("tooltip").section('\n', 0, 0),
                  step.icon == StatusIcon::Failed
                      ? QString::fromUtf8("Vornex Sentry: the last run failed (“Nightly wipe”)")
                      : QString("Vornex Sentry"));
    }
    ASSERT_FALSE(sentryViews.notices.isEmpty());
    EXPECT_EQ(sentryViews.notices.first(),
              QString::fromUtf8("A security check failed: “Nightly wipe”: volume "
                                "\"/no/such/volume\" not found\nThe log of Vornex Sentry tells "
                                "more."));
    EXPECT_FALSE(exists(at("doomed.txt")));
}

// The tooltip and the status window name the next timed check and its time, or say that the
// agent is paused.
TEST_F(SentryAppTest, TheTooltipNamesTheNextCheckOrThePause) {
    ASSERT_LT(minute.tm_min + 20, 60) << "the scripted clock's hour would change";
    SentryCheck sooner = dueNow(at("x.txt")), later = dueNow(at("y.txt"));
    later.description = "Later";
    later.dailyMinute = uint8_t(later.dailyMinute + 20);
    sooner.description = "Sooner";
    sooner.dailyMinute = uint8_t(sooner.dailyMinute + 10);
    const auto lastOf = [this](const QString& kind) {
        const QStringList all = sentryViews.status.filter(QRegularExpression('^' + kind + ':'));
        return all.isEmpty() ? QString() : all.last().mid(kind.size() + 1);
    };
    const auto when = [this](int minutes) {
        const int64_t at = (int64_t(views.seconds()) / 60 + minutes) * 60;
        return QDateTime::fromSecsSinceEpoch(at).toString("yyyy-MM-dd HH:mm");
    };
    struct Case {
        const char* what;
        QList<SentryCheck> checks;
        bool paused;
        QString tooltip, next;
    };
    const Case cases[] = {
        {"the sooner of two, second in the list",
         {later, sooner},
         false,
         "Vornex Sentry\nNext check: Sooner, " + when(10),
         "Sooner, " + when(10)},
        {"one",
         {later},
         false,
         "Vornex Sentry\nNext check: Later, " + when(20),
         "Later, " + when(20)},
        {"none timed",
         {deleting({at("z.txt")})},
         false,
         "Vornex Sentry\nNo timed check",
         "No timed check"},
        {"paused",
         {sooner},
         true,
         "Vornex Sentry: paused\nPaused: no check runs",
         "None: Vornex Sentry is paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setChecks(c.checks);
        sentryViews.status.clear();
        auto app = start(false);
        app->waitForWorker();
        QCoreApplication::processEvents();
        if (c.paused) sentryViews.chosen(SentryApp::PauseItem);
        EXPECT_EQ(lastOf("tooltip"), c.tooltip);
        EXPECT_EQ(lastOf("schedule").section('|', 0, 0), c.next);
    }
}

// The timer's clock stops while the computer sleeps: at wake-up a check whose minute passed runs
// once, and the log says it ran late.
TEST_F(SentryAppTest, ACheckMissedWhileAsleepRunsOnceAtWakeUpLoggedAsLate) {
    write("slept.txt");
    SentryCheck soon = dueNow(at("slept.txt"));
    soon.description = "Soon";
    soon.dailyMinute = uint8_t((soon.dailyMinute + 5) % 60);
    ASSERT_LT(minute.tm_min + 5, 60) << "the scripted clock's hour would change";
    setChecks({soon});
    auto app = start(false);
    app->waitForWorker();
    app->periodicalCheck(); // looks at the minute now: nothing due
    EXPECT_FALSE(app->busy());
    views.advance(10 * 60 * 1000000ull); // asleep for ten minutes
    app->systemWoke();
    app->waitForWorker();
    QCoreApplication::processEvents();
    EXPECT_FALSE(exists(at("slept.txt")));
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines
                  .filter(QRegularExpression("^\"Soon\" was due at \\d{4}-\\d\\d-\\d\\d "
                                             "\\d\\d:\\d\\d while the computer was asleep: it "
                                             "runs late, now\\.$"))
                  .size(),
              1)
        << lines.join('\n').toStdString();
    // Not again: neither at the next wake-up nor at the next minute.
    write("slept.txt");
    app->systemWoke();
    app->periodicalCheck();
    app->waitForWorker();
    EXPECT_TRUE(exists(at("slept.txt")));
}

// Waking the computer is asked for only for a time still to come; where it is not permitted,
// the log says so once.
TEST_F(SentryAppTest, WakingIsAskedForOnlyAheadAndARefusalIsLoggedOnce) {
    const QString cannot = "The computer cannot be woken from sleep for the checks: that needs "
                           "the CAP_WAKE_ALARM privilege, which Vornex Sentry does not have. A "
                           "check due while the computer sleeps runs when it wakes.";
    for (const bool permitted : {true, false}) {
        SCOPED_TRACE(permitted ? "permitted" : "not permitted");
        wakes.clear();
        wakesAskedAt.clear();
        QFile::remove(logPath());
        wakingPermitted = permitted;
        time_t now = time_t(views.seconds());
        gmtime_r(&now, &minute);
        if (minute.tm_min + 20 >= 60) { // on to the next hour, so that the case's minutes fit
            views.advance(uint64_t(60 - minute.tm_min) * 60 * 1000000ull);
            now = time_t(views.seconds());
            gmtime_r(&now, &minute);
        }
        SentryCheck a = dueNow(at("a.txt")), b = dueNow(at("b.txt"));
        a.dailyMinute = uint8_t((a.dailyMinute + 10) % 60);
        b.dailyMinute = uint8_t((b.dailyMinute + 20) % 60);
        ASSERT_LT(minute.tm_min + 20, 60) << "the scripted clock's hour would change";
        setChecks({a, b});
        auto app = start(false);
        app->waitForWorker();
        app->periodicalCheck();
        views.advance(11 * 60 * 1000000ull); // past a: the next is b
        app->periodicalCheck();
        app->waitForWorker();
        QCoreApplication::processEvents();
        ASSERT_EQ(wakes.size(), 2);
        EXPECT_LT(wakes[0], wakes[1]);
        for (qsizetype i = 0; i < wakes.size(); ++i)
            EXPECT_GT(wakes[i], wakesAskedAt[i]);
        EXPECT_EQ(logLines().count(cannot), permitted ? 0 : 1);
    }
}

// A browser profile as the history clearing finds it, with what brings the visited pages back
// (session stores, icons of pages) and what must stay (bookmarks, passwords).
class SentryBrowserTest : public SentryAppTest {
  protected:
    QString firefox(const QString& rel) const { return at(".mozilla/firefox/" + rel); }
    QString chromium(const QString& rel) const {
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        return (config.startsWith('/') ? QFile::decodeName(config) : at(".config")) +
               "/chromium/Default/" + rel;
    }
    void makeProfiles() {
        write(".mozilla/firefox/profiles.ini", "[Profile0]\nName=p\nIsRelative=1\nPath=p1\n");
        write(".mozilla/firefox/p1/prefs.js", "user_pref(\"browser.startup.page\", 3);\n");
        write(".mozilla/firefox/p1/logins.json", "{\"logins\":[]}");
        for (const char* rel : {"sessionstore.jsonlz4", "sessionstore-backups/recovery.jsonlz4",
                                "sessionstore-backups/previous.jsonlz4"})
            write(QStringLiteral(".mozilla/firefox/p1/") + rel, "https://vanish.example/");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(firefox("p1/favicons.sqlite")).constData(), &db),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE moz_icons(id INTEGER PRIMARY KEY, icon_url TEXT);"
                               "CREATE TABLE moz_pages_w_icons(id INTEGER PRIMARY KEY, "
                               "page_url TEXT);"
                               "CREATE TABLE moz_icons_to_pages(page_id INTEGER, icon_id INTEGER);"
                               "INSERT INTO moz_icons VALUES(1, 'https://vanish.example/i.ico');"
                               "INSERT INTO moz_pages_w_icons VALUES(1, 'https://vanish.example/');"
                               "INSERT INTO moz_icons_to_pages VALUES(1, 1);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        QDir().mkpath(chromium("Sessions"));
        for (const char* rel : {"Preferences", "Bookmarks", "Login Data"})
            writeAt(chromium(rel), "kept");
        for (const char* rel : {"Sessions/Session_13", "Sessions/Tabs_13", "Current Session"})
            writeAt(chromium(rel), "https://vanish.example/");
    }
    void writeAt(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Every file below the home folder whose bytes name the visited page.
    QStringList vanishing() const {
        QStringList found;
        QDirIterator it(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (read(path).contains("vanish.example")) found << path;
        }
        return found;
    }
    SentryCheck clearing() {
        SentryCheck c = dueNow(QString());
        c.wipeOptions.filesOrDirs.clear();
        c.wipeOptions.clearHistory = 1;
        c.wipeOptions.clearDetails = 8 | 16;
        return c;
    }
};

TEST_F(SentryBrowserTest, ClearingAHistoryClearsWhatBringsItBack) {
    makeProfiles();
    setChecks({clearing()});
    auto app = start(false);
    app->waitForWorker();
    app->periodicalCheck();
    app->waitForWorker();
    QCoreApplication::processEvents();
    EXPECT_EQ(vanishing(), QStringList());
    for (const QString& kept : {firefox("p1/logins.json"), chromium("Bookmarks"),
                                chromium("Login Data"), firefox("p1/favicons.sqlite")})
        EXPECT_TRUE(exists(kept)) << kept.toStdString();
}

// A profile whose browser runs is left alone, and cleared at the agent's next start.
TEST_F(SentryBrowserTest, AProfileSkippedWhileItsBrowserRanIsClearedAtTheNextStart) {
    makeProfiles();
    write(".mozilla/firefox/p1/.parentlock", "");
    setChecks({clearing()});
    const int lockFd =
        open(QFile::encodeName(firefox("p1/.parentlock")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lockFd, F_OFD_SETLK, &lock), 0);
    auto app = start(false);
    app->waitForWorker();
    app->periodicalCheck();
    app->waitForWorker();
    QCoreApplication::processEvents();
    app.reset();
    close(lockFd);
    EXPECT_TRUE(logLines().contains("(Unsuccessful: Firefox is running)"));
    EXPECT_TRUE(exists(firefox("p1/sessionstore.jsonlz4")));
    setChecks({});

    start(false)->waitForWorker();
    EXPECT_EQ(vanishing(), QStringList());
    EXPECT_EQ(logLines().count("Clearing the browser profiles skipped at the last run because "
                               "their browser was running:"),
              1);
    // Once.
    start(false)->waitForWorker();
    EXPECT_EQ(logLines().count("Clearing the browser profiles skipped at the last run because "
                               "their browser was running:"),
              1);
}

TEST(SentrySchedule, TheNextCheckMayBeDaysAhead) {
    SentryCheck weekly;
    weekly.checkTime = 2;
    weekly.weeklyDay = 2; // Monday
    weekly.weeklyHour = 8;
    weekly.weeklyMinute = 15;
    weekly.weeklyPM = false;
    SentryCheckArray checks;
    checks.addCheck(weekly);
    // Wednesday 2021-03-03 12:00 UTC: the next Monday is 2021-03-08.
    EXPECT_EQ(nextCheckAfter(checks, 1614772800), std::optional<int64_t>(1615191300));
    EXPECT_EQ(nextCheckAfter(SentryCheckArray(), 1614772800), std::nullopt);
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
