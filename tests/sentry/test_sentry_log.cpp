// The log: its line format, its two settings, where it goes by default.
#include "sentry_fixture.h"

namespace {

using SentryLogTest = SentryTest;

TEST_F(SentryLogTest, EveryLineIsStampedAndOnlyTheFirstOfAMessage) {
    WriteToLog("Standard wipe \"%s\"", "/");
    WriteToLog("%s", "\n\nheader");
    const QString text = QString::fromUtf8(read(logPath()));
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "
                                          "Standard wipe \"/\"$"))
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(": ")); // the message's first line is empty
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "header");
    EXPECT_EQ(lines[4], "");
}

TEST_F(SentryLogTest, LoggingOffOrAnEmptyPathWritesNothing) {
    prefs().setBool(false, QStringLiteral("ksWriteToLog"));
    WriteToLog("one");
    EXPECT_FALSE(exists(logPath()));
    prefs().setBool(true, QStringLiteral("ksWriteToLog"));
    prefs().setString(QString(), QStringLiteral("ksLogFile"));
    WriteToLog("two");
    EXPECT_FALSE(exists(logPath()));
    EXPECT_TRUE(sentryLogPath().isEmpty());
}

TEST_F(SentryLogTest, DefaultIsTheStateFolderAndATildePathIsTheHomeFolder) {
    EXPECT_EQ(sentryLogPath(), QFile::encodeName(logPath()));
    // Settings written elsewhere with the other platform's default mean the same place.
    prefs().setString(QStringLiteral("~/Library/logs/Vornex Sentry.log"),
                      QStringLiteral("ksLogFile"));
    EXPECT_EQ(sentryLogPath(), QFile::encodeName(logPath()));
    prefs().setString(QStringLiteral("~/logs/../agent.log"), QStringLiteral("ksLogFile"));
    WriteToLog("here");
    EXPECT_EQ(sentryLogPath(), QFile::encodeName(home() + "/agent.log"));
    EXPECT_TRUE(read(home() + "/agent.log").endsWith(": here\n"));
}

} // namespace
