// Wiping on real small file systems mounted for the test: an ext4 image on a loop device,
// whose raw bytes are searched afterwards, and a tmpfs. Skipped where mounting is not
// permitted.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../testing/scratch_mounts.h"
#include "engine_fixture.h"
#include "platform/volume.h"
#include "vornex/wipe.h"

namespace {

std::string uniqueMarker() {
    std::random_device rd;
    std::ostringstream s;
    s << "VX-MARKER-" << std::hex << rd() << rd() << rd() << "-END";
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The blocks of blockSize bytes that hold some of a copy of marker.
size_t blocksHolding(const std::string& image, const std::string& marker, size_t blockSize) {
    std::ifstream in(image, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0, last = SIZE_MAX;
    for (size_t at = raw.find(marker); at != std::string::npos; at = raw.find(marker, at + 1))
        for (size_t b = at / blockSize; b <= (at + marker.size() - 1) / blockSize; ++b)
            if (b != last || n == 0) {
                last = b;
                ++n;
            }
    return n;
}

size_t countIn(const std::string& image, const std::string& marker) {
    std::ifstream in(image, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = raw.find(marker); at != std::string::npos; at = raw.find(marker, at + 1))
        ++n;
    return n;
}

struct Report {
    int64_t done, total;
};

struct Watch {
    std::vector<Report> reports;
    std::string volume; // sampled at every report
    uint64_t minFreeBlocks = UINT64_MAX;
};

int32_t onProgress(int64_t done, int64_t total, const char*, void* cookie) {
    auto* w = static_cast<Watch*>(cookie);
    w->reports.push_back({done, total});
    struct statvfs vfs;
    if (!w->volume.empty() && statvfs(w->volume.c_str(), &vfs) == 0 &&
        vfs.f_bfree < w->minFreeBlocks)
        w->minFreeBlocks = vfs.f_bfree;
    return 0;
}

std::string g_recordedPath;
void saveRecord(const char* path, const char*) {
    g_recordedPath = path;
}
void deleteRecord(const char*) {}

class VolumeTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        char tmpl[] = "/tmp/vx-vol-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_mount = m_dir + "/mnt";
        m_image = m_dir + "/volume.img";
        ASSERT_EQ(mkdir(m_mount.c_str(), 0755), 0);
        SetProgressCallback(onProgress, &m_watch);
        g_recordedPath.clear();
    }
    void TearDown() override {
        SetWipeRecordHandlers(nullptr, nullptr);
        unmount();
        EngineTest::TearDown();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    // An ext4 image of megabytes MB with 4,096-byte blocks; reservedPercent for the superuser.
    void mountExt4(int reservedPercent, bool journal = true, int megabytes = 16) {
        if (!makeImage(m_image, megabytes,
                       {"mkfs.ext4", "-q", "-F", "-b", "4096", "-m",
                        std::to_string(reservedPercent), "-O",
                        journal ? "has_journal" : "^has_journal"}))
            GTEST_SKIP() << "mkfs.ext4 is not available; ext4 wipe tests skipped";
        remountExt4(false);
    }

    void remountExt4(bool readOnly) {
        unmount();
        std::vector<std::string> argv{"mount", "-t",   "ext4", "-o", readOnly ? "loop,ro" : "loop",
                                      m_image, m_mount};
        if (!runQuietly(argv))
            GTEST_SKIP() << "mounting a loop-device ext4 image is not permitted here "
                            "(needs root and /dev/loop*); ext4 wipe tests skipped";
        m_mounted = true;
    }

    void mountTmpfs(const std::string& options) {
        if (const std::string why = ::mountTmpfs(m_mount, options); !why.empty())
            GTEST_SKIP() << why << "; tmpfs wipe tests skipped";
        m_mounted = true;
    }

    void unmount() {
        if (!m_mounted) return;
        sync();
        ASSERT_EQ(umount2(m_mount.c_str(), 0), 0) << std::strerror(errno);
        m_mounted = false;
    }

    int16_t volumeRef() {
        int16_t ref = 0;
        EXPECT_EQ(GetVolumeRefNum(m_mount.c_str(), &ref), 0);
        return ref;
    }

    std::string m_dir, m_mount, m_image;
    bool m_mounted = false;
    Watch m_watch;
};

// Without a journal: a journaling file system also keeps the inode blocks that held an
// attribute's earlier values in its journal, where no overwrite of the file can reach them.
// (File data is not journaled in the default ordered mode; the free-space test below runs
// with a journal.)
TEST_F(VolumeTest, WipeFileLeavesNoCopyOnExt4) {
    mountExt4(0, false);
    if (IsSkipped()) return;
    const std::string marker = uniqueMarker();
    std::string big;
    while (big.size() < 600000)
        big += marker;
    writeFile(m_mount + "/small", marker + std::string(999 - marker.size(), 's'));
    writeFile(m_mount + "/big", big);
    writeFile(m_mount + "/forked", "data");
    const bool attrs = setxattr((m_mount + "/forked").c_str(), "user.com.apple.ResourceFork",
                                marker.data(), marker.size(), 0) == 0;
    remountExt4(false);
    unmount();
    ASSERT_GT(countIn(m_image, marker), 2u) << "the marker must reach the image first";

    remountExt4(false);
    for (const char* name : {"small", "big", "forked"}) {
        SCOPED_TRACE(name);
        const std::string path = m_mount + "/" + name;
        EXPECT_EQ(WipeFile(path.c_str()), 0);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    unmount();
    EXPECT_EQ(countIn(m_image, marker), 0u) << (attrs ? "with a resource fork" : "");
}

// Lets two pieces be written, makes sure they reached the disk, then cancels.
int32_t stopAfterTwoPieces(void* cookie) {
    if (++*static_cast<int*>(cookie) <= 8) return 1;
    sync();
    return 0;
}

// An extraction that is cancelled half-way has already decrypted part of the file: that plain
// data is overwritten before its temporary file goes, not just unlinked.
TEST_F(VolumeTest, ACancelledExtractionLeavesNoPlainDataOnExt4) {
    const std::string marker = uniqueMarker();
    std::string secret;
    while (secret.size() < 2500000)
        secret += marker;
    const std::string source = m_dir + "/src/", archive = m_dir + "/secret.vxa";
    ASSERT_EQ(mkdir(source.c_str(), 0700), 0);
    writeFile(source + "secret", secret);
    const char pass[] = "pass";
    ASSERT_EQ(ArchiveWriteInit(archive.c_str(), pass, 4, kVxBlowfish, 1, 0, 1, 1, 1, 1, 1,
                               source.c_str(), uint32_t(source.size()), 10000, 0, 1),
              0);
    ASSERT_EQ(ArchiveAddFile((source + "secret").c_str()), 0);
    ASSERT_EQ(ArchiveKill(), 0);

    mountExt4(0, false);
    if (IsSkipped()) return;
    const std::string destination = m_mount + "/";
    ASSERT_EQ(ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, destination.c_str(),
                              uint32_t(destination.size()), 0, 1),
              0);
    ASSERT_EQ(ArchiveSetPasskey(pass, 4), 0);
    int calls = 0;
    SetContinueCallback(stopAfterTwoPieces, &calls);
    EXPECT_EQ(ArchiveExtractAll(), 13);
    SetContinueCallback(nullptr, nullptr);
    ArchiveKill();
    EXPECT_NE(access((m_mount + "/secret").c_str(), F_OK), 0);
    unmount();
    EXPECT_EQ(countIn(m_image, marker), 0u);
}

TEST_F(VolumeTest, FreeSpaceWipeAfterRmLeavesNoCopyOnExt4) {
    mountExt4(0);
    if (IsSkipped()) return;
    const std::string marker = uniqueMarker();
    std::string big;
    while (big.size() < 3000000)
        big += marker;
    writeFile(m_mount + "/big", big);
    writeFile(m_mount + "/small", marker);
    remountExt4(false);
    ASSERT_EQ(unlink((m_mount + "/big").c_str()), 0);
    ASSERT_EQ(unlink((m_mount + "/small").c_str()), 0);
    remountExt4(false);
    unmount();
    ASSERT_GT(countIn(m_image, marker), 2u) << "deleted data stays in the image";

    remountExt4(false);
    const int16_t ref = volumeRef();
    uint32_t blockSize = 0;
    uint64_t freeBytes = 0;
    char root[VX_MAX_PATH];
    ASSERT_EQ(GetVolumeInfo(ref, &blockSize, &freeBytes, root), 0);
    EXPECT_EQ(std::string(root), m_mount);
    EXPECT_EQ(blockSize, 4096u);
    ASSERT_EQ(WipeFreeSpaceVol(ref, "Vornex Wipe"), 0);
    ASSERT_FALSE(m_watch.reports.empty());
    EXPECT_EQ(m_watch.reports.front().total, int64_t(freeBytes) * 4);
    // The root holds nothing but what mkfs made.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + m_mount + "')\" = lost+found").c_str()), 0);
    unmount();
    EXPECT_EQ(countIn(m_image, marker), 0u);
}

// ext4 keeps 5 % of its blocks for the superuser. A deleted file that reached into them lies
// there still after a wipe by an ordinary user, who is told that exactly the reserve was out of
// reach; run as root the fill takes the reserve too. The few blocks ext4 keeps even from the
// superuser are wherever its allocator left them, so what survives fits in what was told.
TEST_F(VolumeTest, FreeSpaceWipeTakesTheSuperusersReserveOnlyAsRoot) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to fill the superuser's reserve";
    mountExt4(5, true, 64);
    if (IsSkipped()) return;
    struct statvfs vfs;
    ASSERT_EQ(statvfs(m_mount.c_str(), &vfs), 0);
    const uint64_t reserve = uint64_t(vfs.f_bfree - vfs.f_bavail) * vfs.f_frsize;
    ASSERT_GT(reserve, 0u);
    // The deleted file goes halfway into the reserve.
    const std::string marker = uniqueMarker();
    std::string big;
    while (big.size() < uint64_t(vfs.f_bavail) * vfs.f_frsize + reserve / 2)
        big += marker;
    writeFile(m_mount + "/deleted", big);
    remountExt4(false);
    ASSERT_EQ(unlink((m_mount + "/deleted").c_str()), 0);
    remountExt4(false);
    unmount();
    ASSERT_GT(countIn(m_image, marker), 10000u) << "the deleted file must reach the image";

    remountExt4(false);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_mount.c_str(), 01777), 0);
    const int16_t ref = volumeRef();
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        WipeFreeSpaceResult r{};
        const int32_t rc = WipeFreeSpaceVolEx(ref, "k", &r);
        if (write(channel[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(101);
        _exit(rc);
    }
    close(channel[1]);
    WipeFreeSpaceResult asUser{};
    EXPECT_EQ(read(channel[0], &asUser, sizeof asUser), ssize_t(sizeof asUser));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(asUser.reservedBytes, reserve);
    EXPECT_EQ(asUser.freeBytes, uint64_t(vfs.f_bavail) * vfs.f_frsize);
    EXPECT_EQ(asUser.unreachedBytes, 0u);
    unmount();
    const size_t keptByUser = blocksHolding(m_image, marker, vfs.f_frsize);
    EXPECT_GT(keptByUser, 0u) << "the reserve kept some of the file";

    remountExt4(false);
    WipeFreeSpaceResult asRoot{};
    ASSERT_EQ(WipeFreeSpaceVolEx(volumeRef(), "k", &asRoot), 0);
    EXPECT_EQ(asRoot.reservedBytes, 0u);
    EXPECT_EQ(asRoot.freeBytes, uint64_t(vfs.f_bfree) * vfs.f_frsize);
    EXPECT_GE(asRoot.filledBytes, asRoot.freeBytes - asRoot.unreachedBytes);
    // The few blocks ext4 keeps even from the superuser are told, and fewer than the reserve.
    EXPECT_GT(asRoot.unreachedBytes, 0u);
    EXPECT_LT(asRoot.unreachedBytes, reserve);
    unmount();
    const size_t keptByRoot = blocksHolding(m_image, marker, vfs.f_frsize);
    EXPECT_LE(keptByRoot, asRoot.unreachedBytes / vfs.f_frsize) << "more survived than was told";
    EXPECT_LT(keptByRoot, keptByUser);
}

// Near full, btrfs refuses a large write while it still takes smaller ones: the fill reaches
// the last free block and nothing is called out of reach.
TEST_F(VolumeTest, FreeSpaceWipeFillsBtrfsToTheLastBlock) {
    if (!makeImage(m_image, 128, {"mkfs.btrfs", "-q"}))
        GTEST_SKIP() << "mkfs.btrfs is not available (btrfs-progs); btrfs wipe test skipped";
    if (!runQuietly({"mount", "-t", "btrfs", "-o", "loop", m_image, m_mount}))
        GTEST_SKIP() << "mounting a loop-device btrfs image is not permitted here (needs root, "
                        "/dev/loop* and btrfs); btrfs wipe test skipped";
    m_mounted = true;
    WipeFreeSpaceResult r{};
    ASSERT_EQ(WipeFreeSpaceVolEx(volumeRef(), "k", &r), 0);
    EXPECT_GT(r.filledBytes, 0u);
    EXPECT_EQ(r.unreachedBytes, 0u);
}

TEST_F(VolumeTest, ReadOnlyMountKeepsTheFile) {
    mountExt4(0);
    if (IsSkipped()) return;
    writeFile(m_mount + "/kept", "secret");
    remountExt4(true);
    EXPECT_EQ(WipeFile((m_mount + "/kept").c_str()), 1);
    EXPECT_EQ(access((m_mount + "/kept").c_str(), F_OK), 0);
    EXPECT_EQ(WipeFreeSpaceVol(volumeRef(), "k"), 1) << "nowhere to put the fill file";
}

TEST_F(VolumeTest, TmpfsVolumeQueriesFileAndFreeSpaceWipe) {
    mountTmpfs("size=8m,mode=0755");
    if (IsSkipped()) return;
    const int16_t ref = volumeRef();
    uint32_t blockSize = 0;
    uint64_t freeBytes = 0;
    char root[VX_MAX_PATH];
    ASSERT_EQ(GetVolumeInfo(ref, &blockSize, &freeBytes, root), 0);
    EXPECT_EQ(std::string(root), m_mount);
    EXPECT_EQ(blockSize, uint32_t(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(freeBytes, 8u << 20);
    EXPECT_EQ(GetVolumeInfo(int16_t(-30000), &blockSize, &freeBytes, nullptr), 7);
    EXPECT_EQ(blockSize, 0u);
    EXPECT_EQ(freeBytes, 0u);

    if (sysconf(_SC_PAGESIZE) == 4096) {
        // 999 bytes on 4,096-byte blocks: 40 reports, the last 15,951 of 16,384.
        const std::string path = m_mount + "/f999";
        writeFile(path, std::string(999, 'q'));
        ASSERT_EQ(WipeFile(path.c_str()), 0);
        ASSERT_EQ(m_watch.reports.size(), 1u + 40u + 1u);
        EXPECT_EQ(m_watch.reports[40].done, 15951);
        EXPECT_EQ(m_watch.reports[40].total, 16384);
    }

    m_watch.reports.clear();
    ASSERT_EQ(WipeFreeSpaceVol(ref, "k"), 0);
    EXPECT_EQ(m_watch.reports.front().total, int64_t(8u << 20) * 4);
    struct statvfs after;
    ASSERT_EQ(statvfs(m_mount.c_str(), &after), 0);
    EXPECT_EQ(after.f_bavail * after.f_frsize, 8u << 20) << "the fill file is gone";
}

// A user who cannot write the volume's root gets the fill file in a folder of theirs there.
TEST_F(VolumeTest, UnprivilegedFillGoesToTheHomeFolder) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to mount and to switch to another user";
    mountTmpfs("size=4m,mode=0755");
    if (IsSkipped()) return;
    const uid_t nobody = 65534;
    const std::string home = m_mount + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const int16_t ref = volumeRef();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(100);
        setenv("HOME", home.c_str(), 1);
        if (vx::volume::fillFolderFor(m_mount) != home) _exit(101);
        SetWipeRecordHandlers(saveRecord, deleteRecord);
        if (WipeFreeSpaceVol(ref, "k") != 0) _exit(102);
        _exit(g_recordedPath.rfind(home + "/_temp", 0) == 0 ? 0 : 103);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
