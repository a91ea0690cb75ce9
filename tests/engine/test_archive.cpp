// Archive writer and reader: round trips of real trees, sizes, progress, callbacks, the
// passphrase check and versions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_state.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        KillVornexSDK();
    }
};

// A small but varied tree: empty file and folder, a 2,500,000-byte file, spaces, UTF-8,
// modes and times, and a resource fork where the file system keeps user attributes.
void buildTree(const std::string& root, bool withResource, bool big) {
    makeDirs(root + "/sub dir/deeper");
    makeDirs(root + "/empty folder");
    writeFile(root + "/empty.txt", "");
    writeFile(root + "/five", "12345");
    writeFile(root + "/sub dir/na\xC3\xAFve caf\xC3\xA9.txt", mixedBytes(13000, 7));
    writeFile(root + "/sub dir/deeper/exact", mixedBytes(1000000, 9));
    if (big) writeFile(root + "/big.bin", mixedBytes(2500000, 3));
    chmod((root + "/five").c_str(), 0640);
    chmod((root + "/sub dir/deeper").c_str(), 0750);
    if (withResource) {
        std::string fork = mixedBytes(3000, 11);
        setxattr((root + "/five").c_str(), VX_RESOURCE_FORK_XATTR, fork.data(), fork.size(), 0);
    }
    // Fixed times, so the comparison sees restored values rather than fresh ones.
    std::vector<std::string> all = listTree(root);
    for (size_t i = 0; i < all.size(); ++i) {
        struct timespec t[2] = {{1000000000 + long(i) * 1000, 0}, {1200000000 + long(i) * 77, 0}};
        utimensat(AT_FDCWD, all[i].c_str(), t, 0);
    }
}

struct Combo {
    int32_t algorithm;
    bool cbc, compress, index;
};

std::string comboName(const Combo& c) {
    return "alg " + std::to_string(c.algorithm) + (c.cbc ? " cbc" : "") +
           (c.compress ? " zip" : "") + (c.index ? " index" : "");
}

} // namespace

TEST_F(ArchiveTest, RoundTripsEveryWritableCombination) {
    ScratchDir dir;
    std::string src = dir / "src";
    bool xattrs = userXattrsWork(dir.path());
    if (!xattrs) std::printf("note: no user attributes under /tmp; resource forks not exercised\n");
    buildTree(src, xattrs, true);
    std::vector<std::string> items = listTree(src);
    int n = 0;
    for (int32_t alg : {1, 2, 4, 5, 7, 9})
        for (bool cbc : {false, true})
            for (bool compress : {false, true})
                for (bool index : {false, true}) {
                    Combo c{alg, cbc, compress, index};
                    SCOPED_TRACE(comboName(c));
                    std::string archive = dir / ("a" + std::to_string(n) + ".vxa");
                    std::string out = dir / ("out" + std::to_string(n++));
                    WriteOptions o;
                    o.algorithm = alg;
                    o.cbc = cbc;
                    o.compress = compress;
                    o.index = index;
                    ASSERT_EQ(0, writeArchive(archive, src + "/", items, o));
                    ASSERT_EQ(0, extractArchive(archive, out + "/", o.passphrase));
                    EXPECT_EQ("", compareTrees(src, out));
                    unlink(archive.c_str());
                }
}

TEST_F(ArchiveTest, CompressedPiecesComeBackInOrderWhateverTheirCount) {
    // Compressed pieces are prepared two at a time; odd counts, a short last piece and
    // pieces that do not compress must all come back in place.
    ScratchDir dir;
    std::string src = dir / "src";
    makeDirs(src);
    writeFile(src + "/two", mixedBytes(2000000, 1));
    writeFile(src + "/three", mixedBytes(3000000, 2));
    writeFile(src + "/four-and-a-bit", mixedBytes(4000321, 3));
    writeFile(src + "/noise", std::string(mixedBytes(1000000, 4)) + std::string(1500000, 'z'));
    std::vector<std::string> items = listTree(src);
    for (bool cbc : {false, true}) {
        SCOPED_TRACE(cbc ? "cbc" : "block by block");
        WriteOptions o;
        o.cbc = cbc;
        o.compress = true;
        o.index = false;
        const std::string archive = dir / (cbc ? "c.vxa" : "b.vxa");
        const std::string out = dir / (cbc ? "c" : "b");
        ASSERT_EQ(0, writeArchive(archive, src + "/", items, o));
        ASSERT_EQ(0, extractArchive(archive, out + "/", o.passphrase));
        EXPECT_EQ("", compareTrees(src, out));
    }
}

TEST_F(ArchiveTest, ResourceForkOnAFileSystemWithoutAttributesIsReportedNotLost) {
    ScratchDir dir;
    if (!userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes under /tmp";
    std::string mnt = dir / "ramfs";
    makeDirs(mnt);
    // ramfs keeps no user attributes.
    if (mount("none", mnt.c_str(), "ramfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a ramfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{mnt};
    makeDirs(dir / "src");
    writeFile(dir / "src/f", "data fork");
    setxattr((dir / "src/f").c_str(), VX_RESOURCE_FORK_XATTR, "res", 3, 0);
    writeFile(dir / "src/g", "after");
    for (bool index : {true, false}) {
        WriteOptions o;
        o.index = index;
        std::string archive = dir / "r.vxa";
        ASSERT_EQ(0, writeArchive(archive, dir / "src", {dir / "src/f", dir / "src/g"}, o));
        // Every entry is extracted, and the lost resource fork is named with its reason.
        EXPECT_EQ(0, extractArchive(archive, mnt + "/out", o.passphrase));
        ASSERT_EQ(1, ArchiveLeftOutCount());
        EXPECT_STREQ((mnt + "/out/f").c_str(), ArchiveLeftOutName(0));
        EXPECT_NE(nullptr, std::strstr(ArchiveLeftOutReason(0), "extended attributes"));
        EXPECT_EQ("data fork", readFile(mnt + "/out/f"));
        EXPECT_EQ("after", readFile(mnt + "/out/g"));
    }
}
