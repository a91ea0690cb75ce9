// Where overwriting in place cannot reach old data: the table over lines of the mount table
// with a block-device tree of its own, real small volumes, and the question before a wipe.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "test_support.h"
#include "test_wipe_mounts.h"
#include "testing/scripted_views.h"
#include "wipe/wipe_limits.h"

namespace {

class WipeLimitTable : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_sys.isValid()); }

    void file(const QString& rel, const QByteArray& content) {
        const QString path = m_sys.path() + "/" + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content + "\n");
    }
    // /sys/dev/block/MAJ:MIN points into the device tree, as the kernel's does.
    void device(const QString& number, const QString& where) {
        QDir().mkpath(m_sys.path() + "/dev/block");
        QDir().mkpath(m_sys.path() + "/devices/" + where);
        ASSERT_TRUE(QFile::link("../../devices/" + where, m_sys.path() + "/dev/block/" + number));
    }
    QByteArray sys() const { return QFile::encodeName(m_sys.path()); }

    QTemporaryDir m_sys;
};

TEST_F(WipeLimitTable, DecidesByFileSystemOptionsAndDevice) {
    // A spinning disk with a partition, a solid-state one with a partition, device-mapper over
    // solid state, and zram (memory).
    device("8:1", "pci/block/sda/sda1");
    file("devices/pci/block/sda/sda1/partition", "1");
    file("devices/pci/block/sda/queue/rotational", "1");
    device("259:2", "pci/nvme/block/nvme0n1/nvme0n1p2");
    file("devices/pci/nvme/block/nvme0n1/nvme0n1p2/partition", "2");
    file("devices/pci/nvme/block/nvme0n1/queue/rotational", "0");
    device("253:0", "virtual/block/dm-0");
    file("devices/virtual/block/dm-0/queue/rotational", "0");
    device("252:0", "virtual/block/zram0");
    file("devices/virtual/block/zram0/queue/rotational", "0");

    struct Case {
        const char* line;
        const char* fileSystem; // nullptr: no limit
        const char* inReason;
    } cases[] = {
        {"36 25 0:45 / /mnt/nfs rw,relatime shared:1 - nfs4 srv:/export rw,vers=4.2", "nfs4",
         "network"},
        {"37 25 0:46 / /home/u/remote rw - fuse.sshfs u@h:/ rw,user_id=1000", "fuse.sshfs", "FUSE"},
        {"38 25 0:47 / /tank rw - zfs tank rw,xattr", "zfs", "copy-on-write"},
        {"39 25 0:48 / /mnt/my\\040disk rw - btrfs /dev/nonexistent rw", "btrfs", "copy-on-write"},
        {"40 25 259:2 / /data rw - f2fs /dev/nvme0n1p2 rw", "f2fs", "log-structured"},
        {"41 25 0:49 / /n rw - nilfs2 /dev/sdc rw", "nilfs2", "log-structured"},
        {"42 25 8:1 / /j rw - ext4 /dev/sda1 rw,data=journal", "ext4", "data=journal"},
        {"43 25 8:1 / /e rw - ext4 /dev/sda1 rw,data=ordered", nullptr, nullptr},
        {"44 25 0:50 / /s rw - cifs //srv/share rw", "cifs", "network"},
        {"45 25 0:51 / /o rw - overlay overlay rw,lowerdir=/l,upperdir=/u", "overlay", "overlay"},
        {"46 25 0:52 / /t rw - tmpfs tmpfs rw", nullptr, nullptr},
        {"47 25 259:2 / /x rw - xfs /dev/nvme0n1p2 rw", "xfs", "solid-state disk (nvme0n1)"},
        {"48 25 253:0 / /c rw - ext4 /dev/mapper/c rw", "ext4", "solid-state disk (dm-0)"},
        {"49 25 252:0 / /z rw - ext4 /dev/zram0 rw", nullptr, nullptr},
        {"50 25 0:53 / /v rw - 9p hostshare rw", "9p", "network"},
        {"51 25 0:54 / /b rw - fuseblk /dev/sdd1 rw", "fuseblk", "FUSE"},
        {"52 25 8:1 / /3 rw - ext3 /dev/sda1 rw,data=journal", "ext3", "data=journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<WipeLimit> limit = wipeLimitOfMount(c.line, sys());
        ASSERT_EQ(limit.has_value(), c.fileSystem != nullptr);
        if (!limit) continue;
        EXPECT_EQ(limit->fileSystem, QString::fromLatin1(c.fileSystem));
        EXPECT_TRUE(limit->reason.contains(QString::fromLatin1(c.inReason)))
            << limit->reason.toStdString();
    }
    EXPECT_EQ(wipeLimitOfMount("39 25 0:48 / /mnt/my\\040disk rw - btrfs x rw", sys())->mountPoint,
              QByteArray("/mnt/my disk"));
}

// Real small volumes inside a tmpfs of the test's own (so that what the images lie on is known).
class WipeLimitVolumes : public ConfigHomeTest {
  protected:
    void SetUp() override {
        ConfigHomeTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        m_base = QFile::encodeName(m_tmp.path());
        if (getuid() != 0) GTEST_SKIP() << "needs root to mount test volumes";
        if (!mkdirs({"t"}) || !m_mounts.tmpfs(m_base + "/t", "size=256m"))
            GTEST_SKIP() << m_mounts.why();
    }
    bool mkdirs(const QList<QByteArray>& dirs) {
        for (const QByteArray& d : dirs)
            if (!QDir().mkpath(QFile::decodeName(m_base + "/" + d))) return false;
        return true;
    }
    QByteArray touch(const QByteArray& path) {
        QFile f(QFile::decodeName(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir m_tmp;
    QByteArray m_base;
    ScratchMounts m_mounts;
};

TEST_F(WipeLimitVolumes, TmpfsAndExt4ReachOldDataUnlessDataIsJournaled) {
    ASSERT_TRUE(mkdirs({"e"}));
    const QByteArray image = m_base + "/t/ext4.img", dir = m_base + "/e";
    if (!m_mounts.image(image, 16, {"mkfs.ext4", "-q", "-F"}, dir)) GTEST_SKIP() << m_mounts.why();
    EXPECT_FALSE(wipeLimitOf(touch(m_base + "/t/file")));
    EXPECT_FALSE(wipeLimitOf(touch(dir + "/file")));

    ASSERT_TRUE(m_mounts.remount(image, dir, "loop,data=journal"));
    const std::optional<WipeLimit> limit = wipeLimitOf(dir + "/file");
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->mountPoint, dir);
    EXPECT_EQ(limit->fileSystem, "ext4");
    EXPECT_TRUE(limit->reason.contains("data=journal"));
}

TEST_F(WipeLimitVolumes, BtrfsAndWhatLiesInIt) {
    ASSERT_TRUE(mkdirs({"b", "n"}));
    const QByteArray btrfs = m_base + "/b";
    if (!m_mounts.image(m_base + "/t/btrfs.img", 128, {"mkfs.btrfs", "-q", "-f"}, btrfs))
        GTEST_SKIP() << m_mounts.why() << " (btrfs-progs)";
    const std::optional<WipeLimit> limit = wipeLimitOf(touch(btrfs + "/file"));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->mountPoint, btrfs);
    EXPECT_EQ(limit->fileSystem, "btrfs");
    // A link is judged where it lies, not where it points.
    ASSERT_EQ(symlink((m_base + "/t").constData(), (btrfs + "/link").constData()), 0);
    EXPECT_EQ(wipeLimitOf(btrfs + "/link")->fileSystem, "btrfs");

    // An ext4 volume whose image file lies on btrfs keeps old data there.
    const QByteArray nested = m_base + "/n";
    ASSERT_TRUE(m_mounts.image(btrfs + "/ext4.img", 16, {"mkfs.ext4", "-q", "-F"}, nested));
    const std::optional<WipeLimit> inImage = wipeLimitOf(touch(nested + "/file"));
    ASSERT_TRUE(inImage);
    EXPECT_EQ(inImage->mountPoint, nested);
    EXPECT_EQ(inImage->fileSystem, "ext4");
    EXPECT_TRUE(inImage->reason.contains(QFile::decodeName(btrfs + "/ext4.img")));
    EXPECT_TRUE(inImage->reason.contains("copy-on-write"));

    // One question per volume, naming it and the reason; Cancel declines.
    ScriptedViewFactory views;
    const QList<QByteArray> paths{m_base + "/t/file", btrfs + "/file", btrfs + "/link",
                                  btrfs + "/not-yet", nested + "/file"};
    views.answerAlert(1).answerAlert(0);
    EXPECT_FALSE(confirmWipeLimits(paths));
    ASSERT_EQ(views.alerts().size(), 2u);
    for (const auto& alert : views.alerts()) {
        EXPECT_EQ(alert.title, kWipeLimitTitle);
        EXPECT_EQ(alert.buttons, (QStringList{"Continue", "Cancel"}));
    }
    EXPECT_TRUE(views.alerts()[0].text.contains(QFile::decodeName(btrfs)));
    EXPECT_TRUE(views.alerts()[0].text.contains("btrfs"));
    EXPECT_TRUE(views.alerts()[0].text.contains(limit->reason));
    EXPECT_TRUE(views.alerts()[1].text.contains(QFile::decodeName(nested)));

    views.answerAlert(1).answerAlert(1);
    EXPECT_TRUE(confirmWipeLimits(paths));
    EXPECT_EQ(views.alerts().size(), 4u);
    EXPECT_TRUE(confirmWipeLimits({m_base + "/t/file"}));
    EXPECT_EQ(views.alerts().size(), 4u) << "nothing to say about a tmpfs";

    // Its free space is another matter: what the kernel moved to swap is out of its reach.
    const std::optional<WipeLimit> inMemory = freeSpaceLimitOf(m_base + "/t");
    ASSERT_TRUE(inMemory.has_value());
    EXPECT_EQ(inMemory->mountPoint, m_base + "/t");
    EXPECT_EQ(inMemory->fileSystem, "tmpfs");
    EXPECT_TRUE(inMemory->reason.contains("memory") && inMemory->reason.contains("swap"));
    EXPECT_EQ(freeSpaceLimitOf(btrfs)->reason, limit->reason);
    views.answerAlert(1);
    EXPECT_TRUE(confirmFreeSpaceWipeLimits({m_base + "/t"}));
    ASSERT_EQ(views.alerts().size(), 5u);
    EXPECT_TRUE(views.alerts()[4].text.contains("swap"));
    m_mounts.unmount(nested);
}

} // namespace
