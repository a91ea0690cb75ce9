// The walks of whole volumes that Vornex Wipe's thorough and complete modes run, on real small
// ext4 volumes: what they count and touch, that they never leave the volume (links, volumes
// mounted inside it, other users' trash), and that the slack they wipe is gone from the device.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "operations/wipe.h"
#include "support/dialog_fixture.h"
#include "wipe/wipe_test_volumes.h"

namespace {

// Records the walk's steps; stops it once stopAfter items were dealt with, when set.
struct RecordingMonitor : WipeMonitor {
    bool shouldContinue() override { return stopAfter < 0 || processed < stopAfter; }
    void walkStep(VolumeWalkStep step, const QByteArray& path, uint32_t done) override {
        steps << path;
        kinds << step;
        processed = int(done);
    }
    QList<QByteArray> steps;
    QList<VolumeWalkStep> kinds;
    int processed = 0;
    int stopAfter = -1;
};

class VolumeWalkTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        prefs().setInt(1, QStringLiteral("sdOverwriteHD"));
        if (!m_volumes.setUp(QFile::encodeName(m_tmp.path()) + "/t")) return;
        m_volume = m_volumes.ext4("vol");
    }
    QByteArray at(const QByteArray& rel) const { return m_volume + "/" + rel; }

    QTemporaryDir m_tmp;
    TestVolumes m_volumes;
    QByteArray m_volume;
};

#define SKIP_WITHOUT_VOLUME()                                                                      \
    if (m_volume.isEmpty()) GTEST_SKIP() << m_volumes.why()

// Everything the complete mode may remove goes, deepest first; what it may not (a file even root
// may not write, a volume mounted inside, another user's trash) stays with the folders holding
// it, and links go as links while what they point to stays.
TEST_F(VolumeWalkTest, CompleteWalkRemovesWhatItMayAndNeverLeavesTheVolume) {
    SKIP_WITHOUT_VOLUME();
    const QByteArray outside = QFile::encodeName(m_tmp.path()) + "/t/outside";
    ASSERT_TRUE(writeFile(outside + "/target", "outside the volume"));
    for (const char* rel :
         {"a.txt", ".hidden", "dir/b.txt", "dir/sub/c.txt", "keep/other.txt", "keep/locked.txt",
          ".Trash-0/files/t.txt", ".Trash/0/y.txt", ".Trash/1000/z.txt", "lost+found/#12"})
        ASSERT_TRUE(writeFile(at(rel), "contents of " + QByteArray(rel)));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(at("empty"))));
    ASSERT_EQ(symlink((outside + "/target").constData(), at("link").constData()), 0);
    ASSERT_EQ(symlink(outside.constData(), at("dir/linked-folder").constData()), 0);
    ASSERT_TRUE(setImmutable(at("keep/locked.txt"), true));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(at("inner"))));
    ASSERT_TRUE(m_volumes.mounts().tmpfs(at("inner"), "size=1m"));
    ASSERT_TRUE(writeFile(at("inner/mounted.txt"), "on another volume"));

    RecordingMonitor monitor;
    // a, .hidden, dir (b, sub, c, the link, dir itself), empty, other.txt, link, .Trash-0 (t,
    // files, itself), the user's part of .Trash (y, the part itself), the file in lost+found.
    EXPECT_EQ(countVolumeItems(m_volume, VolumeWalk::Complete, monitor), 16u);

    const VolumeWalkReport report = deleteVolumeContents(m_volume, monitor);
    EXPECT_FALSE(report.whole);
    EXPECT_FALSE(report.cancelled);
    QList<QByteArray> failed;
    for (const SlackFailure& f : report.failed)
        failed << f.path;
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (QList<QByteArray>{at(".Trash"), at("inner"), at("keep/locked.txt")}));

    for (const char* gone : {"a.txt", ".hidden", "dir", "empty", "link", "keep/other.txt",
                             ".Trash-0", ".Trash/0", "lost+found/#12"})
        EXPECT_FALSE(exists(at(gone))) << gone;
    for (const char* kept :
         {"keep/locked.txt", ".Trash/1000/z.txt", "lost+found", "inner/mounted.txt"})
        EXPECT_TRUE(exists(at(kept))) << kept;
    EXPECT_TRUE(exists(outside + "/target"));
    EXPECT_EQ(monitor.kinds.count(VolumeWalkStep::DeleteLink), 2);
    EXPECT_TRUE(monitor.steps.contains(at("dir/sub/c.txt")));
    ASSERT_TRUE(setImmutable(at("keep/locked.txt"), false));
}

