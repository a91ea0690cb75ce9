// File primitives: open flags, resource forks in an extended attribute, catalog information
// and the overwrite-permission table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "archive/forks.h"
#include "platform/catalog.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        KillFileOverwritePermissions();
        KillVornexSDK();
    }
};

} // namespace

TEST_F(FilesTest, OpenFlags) {
    ScratchDir dir;
    std::string p = dir / "f";
    writeFile(p, "abcdef");
    EXPECT_EQ(-1, File_Open(p.c_str(), 0x0500));
    int32_t fork = File_Open(p.c_str(), 0x0108 | VX_FILE_WRITE);
    ASSERT_GE(fork, 0);
    EXPECT_EQ(6, File_telli64(fork));
    EXPECT_EQ(1, File_eof(fork));
    EXPECT_EQ(1, File_WritePlaintext(fork, "g", 1));
    EXPECT_EQ(0, File_Close(fork));
    EXPECT_EQ("abcdefg", readFile(p));
    EXPECT_EQ(-1, File_Open((dir / "missing").c_str(), VX_FILE_READ_DATA));
    fork = File_Open((dir / "new").c_str(), VX_FILE_WRITE_DATA);
    ASSERT_GE(fork, 0);
    File_Close(fork);
    struct stat st;
    ASSERT_EQ(0, stat((dir / "new").c_str(), &st));
    EXPECT_EQ(0644u & ~0u, st.st_mode & 0644u);
    EXPECT_EQ(-1, File_remove(dir.path().c_str()));
    EXPECT_EQ(1, SDKFileExists(p.c_str()));
    EXPECT_EQ(1, File_IsFolder(dir.path().c_str()));
}

TEST_F(FilesTest, OnlyRegularFilesOpenAndSpecialOnesFailAtOnce) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo", sock = dir / "sock";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    const int32_t flags[] = {0,
                             VX_FILE_READ_DATA,
                             VX_FILE_WRITE_DATA,
                             VX_FILE_RESOURCE,
                             VX_FILE_WRITE_RESOURCE,
                             0x0108 | VX_FILE_WRITE};
    for (const std::string& path : {fifo, sock, std::string("/dev/null")})
        for (int32_t f : flags) {
            SCOPED_TRACE(path + " " + std::to_string(f));
            // In a child: an open that blocks fails the test instead of hanging it.
            EXPECT_EQ(0, runWithTimeout([&] { return File_Open(path.c_str(), f) == -1 ? 0 : 1; }));
        }
    EXPECT_EQ(0, runWithTimeout([&] { return SDKFileExists(fifo.c_str()); }));
    struct stat st;
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    close(s);
    // A regular file opened for reading reads as ever (no non-blocking surprises).
    writeFile(dir / "f", "regular");
    int32_t fork = File_Open((dir / "f").c_str(), VX_FILE_READ_DATA);
    ASSERT_GE(fork, 0);
    char buf[16];
    EXPECT_EQ(7, File_ReadPlaintext(fork, buf, sizeof buf));
    EXPECT_EQ(0, fcntl(vx::forkDescriptor(fork), F_GETFL) & O_NONBLOCK);
    File_Close(fork);
}

TEST_F(FilesTest, ResourceForkIsTheAttribute) {
    ScratchDir dir;
    if (!userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes under /tmp";
    std::string p = dir / "f";
    writeFile(p, "data");
    int32_t fork = File_Open(p.c_str(), VX_FILE_RESOURCE);
    ASSERT_GE(fork, 0);
    EXPECT_EQ(0, File_lengthi64(fork)); // no attribute: an empty fork
    File_Close(fork);
    fork = File_Open(p.c_str(), VX_FILE_WRITE_RESOURCE);
    EXPECT_EQ(10, File_WritePlaintext(fork, "0123456789", 10));
    EXPECT_EQ(0, File_Close(fork));
    char buf[32];
    ASSERT_EQ(10, getxattr(p.c_str(), VX_RESOURCE_FORK_XATTR, buf, sizeof buf));
    EXPECT_EQ(0, std::memcmp(buf, "0123456789", 10));
    EXPECT_EQ("data", readFile(p));
    fork = File_Open(p.c_str(), VX_FILE_RESOURCE);
    EXPECT_EQ(10, File_lengthi64(fork));
    EXPECT_EQ(4, File_lseeki64(fork, 4, 0));
    EXPECT_EQ(3, File_ReadPlaintext(fork, buf, 3));
    EXPECT_EQ(0, std::memcmp(buf, "456", 3));
    File_Close(fork);
}

TEST_F(FilesTest, CatalogInformationFromStatAndStorageOrder) {
    ScratchDir dir;
    std::string p = dir / "f";
    writeFile(p, "x");
    chmod(p.c_str(), 0640);
    struct timespec t[2] = {{1100000000, 0}, {1200000000, 500000000}};
    utimensat(AT_FDCWD, p.c_str(), t, 0);
    uint8_t record[VX_CATALOG_INFO_SIZE];
    ASSERT_EQ(0, get_file_info(p.c_str(), record));
    EXPECT_EQ(1200000000, vx::catalogDate(record, vx::cat::kContentModDate));
    EXPECT_EQ(1100000000, vx::catalogDate(record, vx::cat::kAccessDate));
    uint16_t mode;
    std::memcpy(&mode, record + vx::cat::kMode, 2);
    EXPECT_EQ(0100640, mode);
    // Stored little-endian: the modification date's seconds since 1904 at offset 26.
    uint8_t stored[VX_CATALOG_INFO_SIZE];
    std::memcpy(stored, record, sizeof stored);
    stored[0] = 0x01; // locked
    vx::catalogToStorage(stored, false);
    EXPECT_EQ(0, stored[0] & 1);
    uint32_t mac = 1200000000u + 2082844800u;
    EXPECT_EQ(uint8_t(mac), stored[26]);
    EXPECT_EQ(uint8_t(mac >> 24), stored[29]);
    // Applied to another file: times and mode follow.
    std::string q = dir / "g";
    writeFile(q, "y");
    ASSERT_EQ(0, set_file_info(q.c_str(), record));
    struct stat st;
    stat(q.c_str(), &st);
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(1200000000, st.st_mtime);
}

TEST_F(FilesTest, OverwritePermissionsCompareNamesByteForByte) {
    PermitFileOverwrite("/a", "/b");
    PermitFileOverwrite("/a", "/c"); // settled already
    EXPECT_STREQ("/b", FileOverwritePermitted("/a"));
    // Another case is another file.
    EXPECT_EQ(nullptr, FileOverwritePermitted("/A"));
    PermitFileOverwrite("/A", "/d");
    EXPECT_STREQ("/d", FileOverwritePermitted("/A"));
    EXPECT_STREQ("/b", FileOverwritePermitted("/a"));
    EXPECT_EQ(nullptr, FileOverwritePermitted("/z"));
    InitFileOverwritePermissions();
    EXPECT_EQ(nullptr, FileOverwritePermitted("/a"));
}
