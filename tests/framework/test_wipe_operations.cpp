// The wipe operations end to end on real small volumes: the free-space wipe with the question
// about an earlier run's fill file, the reserve and TRIM; the slack wipe that never follows a
// link; the question about volumes where old data may survive.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "operations/wipe.h"
#include "support/dialog_fixture.h"
#include "test_wipe_mounts.h"
#include "vornex/callbacks.h"
#include "wipe/wipe_limits.h"

namespace {

class WipeOperationsTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        m_base = QFile::encodeName(m_tmp.path());
        prefs().setInt(1, QStringLiteral("sdOverwriteHD"));
    }

    // A tmpfs of the test's own at <base>/<name>; skips where that is not permitted.
    QByteArray tmpfs(const QByteArray& name, const QByteArray& options) {
        const QByteArray dir = m_base + "/" + name;
        QDir().mkpath(QFile::decodeName(dir));
        if (getuid() != 0) {
            m_skip = "needs root to mount test volumes";
            return {};
        }
        if (!m_mounts.tmpfs(dir, options)) {
            m_skip = m_mounts.why();
            return {};
        }
        return dir;
    }

    QStringList fillFiles(const QByteArray& dir) const {
        return QDir(QFile::decodeName(dir)).entryList({"_temp*.vorx"}, QDir::Files);
    }
    QJsonObject record() const {
        QFile f(configDir() + "/com.vornexsoft.temp.json");
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                           : QJsonObject();
    }

    QTemporaryDir m_tmp;
    QByteArray m_base;
    ScratchMounts m_mounts;
    QByteArray m_skip;
};

int32_t killAtFirstUnit(int64_t, int64_t, const char*, void* cookie) {
    if (++*static_cast<int*>(cookie) == 2) raise(SIGKILL);
    return 0;
}

// A wipe killed mid-fill leaves its file and record. The next wipe asks first: "No" keeps both
// and wipes around them, "Yes" removes the file, then the record, and wipes it all.
TEST_F(WipeOperationsTest, FreeSpaceAfterAnInterruptedWipe) {
    const QByteArray volume = tmpfs("vol", "size=24m");
    if (volume.isEmpty()) GTEST_SKIP() << m_skip.constData();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        installWipeRecordHandlers();
        InitVornexSDK();
        int reports = 0;
        SetProgressCallback(killAtFirstUnit, &reports);
        int16_t ref = 0;
        if (GetVolumeRefNum(volume.constData(), &ref) == 0) WipeFreeSpaceVol(ref, "Vornex Wipe");
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(fillFiles(volume).size(), 1);
    const QByteArray leftover = volume + "/" + QFile::encodeName(fillFiles(volume)[0]);

    // Each time, the warning about a volume in memory comes after the question (Continue).
    views.answerAlert(0).answerAlert(1);
    FreeSpaceWipeReport report = wipeFreeSpace({volume}, "Vornex Wipe");
    EXPECT_EQ(report.outcome.status, OperationStatus::Done);
    EXPECT_EQ(report.leftover.state, LeftoverFill::Kept);
    EXPECT_EQ(report.leftover.path, leftover);
    EXPECT_TRUE(QFile::exists(QFile::decodeName(leftover)));
    EXPECT_EQ(record().value("Vornex Wipe").toString(), QFile::decodeName(leftover));
    ASSERT_EQ(report.volumes.size(), 1);
    EXPECT_LT(report.volumes[0].space.freeBytes, 24u << 20) << "the leftover takes its share";

    views.answerAlert(1).answerAlert(1);
    report = wipeFreeSpace({volume + "/"}, "Vornex Wipe");
    EXPECT_EQ(report.outcome.status, OperationStatus::Done);
    EXPECT_EQ(report.leftover.state, LeftoverFill::Removed);
    EXPECT_TRUE(fillFiles(volume).isEmpty());
    EXPECT_TRUE(record().isEmpty());
    ASSERT_EQ(report.volumes.size(), 1);
    const VolumeWipeReport& v = report.volumes[0];
    EXPECT_EQ(v.mountPoint, volume);
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.space.freeBytes, 24u << 20);
    EXPECT_EQ(v.space.filledBytes, 24u << 20);
    EXPECT_EQ(v.outOfReach(), 0u);
    EXPECT_EQ(v.trim, TrimResult::NotSupported) << "no device below a tmpfs";
    ASSERT_EQ(views.alerts().size(), 4u);
    EXPECT_EQ(views.alerts()[1].title, kWipeLimitTitle);
    EXPECT_TRUE(views.alerts()[1].text.contains("swap"));
    EXPECT_TRUE(views.progressLog().contains("title:Wiping free space on volume \"" +
                                             QFile::decodeName(volume) + "\""));
}

