// The record of a running fill file and the recovery question at the next start, including a
// free-space wipe killed outright on a small mounted volume.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "preferences/domain_store.h"
#include "test_support.h"
#include "testing/scripted_views.h"
#include "vornex/vornex.h"
#include "wipe/wipe_recovery.h"

namespace {

class WipeRecoveryTest : public ConfigHomeTest {
  protected:
    void SetUp() override {
        ConfigHomeTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        installWipeRecordHandlers();
    }
    void TearDown() override {
        SetWipeRecordHandlers(nullptr, nullptr);
        ConfigHomeTest::TearDown();
    }

    // The record as it is on disk, read without the store.
    QJsonObject onDisk() const {
        QFile f(configDir() + "/com.vornexsoft.temp.json");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    QString makeFile(const QString& name) {
        const QString path = m_tmp.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("fill");
        return path;
    }

    QTemporaryDir m_tmp;
    ScriptedViewFactory m_views;
};

TEST_F(WipeRecoveryTest, RecordIsOnDiskAtOnceAndKeyedByProgram) {
    SaveWipeFileName("/v/_temp0000abcd.vorx", "Vornex Wipe");
    SaveWipeFileName("/w/_temp12345678.vorx", "VornexSentry");
    EXPECT_EQ(onDisk().value("Vornex Wipe").toString(), "/v/_temp0000abcd.vorx");
    EXPECT_EQ(onDisk().value("VornexSentry").toString(), "/w/_temp12345678.vorx");
    DeleteSavedFile("Vornex Wipe");
    EXPECT_FALSE(onDisk().contains("Vornex Wipe"));
    EXPECT_TRUE(onDisk().contains("VornexSentry"));
}

TEST_F(WipeRecoveryTest, NoRecordAsksNothing) {
    FindOldFile("Vornex Wipe");
    EXPECT_TRUE(m_views.alerts().empty());
    DeleteSavedFile("Vornex Wipe"); // no domain: nothing is created
    EXPECT_FALSE(QFile::exists(configDir() + "/com.vornexsoft.temp.json"));
}

// The record goes only together with its file: "No" (or nobody to answer) keeps both and the
// question comes again; "Yes" removes the file, then the record.
TEST_F(WipeRecoveryTest, RecordStaysUntilItsFileIsGone) {
    const QString path = makeFile("_temp0badf00d.vorx");
    SaveWipeFileName(QFile::encodeName(path).constData(), "Vornex Wipe");
    m_views.answerAlert(0);
    EXPECT_EQ(FindOldFile("Vornex Wipe").state, LeftoverFill::Kept);
    ASSERT_EQ(m_views.alerts().size(), 1u);
    EXPECT_EQ(m_views.alerts()[0].title, "Vornex Wipe did not close correctly.");
    EXPECT_EQ(m_views.alerts()[0].text, "Do you want to remove temporary file\n" + path + "?");
    EXPECT_EQ(m_views.alerts()[0].buttons, (QStringList{"Yes", "No"}));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(onDisk().value("Vornex Wipe").toString(), path);

    m_views.answerAlert(1);
    const LeftoverReport report = FindOldFile("Vornex Wipe");
    EXPECT_EQ(report.state, LeftoverFill::Removed);
    EXPECT_EQ(report.path, QFile::encodeName(path));
    EXPECT_EQ(m_views.alerts().size(), 2u) << "asked again";
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(onDisk().contains("Vornex Wipe"));
}

// A record whose file is gone already, or that names no fill file, goes without a question;
// only a fill file is ever deleted.
TEST_F(WipeRecoveryTest, RecordWithoutItsFillFileGoesUnasked) {
    const QString fill = makeFile("_temp0badf00d.vorx");
    const QString other = makeFile("thesis.odt");
    SaveWipeFileName(QFile::encodeName(other).constData(), "VornexSentry");
    SaveWipeFileName(QFile::encodeName(fill + ".gone").constData(), "Other");
    SaveWipeFileName(QFile::encodeName(fill).constData(), "Vornex Wipe");
    m_views.answerAlert(1);
    EXPECT_EQ(FindOldFile("Vornex Wipe").state, LeftoverFill::Removed);
    EXPECT_EQ(FindOldFile("VornexSentry").state, LeftoverFill::None);
    EXPECT_EQ(FindOldFile("Other").state, LeftoverFill::None);
    EXPECT_EQ(m_views.alerts().size(), 1u);
    EXPECT_FALSE(QFile::exists(fill));
    EXPECT_TRUE(QFile::exists(other)) << "a record naming another file deletes nothing";
    EXPECT_TRUE(onDisk().isEmpty());
}

// A second process that holds path as a running wipe holds its fill file, until released.
class Holder {
  public:
    explicit Holder(const QString& path) {
        if (pipe(m_ready) != 0 || pipe(m_release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(m_ready[0]);
            close(m_release[1]);
            const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
            struct flock hold {};
            hold.l_type = F_WRLCK;
            hold.l_whence = SEEK_SET;
            const char held = fd >= 0 && fcntl(fd, F_OFD_SETLK, &hold) == 0 ? 'y' : 'n';
            if (write(m_ready[1], &held, 1) != 1) _exit(1);
            char c;
            while (read(m_release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(m_ready[1]);
        close(m_release[0]);
        char held = 'n';
        m_holding = read(m_ready[0], &held, 1) == 1 && held == 'y';
    }
    ~Holder() { release(); }
    bool holding() const { return m_holding; }
    // Ends the process and waits for it: the kernel drops its lock.
    void release() {
        if (m_pid <= 0) return;
        close(m_release[1]);
        close(m_ready[0]);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    int m_ready[2] = {-1, -1}, m_release[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_holding = false;
};

// The fill file of a wipe still running in another process is never offered for removal; once
// that process is gone, it is.
TEST_F(WipeRecoveryTest, AFillFileARunningWipeHoldsIsNotOffered) {
    const QString path = makeFile("_temp0badf00d.vorx");
    SaveWipeFileName(QFile::encodeName(path).constData(), "Vornex Wipe");
    Holder running(path);
    ASSERT_TRUE(running.holding());
    LeftoverReport report = FindOldFile("Vornex Wipe");
    EXPECT_EQ(report.state, LeftoverFill::None);
    EXPECT_EQ(report.running, QList<QByteArray>{QFile::encodeName(path)});
    EXPECT_TRUE(m_views.alerts().empty()) << "nothing asked";
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(onDisk().value("Vornex Wipe").toString(), path);

    running.release();
    m_views.answerAlert(1);
    report = FindOldFile("Vornex Wipe");
    EXPECT_EQ(report.state, LeftoverFill::Removed);
    EXPECT_TRUE(report.running.isEmpty());
    EXPECT_EQ(m_views.alerts().size(), 1u);
    EXPECT_FALSE(QFile::exists(path));
}

int32_t killAtFirstUnit(int64_t, int64_t, const char*, void* cookie) {
    if (++*static_cast<int*>(cookie) == 2) raise(SIGKILL);
    return 0;
}

// A process killed in the middle of a real free-space wipe leaves the fill file and its record;
// the next start's recovery removes the file and gives the space back.
TEST_F(WipeRecoveryTest, KilledFreeSpaceWipeIsRecoveredAtNextStart) {
    const QString mountPoint = m_tmp.path() + "/vol";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray mp = QFile::encodeName(mountPoint);
    if (mount("tmpfs", mp.constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno)
                     << "); the interrupted-wipe test is skipped";
    struct Unmount {
        QByteArray path;
        ~Unmount() { umount2(path.constData(), MNT_DETACH); }
    } unmountAtEnd{mp};
    struct statvfs before;
    ASSERT_EQ(statvfs(mp.constData(), &before), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InitVornexSDK();
        int reports = 0;
        SetProgressCallback(killAtFirstUnit, &reports);
        int16_t ref = 0;
        if (GetVolumeRefNum(mp.constData(), &ref) != 0) _exit(2);
        WipeFreeSpaceVol(ref, "Vornex Wipe");
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const QString recorded = onDisk().value("Vornex Wipe").toString();
    const QStringList left = QDir(mountPoint).entryList({"_temp*.vorx"}, QDir::Files);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(recorded, mountPoint + "/" + left[0]);
    EXPECT_GE(QFileInfo(recorded).size(), 10000000);

    // The next start: "No" keeps file and record, "Yes" removes the file and then the record.
    m_views.answerAlert(0);
    EXPECT_EQ(FindOldFile("Vornex Wipe").state, LeftoverFill::Kept);
    EXPECT_TRUE(QFile::exists(recorded));
    EXPECT_EQ(onDisk().value("Vornex Wipe").toString(), recorded);
    m_views.answerAlert(1);
    EXPECT_EQ(FindOldFile("Vornex Wipe").state, LeftoverFill::Removed);
    EXPECT_EQ(m_views.alerts().size(), 2u);
    EXPECT_FALSE(QFile::exists(recorded));
    EXPECT_FALSE(onDisk().contains("Vornex Wipe"));
    struct statvfs after;
    ASSERT_EQ(statvfs(mp.constData(), &after), 0);
    EXPECT_EQ(after.f_bavail, before.f_bavail);
}

} // namespace
