// The task runner and its actions on real files: the order of the actions, the log lines, the
// closing action, cancellation.
#include "sentry_fixture.h"

#include "../framework/test_wipe_mounts.h"
#include "sentry/agent_views.h"
#include "sentry/closing_action.h"
#include "sentry/sentry_tasks.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kLogOutCheck = QStringLiteral("Check \"Midnight Security Check\", at log-out:");

class RecordingClosing : public ClosingFacility {
  public:
    ClosingResult send(ClosingAction action) override {
        sent << closingActionName(action);
        return answer;
    }
    QStringList sent;
    ClosingResult answer{ClosingResult::Sent, 0, QStringLiteral("test")};
};

class SentryTasksTest : public SentryTest {
  protected:
    void SetUp() override {
        SentryTest::SetUp();
        progress = SentryProgress::sentryProgress();
        agentViews = std::make_unique<AgentViews>(&views, &views, *progress);
        ViewFactory::install(agentViews.get());
        context = std::make_unique<TaskContext>(*progress);
        context->closing = &closing;
    }
    void TearDown() override {
        ViewFactory::install(&views);
        SentryTest::TearDown();
    }
    int32_t run(const QList<SentryCheck>& checks) {
        for (const SentryCheck& c : checks)
            context->sentryChecks.addCheck(c);
        QList<int> all;
        for (int i = 0; i < checks.size(); ++i)
            all << i;
        return sentry::runSentryTasks(all, *context);
    }
    QStringList deletion(const QString& path) const {
        return {"Securely deleting  " + path + " ", "(Successful)"};
    }
    QStringList folder(const QString& path) const {
        return {"Deleting folder  \"" + path + "\": ", "(Successful)"};
    }

    ScriptedSentryViews sentryViews;
    std::unique_ptr<SentryProgress> progress;
    std::unique_ptr<AgentViews> agentViews;
    std::unique_ptr<TaskContext> context;
    RecordingClosing closing;
};

TEST_F(SentryTasksTest, DeletingAFolderWithTwoFilesLogsEachStepContentsFirst) {
    write("doomed/a.txt");
    write("doomed/b.txt");
    progress->run();
    EXPECT_EQ(sentry::deleteFiles({at("doomed")}, *context), 0);
    EXPECT_EQ(logLines(),
              deletion(at("doomed/b.txt")) + deletion(at("doomed/a.txt")) + folder(at("doomed")));
    EXPECT_FALSE(exists(at("doomed")));
    EXPECT_TRUE(sentryViews.progress.contains("text:Secure deleting:\n" + at("doomed/a.txt")));
}

TEST_F(SentryTasksTest, MissingItemsEmptyListsAndLinksAreLoggedAsSuch) {
    write("kept/inside.txt");
    ASSERT_EQ(symlink(QFile::encodeName(at("kept")).constData(),
                      QFile::encodeName(at("link")).constData()),
              0);
    progress->run();
    sentry::deleteFiles({}, *context);
    sentry::deleteFiles({at("nothing here"), at("link")}, *context);
    EXPECT_EQ(logLines(),
              QStringList({"Deleting symbolic link  \"" + at("link") + "\": ", "(Successful)",
                           "File or folder \"" + at("nothing here") + "\" not found"}));
    EXPECT_FALSE(exists(at("link")));
    EXPECT_EQ(read(at("kept/inside.txt")), "data\n"); // the link was not followed
}

// Browser caches and the like hold names that are not UTF-8; they are deleted and logged as
// they are on disk.
TEST_F(SentryTasksTest, NamesThatAreNotUtf8AreDeletedAndLoggedByteForByte) {
    const QByteArray folder = QFile::encodeName(home()) + "/cache\xff";
    const QByteArray file = folder + "/entry\xfe";
    ASSERT_EQ(mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::close(::open(file.constData(), O_CREAT | O_WRONLY, 0600)), 0);
    progress->run();
    EXPECT_EQ(sentry::deletePaths({folder}, *context), 0);
    EXPECT_NE(access(folder.constData(), F_OK), 0);
    const QByteArray log = read(logPath());
    EXPECT_TRUE(log.contains("Securely deleting  " + file + " \n")) << log.toStdString();
    EXPECT_TRUE(log.contains("Deleting folder  \"" + folder + "\": \n")) << log.toStdString();
}

