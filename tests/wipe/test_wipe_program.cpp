// Vornex Wipe as a program on a private session bus: one per session.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "testing/private_session_bus.h"

namespace {

// Written once by main before the tests run; when it is true, the test skips instead of failing.
bool g_busMissing = false;

// False also when there is no bus connection or the query fails, since an invalid reply yields a
// default bool.
bool wipeNameOwned() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("com.vornexsoft.Wipe")).value();
}

// A second start brings the running window forward and ends at once; the first keeps running
// and owning the name.
TEST(WipeProgram, ASecondStartHandsOverToTheRunningOne) {
    if (g_busMissing) GTEST_SKIP() << "dbus-daemon (package dbus) is missing: no session bus";
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both processes get the same temporary config folder, which is declared before them and so
    // outlives them.
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(VX_WIPE_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted());
    const QDeadlineTimer deadline(30000);
    // Waiting ends when the name is owned, the first process exits or 30 seconds pass; the
    // assertion below tells success from the other two.
    while (!wipeNameOwned() && first.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(wipeNameOwned()) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(VX_WIPE_PROGRAM), {});
    EXPECT_TRUE(second.waitForFinished(30000)) << "the second start opened a window of its own";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(wipeNameOwned());

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30000));
    // Only a second process that outlasted its 30 seconds is still running here; killing it lets
    // the last wait end.
    if (second.state() != QProcess::NotRunning) second.kill();
    second.waitForFinished();
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Dropped first, so that an inherited address can't lead the test to the user's own session
    // bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication app(argc, argv);
    PrivateSessionBus bus;
    // Listing tests runs none of them, so it needs no bus.
    if (!::testing::GTEST_FLAG(list_tests)) g_busMissing = !bus.start();
    return RUN_ALL_TESTS();
}
