// Which volumes Vornex Wipe offers (from lines of the mount table, and a real labelled image),
// and for which volumes it refuses a complete wipe.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "diskwipe/wipe_volumes.h"
#include "test_support.h"
#include "wipe/wipe_test_volumes.h"

namespace {

TEST(WipeVolumeList, TakesWritableVolumesWithASizeOncePerPlaceAndFileSystem) {
    const QByteArray table =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "29 28 0:26 / /dev/shm rw,nosuid - tmpfs tmpfs rw,size=4k\n"
        "30 28 8:17 / /media/usb\\040stick rw,nosuid shared:5 - vfat /dev/sdb1 rw,uid=1000\n"
        "31 28 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n"
        "32 28 8:33 / /mnt/cd ro,nosuid - iso9660 /dev/sr0 ro\n"
        "33 28 8:3 / /data rw - ext4 /dev/sda3 ro,errors=remount-ro\n"
        "34 28 8:49 / /mnt/stack rw - ext4 /dev/sdd1 rw\n"
        "35 28 8:65 / /mnt/stack rw - xfs /dev/sde1 rw\n"
        "36 28 0:45 /@home /home rw - btrfs /dev/sda2 rw,subvol=/@home\n"
        "37 28 0:52 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2\n"
        "38 28 7:0 / /etc/hostname rw - ext4 /dev/vda rw\n";
    const auto sizes = [](const QByteArray& mountPoint) -> uint64_t {
        if (mountPoint == "/proc" || mountPoint == "/etc/hostname") return 0; // none, a file
        return 1000000;
    };
    QList<QByteArray> listed;
    for (const WipeVolume& v : listWipeVolumes(parseMountInfo(table), sizes))
        listed << v.mountPoint;
    EXPECT_EQ(listed,
              (QList<QByteArray>{"/", "/media/usb stick", "/mnt/stack", "/home", "/mnt/nfs"}));

    const QList<WipeVolume> volumes = listWipeVolumes(parseMountInfo(table), sizes);
    EXPECT_EQ(volumes[2].fileSystem, "xfs") << "the mount on top";
    EXPECT_EQ(volumes[4].kind, VolumeKind::Network);
    EXPECT_EQ(volumes[4].label, "server:/export") << "without a label, the device";
    EXPECT_EQ(volumes[1].totalBytes, 1000000u);
}

// A real volume: the label is the file system's own; an image is named by its file.
TEST(WipeVolumeList, NamesAnImageByItsLabelOrFile) {
    QTemporaryDir tmp;
    TestVolumes images;
    if (!images.setUp(QFile::encodeName(tmp.path()) + "/t")) GTEST_SKIP() << images.why();
    const QByteArray labelled = images.ext4("labelled", 8, "Archive 2024");
    const QByteArray plain = images.ext4("plain", 8);
    if (labelled.isEmpty() || plain.isEmpty()) GTEST_SKIP() << images.why();

    const QList<WipeVolume> volumes = wipeVolumes();
    const auto find = [&](const QByteArray& mountPoint) {
        for (const WipeVolume& v : volumes)
            if (v.mountPoint == mountPoint) return v;
        ADD_FAILURE() << mountPoint.constData() << " is not listed";
        return WipeVolume();
    };
    const WipeVolume a = find(labelled);
    EXPECT_EQ(a.label, "Archive 2024");
    EXPECT_EQ(a.kind, VolumeKind::DiskImage);
    EXPECT_EQ(a.fileSystem, "ext4");
    EXPECT_EQ(a.device, images.imageOf(labelled));
    EXPECT_GT(a.totalBytes, 4000000u);
    EXPECT_EQ(find(plain).label, QFile::decodeName(images.imageOf(plain)));
    for (const WipeVolume& v : volumes)
        EXPECT_NE(v.mountPoint, QFile::encodeName(tmp.path()) + "/t") << "a tmpfs is memory";
}

TEST(CompleteWipeRefusal, RefusesTheSystemAndHomeVolumes) {
    const std::optional<CompleteWipeRefusal> root = completeWipeRefusal("/", "/nowhere");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->folder, "/");

    QTemporaryDir tmp;
    TestVolumes images;
    if (!images.setUp(QFile::encodeName(tmp.path()) + "/t")) GTEST_SKIP() << images.why();
    const QByteArray volume = images.ext4("v", 8);
    if (volume.isEmpty()) GTEST_SKIP() << images.why();
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(volume + "/home/user")));
    EXPECT_FALSE(completeWipeRefusal(volume, "/nowhere").has_value());
    const std::optional<CompleteWipeRefusal> home =
        completeWipeRefusal(volume, volume + "/home/user");
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->folder, volume + "/home/user");
    EXPECT_EQ(home->reason, "your home folder");
}

} // namespace