TEST_F(SentryTasksTest, TwoChecksRunUnderOneHeaderAndOnlyTheShutDownIsSent) {
    write("first.txt");
    write("second.txt");
    EXPECT_EQ(run({deleting({at("first.txt")}, 3), deleting({at("second.txt")}, 1)}), 0);
    sentry::sendShutdown(*context);
    const QStringList expected =
        QStringList({"", "",
                     "Vornex Sentry X Version 3.1 was run and the following actions "
                     "were performed:"}) +
        QStringList{kLogOutCheck} + deletion(at("first.txt")) + QStringList{kLogOutCheck} +
        deletion(at("second.txt")) + QStringList({"Sending \"Shut Down\":", "(Sent to test)"});
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(closing.sent, QStringList{"Shut Down"});
    EXPECT_TRUE(sentryViews.progress.contains("show"));
    EXPECT_EQ(sentryViews.progress.last(), "close");
    EXPECT_FALSE(progress->isRunning());
}

// A check that clears the recent documents empties the desktop's list in the run, logs the step
// and securely deletes the list's former contents with the agent's own deletion.
TEST_F(SentryTasksTest, ClearingRecentDocumentsEmptiesTheDesktopsList) {
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(at(".local/share")));
    write(".local/share/recently-used.xbel",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/"
          "desktop-bookmarks\" "
          "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
          "  <bookmark href=\"file:///home/user/secret-plans.pdf\" added=\"2024-01-01T10:00:00Z\" "
          "modified=\"2024-01-01T10:00:00Z\" visited=\"2024-01-01T10:00:00Z\"/>\n"
          "</xbel>\n");
    SentryCheck check = deleting({});
    check.wipeOptions.clearHistory = 1;
    check.wipeOptions.clearDetails = 2;
    EXPECT_EQ(run({check}), 0);
    qputenv("XDG_DATA_HOME", savedData);

    const QByteArray list = read(at(".local/share/recently-used.xbel"));
    EXPECT_TRUE(list.contains("<xbel")) << list.constData();
    EXPECT_FALSE(list.contains("secret-plans")) << list.constData();
    const QStringList lines = logLines();
    const qsizetype step = lines.indexOf("Clear Recent Documents:");
    ASSERT_GE(step, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.mid(step).join('\n').contains("Securely deleting  "))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(sentryViews.progress.contains("text:Clear Recent Documents..."));
}

// The log names each check of a run and what started it.
TEST_F(SentryTasksTest, TheLogNamesEachCheckAndItsTrigger) {
    SentryCheck daily = deleting({}), weekly = deleting({}), monthly = deleting({}),
                late = deleting({});
    daily.description = "Daily";
    daily.checkTime = 1;
    daily.dailyHour = 12;
    daily.dailyMinute = 5;
    daily.dailyPM = false;
    weekly.description = "Weekly";
    weekly.checkTime = 2;
    weekly.weeklyDay = 2;
    weekly.weeklyHour = 1;
    weekly.weeklyMinute = 30;
    weekly.weeklyPM = true;
    monthly.description = "Monthly";
    monthly.checkTime = 3;
    monthly.monthlyDay = 31;
    monthly.monthlyHour = 12;
    monthly.monthlyMinute = 0;
    monthly.monthlyPM = true;
    late = daily;
    late.description = "Late";
    context->late = {4};
    EXPECT_EQ(run({deleting({}), daily, weekly, monthly, late}), 0);
    EXPECT_EQ(logLines().mid(3),
              QStringList({kLogOutCheck, "Check \"Daily\", daily at 00:05:",
                           "Check \"Weekly\", weekly on Monday at 13:30:",
                           "Check \"Monthly\", monthly on day 31 at 12:00:",
                           "Check \"Late\", daily at 00:05, late: the computer was asleep:"}));
}

TEST_F(SentryTasksTest, ACheckWithoutActionsStillAsksForItsClosingAction) {
    SentryCheck nothing = deleting({}, 2);
    EXPECT_EQ(run({nothing}), 0);
    EXPECT_EQ(logLines().mid(3), QStringList{kLogOutCheck}); // the header and the check only
    EXPECT_TRUE(context->bRestart);
    sentry::sendShutdown(*context);
    EXPECT_EQ(closing.sent, QStringList{"Restart"});
}

TEST_F(SentryTasksTest, CancelStopsTheRunAndItsClosingAction) {
    write("list/a.txt");
    write("list/b.txt");
    write("list/c.txt");
    write("later.txt");
    sentryViews.cancelAtText = "Secure deleting:\n" + at("list/c.txt");
    EXPECT_EQ(run({deleting({at("list")}, 1), deleting({at("later.txt")})}), 13);
    const QStringList lines = logLines();
    const QString cancelled = QString::fromUtf8(GetErrorText(13));
    EXPECT_EQ(
        lines.mid(4),
        QStringList(
            {"Securely deleting  " + at("list/c.txt") + " ", "(Unsuccessful: " + cancelled + ")",
             "Securely deleting  " + at("list/b.txt") + " ", "(Unsuccessful: " + cancelled + ")",
             "Securely deleting  " + at("list/a.txt") + " ", "(Unsuccessful: " + cancelled + ")",
             "Failed to securely wipe 3 files."}));
    EXPECT_TRUE(exists(at("later.txt")));
    EXPECT_TRUE(exists(at("list/a.txt")));
    EXPECT_FALSE(context->bShutdown);
}