// The slack walk takes the files one may write whose name does not begin with a dot, in hidden
// folders too; their data, length and times stay, and what lay in their slack is gone from the
// device. A file it passes over keeps its slack.
TEST_F(VolumeWalkTest, SlackWalkWipesTheSlackOfVisibleWritableFiles) {
    SKIP_WITHOUT_VOLUME();
    ASSERT_TRUE(writeFile(at("a.txt"), "alpha"));
    ASSERT_TRUE(writeFile(at(".config/b.txt"), "beta"));
    ASSERT_TRUE(writeFile(at(".hidden"), "hidden"));
    ASSERT_TRUE(writeFile(at("locked.txt"), "locked"));
    ASSERT_TRUE(setImmutable(at("locked.txt"), true));
    ASSERT_EQ(symlink("a.txt", at("link").constData()), 0);
    syncVolume(m_volume);
    const QByteArray image = m_volumes.imageOf(m_volume);
    ASSERT_TRUE(putInSlack(at("a.txt"), image, marker('a')));
    ASSERT_TRUE(putInSlack(at(".hidden"), image, marker('h')));
    ASSERT_EQ(countInImage(image, marker('a')), 1);
    struct stat before;
    ASSERT_EQ(stat(at("a.txt").constData(), &before), 0);

    RecordingMonitor monitor;
    EXPECT_EQ(countVolumeItems(m_volume, VolumeWalk::Slack, monitor), 2u);
    const VolumeWalkReport report = wipeVolumeSlack(m_volume, monitor);
    EXPECT_TRUE(report.whole);
    EXPECT_EQ(report.processed, 2u);
    std::sort(monitor.steps.begin(), monitor.steps.end());
    EXPECT_EQ(monitor.steps, (QList<QByteArray>{at(".config/b.txt"), at("a.txt")}));

    EXPECT_EQ(countInImage(image, marker('a'), m_volume), 0);
    EXPECT_EQ(countInImage(image, marker('h'), m_volume), 1) << "a hidden file is left alone";
    QFile a(QFile::decodeName(at("a.txt")));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "alpha");
    struct stat after;
    ASSERT_EQ(stat(at("a.txt").constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_TRUE(setImmutable(at("locked.txt"), false));
}

// A stop asked for between items ends the walk there: later files stay.
TEST_F(VolumeWalkTest, StopEndsTheWalk) {
    SKIP_WITHOUT_VOLUME();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(writeFile(at("f" + QByteArray::number(i)), "x"));
    RecordingMonitor monitor;
    monitor.stopAfter = 3;
    const VolumeWalkReport report = deleteVolumeContents(m_volume, monitor);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.processed, 3u);
    EXPECT_EQ(QDir(QFile::decodeName(m_volume)).entryList(QDir::Files).size(), 47);
    EXPECT_TRUE(exists(at("lost+found")));
}

// For a user, the root-owned lost+found of an ext4 volume is kept on purpose, not a failure: a
// volume emptied of everything else is whole (its free space is wiped next). What really fails
// is named with why.
TEST_F(VolumeWalkTest, AUsersCompleteWalkKeepsLostAndFoundWithoutFailing) {
    SKIP_WITHOUT_VOLUME();
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t kUser = 65534;
    for (const char* rel : {"a.txt", "dir/b.txt"})
        ASSERT_TRUE(writeFile(at(rel), "mine"));
    for (const char* rel : {"", "a.txt", "dir", "dir/b.txt"})
        ASSERT_EQ(chown(at(rel).constData(), kUser, kUser), 0) << rel;
    ASSERT_EQ(chmod(at("lost+found").constData(), 0700), 0);
    // The user must reach the volume.
    for (const QByteArray& up :
         {QFile::encodeName(m_tmp.path()), QFile::encodeName(m_tmp.path()) + "/t"})
        ASSERT_EQ(chmod(up.constData(), 0755), 0);

    RecordingMonitor monitor;
    setfsuid(kUser);
    const VolumeWalkReport whole = deleteVolumeContents(m_volume, monitor);
    setfsuid(0);
    EXPECT_TRUE(whole.whole);
    for (const SlackFailure& f : whole.failed)
        ADD_FAILURE() << f.path.constData() << ": " << f.reason.toStdString();
    EXPECT_TRUE(exists(at("lost+found")));
    EXPECT_FALSE(exists(at("dir")));

    // A file of root's in a folder of the user's really fails, and says why.
    ASSERT_TRUE(writeFile(at("mine/root.txt"), "root's"));
    ASSERT_EQ(chown(at("mine").constData(), kUser, kUser), 0);
    ASSERT_EQ(chmod(at("mine").constData(), 0755), 0);
    ASSERT_EQ(chmod(at("mine/root.txt").constData(), 0644), 0);
    setfsuid(kUser);
    const VolumeWalkReport partial = deleteVolumeContents(m_volume, monitor);
    setfsuid(0);
    EXPECT_FALSE(partial.whole);
    ASSERT_EQ(partial.failed.size(), 1);
    EXPECT_EQ(partial.failed[0].path, at("mine/root.txt"));
    EXPECT_EQ(partial.failed[0].reason, "you may not write to it or to its folder");
}

} // namespace