// ext4 on a loop device over a tmpfs: root fills the reserve and trims the free blocks; an
// ordinary user is told the reserve was out of reach, and that only root may trim.
TEST_F(WipeOperationsTest, FreeSpaceReserveAndTrimOnExt4) {
    const QByteArray base = tmpfs("t", "size=64m,mode=0755");
    if (base.isEmpty()) GTEST_SKIP() << m_skip.constData();
    const QByteArray volume = base + "/e";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(volume)));
    if (!m_mounts.image(base + "/ext4.img", 32, {"mkfs.ext4", "-q", "-F", "-m", "5"}, volume))
        GTEST_SKIP() << m_mounts.why();
    if (!discardSupported(volume)) GTEST_SKIP() << "this kernel's loop devices cannot discard";
    ASSERT_EQ(chmod(volume.constData(), 01777), 0);
    ASSERT_EQ(chmod(m_base.constData(), 0755), 0);
    struct statvfs vfs;
    ASSERT_EQ(statvfs(volume.constData(), &vfs), 0);
    const uint64_t reserve = uint64_t(vfs.f_bfree - vfs.f_bavail) * vfs.f_frsize;

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QByteArray config = base + "/config";
        mkdir(config.constData(), 0777);
        chmod(config.constData(), 0777);
        setenv("XDG_CONFIG_HOME", config.constData(), 1);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        const FreeSpaceWipeReport r = wipeFreeSpace({volume}, "Vornex Wipe");
        if (r.volumes.size() != 1) _exit(101);
        const VolumeWipeReport v = r.volumes[0];
        const uint64_t sent[] = {uint64_t(v.code), v.space.reservedBytes, uint64_t(v.trim)};
        _exit(write(channel[1], sent, sizeof sent) == ssize_t(sizeof sent) ? 0 : 102);
    }
    close(channel[1]);
    uint64_t asUser[3] = {};
    EXPECT_EQ(read(channel[0], asUser, sizeof asUser), ssize_t(sizeof asUser));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(asUser[0], 0u);
    EXPECT_EQ(asUser[1], reserve);
    EXPECT_EQ(asUser[2], uint64_t(TrimResult::NotPermitted));

    const FreeSpaceWipeReport asRoot = wipeFreeSpace({volume}, "Vornex Wipe");
    ASSERT_EQ(asRoot.volumes.size(), 1);
    EXPECT_EQ(asRoot.outcome.status, OperationStatus::Done);
    EXPECT_EQ(asRoot.volumes[0].space.reservedBytes, 0u);
    EXPECT_EQ(asRoot.volumes[0].trim, TrimResult::Ran);
    EXPECT_TRUE(views.alerts().empty()) << "overwriting in place reaches old data here";
}

// Links are never followed, pipes and the like never opened; both are counted. A path that is
// not there is a failure that does not stop the others.
TEST_F(WipeOperationsTest, SlackSkipsLinksAndSpecialFiles) {
    const QByteArray dir = m_base + "/sel";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(dir + "/sub")));
    std::ofstream((dir + "/a").constData()) << "alpha";
    std::ofstream((dir + "/sub/b").constData()) << "beta";
    const QByteArray outside = m_base + "/outside";
    std::ofstream(outside.constData()) << "outside";
    struct stat before;
    ASSERT_EQ(stat(outside.constData(), &before), 0);
    ASSERT_EQ(symlink(outside.constData(), (dir + "/sub/link").constData()), 0);
    ASSERT_EQ(symlink(outside.constData(), (m_base + "/given-link").constData()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").constData(), 0600), 0);

    SlackWipeReport report = wipeSlack({dir, m_base + "/given-link", dir + "/a"});
    EXPECT_EQ(report.outcome.status, OperationStatus::Done);
    EXPECT_EQ(report.files, 2);
    EXPECT_EQ(report.links, 2);
    EXPECT_EQ(report.specialFiles, 1);
    EXPECT_EQ(report.outcome.skipped, 3);
    struct stat after;
    ASSERT_EQ(stat(outside.constData(), &after), 0);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "written through a link";
    EXPECT_TRUE(views.progressLog().contains("title:Wiping file slack"));

    report = wipeSlack({m_base + "/missing", dir + "/a"});
    EXPECT_EQ(report.outcome.status, OperationStatus::Failed);
    EXPECT_EQ(report.outcome.code, 6);
    ASSERT_EQ(report.failed.size(), 1);
    EXPECT_EQ(report.failed[0].path, m_base + "/missing");
    EXPECT_EQ(report.files, 1);
}

// Where old data may survive, both wipes ask first; Cancel wipes nothing.
TEST_F(WipeOperationsTest, DecliningTheWarningWipesNothing) {
    const QByteArray base = tmpfs("t", "size=160m");
    if (base.isEmpty()) GTEST_SKIP() << m_skip.constData();
    const QByteArray volume = base + "/b";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(volume)));
    if (!m_mounts.image(base + "/btrfs.img", 128, {"mkfs.btrfs", "-q", "-f"}, volume))
        GTEST_SKIP() << m_mounts.why() << " (btrfs-progs)";
    std::ofstream((volume + "/five").constData()) << "hello";
    struct stat before;
    ASSERT_EQ(stat((volume + "/five").constData(), &before), 0);

    views.answerAlert(0).answerAlert(0);
    const FreeSpaceWipeReport freeSpace = wipeFreeSpace({volume}, "Vornex Wipe");
    EXPECT_EQ(freeSpace.outcome.status, OperationStatus::Cancelled);
    EXPECT_TRUE(freeSpace.volumes.isEmpty());
    const SlackWipeReport slack = wipeSlack({volume + "/five"});
    EXPECT_EQ(slack.outcome.status, OperationStatus::Cancelled);
    EXPECT_EQ(slack.files, 0);
    ASSERT_EQ(views.alerts().size(), 2u);
    EXPECT_EQ(views.alerts()[1].title, kWipeLimitTitle);
    struct stat after;
    ASSERT_EQ(stat((volume + "/five").constData(), &after), 0);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_TRUE(views.progressLog().isEmpty());
}

} // namespace
