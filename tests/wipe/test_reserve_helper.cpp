// The administrator's helper for the superuser's reserve, started through a stand-in for pkexec
// that records what it was given and answers as pkexec and the helper would.
#include "wipe/reserve_helper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Replaces the launcher with a shell script and keeps the paths the script needs in one temporary
// folder. A test writes the script with a chosen exit status, calls wipeReserveAsAdministrator,
// and compares the result with the status and the recorded arguments with the request. The script
// does not start the helper, so nothing is wiped.
class ReserveHelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_helper = m_tmp.filePath(QStringLiteral("vornex-wipe-reserve"));
        m_launcher = QFile::encodeName(m_tmp.filePath(QStringLiteral("pkexec")));
        m_args = m_tmp.filePath(QStringLiteral("args"));
        QFile helper(m_helper);
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/sh\nexit 0\n");
        helper.close();
        chmod(QFile::encodeName(m_helper).constData(), 0755);
    }
    // The replacement holds for the whole process, so it is cleared after each test.
    void TearDown() override { setReserveLauncherForTesting({}, {}); }
    // A stand-in pkexec that writes its arguments one a line and exits with status.
    void launcherExits(int status) {
        QFile f(QFile::decodeName(m_launcher));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Quoting "$@" keeps a path with a space as one argument on one line. The redirection
        // empties the file first, so arguments() shows the latest start alone.
        f.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >'" + QFile::encodeName(m_args) +
                "'\nexit " + QByteArray::number(status) + "\n");
        f.close();
        chmod(m_launcher.constData(), 0755);
        setReserveLauncherForTesting(m_launcher, m_helper);
    }
    QStringList arguments() const {
        QFile f(m_args);
        if (!f.open(QIODevice::ReadOnly)) return {};
        // Drops the empty piece after the last line end.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_tmp;
    QString m_helper, m_args;
    QByteArray m_launcher;
};

TEST_F(ReserveHelperTest, TheLaunchersAnswerSaysWhetherTheReserveWasReached) {
    // Status 0 and 4 count as reached, 126 and 127 share one reason, and another status is named
    // by its number.
    const struct {
        int status;
        bool reached;
        QString reason;
    } cases[] = {
        {0, true, {}},
        {4, true, {}}, // reached; the helper named what stayed out of reach
        {126, false, QStringLiteral("no administrator allowed it")},
        {127, false, QStringLiteral("no administrator allowed it")},
        {3, false, QStringLiteral("the helper ended with status 3")},
    };
    for (const auto& c : cases) {
        launcherExits(c.status);
        const ReserveWipeResult r = wipeReserveAsAdministrator("/mnt/volume with space", 7);
        EXPECT_EQ(r.reached, c.reached) << c.status;
        EXPECT_EQ(r.reason, c.reason) << c.status;
        // Fixes the order of the command line: the helper, the option, its number, then the mount
        // point unsplit.
        EXPECT_EQ(arguments(), (QStringList{m_helper, "--passes", "7", "/mnt/volume with space"}))
            << c.status;
    }
}

TEST_F(ReserveHelperTest, PassesStayInTheHelpersRange) {
    // The range is 1 to 35, and a value outside is moved to the nearer end: 0 and -3 become 1, 99
    // becomes 35.
    for (const auto& [given, sent] : {std::pair{0, "1"}, {-3, "1"}, {35, "35"}, {99, "35"}}) {
        launcherExits(0);
        ASSERT_TRUE(wipeReserveAsAdministrator("/v", given).reached);
        // Index 2 is the number, after the helper's path and "--passes".
        EXPECT_EQ(arguments().value(2), QString::fromLatin1(sent)) << given;
    }
}

TEST_F(ReserveHelperTest, AMissingLauncherIsNamed) {
    // The helper exists here, so the launcher is the one thing that can be reported as missing.
    setReserveLauncherForTesting(QFile::encodeName(m_tmp.filePath("no-pkexec")), m_helper);
    const ReserveWipeResult r = wipeReserveAsAdministrator("/v", 1);
    EXPECT_FALSE(r.reached);
    EXPECT_TRUE(r.reason.contains(m_tmp.filePath("no-pkexec") + " is missing"))
        << r.reason.toStdString();
}

} // namespace