TEST_F(SentryTasksTest, AFailedClosingActionIsLoggedAndTold) {
    context->bLogoff = true;
    closing.answer = ClosingResult{ClosingResult::NotFound, 0, QString()};
    sentry::sendShutdown(*context);
    closing.answer = ClosingResult{ClosingResult::Failed, 1, QStringLiteral("logind")};
    sentry::sendShutdown(*context);
    EXPECT_EQ(logLines(),
              QStringList({"Sending \"Log Out\":",
                           "(Unsuccessful: neither systemd-logind nor a desktop session manager "
                           "is there to take it)",
                           "Sending \"Log Out\":",
                           "(Unsuccessful: logind refused it: Operation not permitted)"}));
    ASSERT_EQ(sentryViews.alerts.size(), 2u);
    EXPECT_EQ(sentryViews.alerts[0].title, "Vornex Sentry");
    EXPECT_EQ(sentryViews.alerts[0].text, "Log Out failed: neither systemd-logind nor a desktop "
                                          "session manager is there to take it");
    EXPECT_EQ(sentryViews.alerts[1].text,
              "Log Out failed: logind refused it: Operation not permitted");
    EXPECT_EQ(sentryViews.alerts[0].seconds, 60); // nobody may be there to answer
}

TEST_F(SentryTasksTest, AVolumeThatIsNotMountedIsLoggedAndTheRunGoesOn) {
    write("after.txt");
    SentryCheck wipe = deleting({at("after.txt")});
    wipe.wipeOptions.wipeKind = 0;
    wipe.wipeOptions.stdFiles = QStringList{at("no volume")};
    SentryCheck thorough = deleting({});
    thorough.wipeOptions.wipeKind = 1;
    thorough.wipeOptions.thorFiles = QStringList{at("no volume")};
    EXPECT_EQ(run({wipe, thorough}), 0);
    EXPECT_EQ(logLines().mid(4, 3), QStringList({"Standard wipe \"" + at("no volume") + "\"",
                                                 "(Unsuccessful: Volume not found)",
                                                 "Securely deleting  " + at("after.txt") + " "}));
    EXPECT_EQ(logLines().mid(8),
              QStringList({kLogOutCheck, "Thorough wipe \"" + at("no volume") + "\"",
                           "(Unsuccessful: Volume not found)"}));
}

// Small volumes of the test's own: a standard and a thorough wipe of their free space.
class SentryVolumeTest : public SentryTasksTest {
  protected:
    void SetUp() override {
        SentryTasksTest::SetUp();
        volume = at("volume");
        QDir().mkpath(volume);
        if (!mounts.tmpfs(QFile::encodeName(volume), "size=2m")) GTEST_SKIP() << mounts.why();
        prefs().setInt(1, QStringLiteral("sdOverwriteHD"));
    }
    ScratchMounts mounts;
    QString volume;
};

TEST_F(SentryVolumeTest, ThoroughWipeOfHiddenFilesOnlySkipsTheSlack) {
    write("volume/.hidden");
    SentryCheck thorough = deleting({});
    thorough.wipeOptions.wipeKind = 1;
    thorough.wipeOptions.thorFiles = QStringList{volume};
    EXPECT_EQ(run({thorough}), 0);
    EXPECT_EQ(logLines().mid(4).first(), "Thorough wipe \"" + volume + "\"");
    EXPECT_EQ(logLines().last(), "(Unsuccessful: no slack wiped: \"" + volume +
                                     "\" holds no file that is not hidden and that you may write)");
    EXPECT_EQ(read(volume + "/.hidden"), "data\n");
}

TEST_F(SentryVolumeTest, StandardAndThoroughWipesSucceed) {
    write("volume/one.txt", "one");
    write("volume/sub/two.txt", "two");
    SentryCheck standard = deleting({});
    standard.wipeOptions.stdFiles = QStringList{volume};
    standard.wipeOptions.wipeKind = 0;
    SentryCheck thorough = deleting({});
    thorough.wipeOptions.wipeKind = 1;
    thorough.wipeOptions.thorFiles = QStringList{volume};
    EXPECT_EQ(run({standard, thorough}), 0);
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains("(Successful)")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "(Successful)") << lines.join('\n').toStdString();
    EXPECT_EQ(context->gNumFiles, 2u);
    EXPECT_EQ(context->gFilesSoFar, 2u);
    EXPECT_EQ(read(volume + "/sub/two.txt"), "two");
    EXPECT_TRUE(sentryViews.progress.contains("text:Wiping slack of " + volume + "/one.txt"));
}

} // namespace
