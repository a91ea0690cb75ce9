// Members an extraction cannot restore as they are are left out and named with the reason,
// and the extraction goes on: a member named like the archive being read never replaces it, a
// second member of a name never replaces the first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

// Every test starts with the SDK initialised and ends with it shut down, so reader, writer and
// callback state does not pass from one test to the next.
class ExtractLeftOut : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        // A failed ASSERT returns from the test at once and can leave a reader or writer open, so
        // it is closed here, before the SDK itself is shut down.
        ArchiveKill();
        SetOverwriteCallback(nullptr, nullptr);
        KillVornexSDK();
    }
};

// Must stay equal to the default passphrase in WriteOptions: several tests write with those
// defaults and extract with this constant.
const std::string kPass = "correct horse";

// The answer of --overwrite: yes, under the same name.
int32_t alwaysOverwrite(const char*, char*, void*) {
    return 1;
}

// Opens the writer directly instead of through writeArchive, so that a test can change a file
// between two ArchiveAddFile calls. The caller ends the archive with ArchiveKill before reading
// it.
int32_t openWriter(const std::string& archive, const std::string& source, bool index) {
    return ArchiveWriteInit(archive.c_str(), kPass.data(), uint32_t(kPass.size()), 1, 1, index, 1,
                            1, 1, 1, 1, source.c_str(), uint32_t(source.size()), 10000, 0, 1);
}

TEST_F(ExtractLeftOut, AMemberNamedLikeTheArchiveNeverReplacesIt) {
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        ScratchDir dir;
        makeDirs(dir / "src");
        writeFile(dir / "src/self.vxa", "a member, not the archive");
        writeFile(dir / "src/other", "other member");
        // The archive is put into the destination folder itself, so the member self.vxa would be
        // extracted to exactly the path of the archive being read.
        makeDirs(dir / "out");
        const std::string archive = dir / "out/self.vxa";
        ASSERT_EQ(writeArchive(archive, dir / "src", {dir / "src/self.vxa", dir / "src/other"},
                               [&] {
                                   WriteOptions o;
                                   o.index = index;
                                   return o;
                               }()),
                  0);
        const std::string before = readFile(archive);
        // With every overwrite question answered yes, the archive cannot owe its survival to a
        // refusal by the callback.
        SetOverwriteCallback(alwaysOverwrite, nullptr);

        // Leaving a member out is no error: the result is still 0, and only the left-out list
        // tells of it.
        EXPECT_EQ(extractArchive(archive, dir / "out", kPass), 0);
        ASSERT_EQ(ArchiveLeftOutCount(), 1);
        EXPECT_EQ(std::string(ArchiveLeftOutName(0)), archive);
        EXPECT_NE(std::strstr(ArchiveLeftOutReason(0), "archive being read"), nullptr);
        EXPECT_EQ(readFile(archive), before);
        EXPECT_EQ(readFile(dir / "out/other"), "other member");

        // Under another of its names too.
        ASSERT_EQ(rename(archive.c_str(), (dir / "kept.vxa").c_str()), 0);
        // A hard link gives out/self.vxa the same inode as kept.vxa, the path now opened.
        // Comparing path names would see two different files; the member must still be recognised
        // as the archive.
        ASSERT_EQ(link((dir / "kept.vxa").c_str(), archive.c_str()), 0);
        EXPECT_EQ(extractArchive(dir / "kept.vxa", dir / "out", kPass), 0);
        EXPECT_EQ(ArchiveLeftOutCount(), 1);
        EXPECT_EQ(readFile(dir / "kept.vxa"), before);
    }
}

TEST_F(ExtractLeftOut, ASecondMemberOfANameNeverReplacesTheFirst) {
    ScratchDir dir;
    makeDirs(dir / "src");
    const std::string a = dir / "src/a";
    const std::string archive = dir / "twice.vxa";
    ASSERT_EQ(openWriter(archive, dir / "src", false), 0);
    writeFile(a, "first");
    ASSERT_EQ(ArchiveAddFile(a.c_str()), 0);
    // The same path is added twice with other contents in between, which gives two members of one
    // name: "first", then "second".
    writeFile(a, "second");
    ASSERT_EQ(ArchiveAddFile(a.c_str()), 0);
    writeFile(dir / "src/b", "b");
    ASSERT_EQ(ArchiveAddFile((dir / "src/b").c_str()), 0);
    ASSERT_EQ(ArchiveKill(), 0);
    SetOverwriteCallback(alwaysOverwrite, nullptr);

    EXPECT_EQ(extractArchive(archive, dir / "out", kPass), 0);
    ASSERT_EQ(ArchiveLeftOutCount(), 1);
    EXPECT_EQ(std::string(ArchiveLeftOutName(0)), dir / "out/a");
    EXPECT_NE(std::strstr(ArchiveLeftOutReason(0), "came first"), nullptr);
    EXPECT_EQ(readFile(dir / "out/a"), "first");
    EXPECT_EQ(readFile(dir / "out/b"), "b");

    // A new reader starts a new list; extracting the same archive again is no duplicate.
    EXPECT_EQ(extractArchive(archive, dir / "out", kPass), 0);
    EXPECT_EQ(ArchiveLeftOutCount(), 1);
    // The file from the previous run was already there and overwriting is allowed, yet "second"
    // still does not win: the duplicate rule holds within each extraction.
    EXPECT_EQ(readFile(dir / "out/a"), "first");
}

// Whether the file system of folder takes one user attribute of n bytes.
bool takesAttribute(const std::string& folder, size_t n) {
    // The limit is found by trying: an attribute of n bytes is set on an empty file, which is
    // removed whatever the outcome.
    const std::string probe = folder + "/.probe";
    writeFile(probe, "");
    const std::string value(n, 'r');
    const bool ok = setxattr(probe.c_str(), "user.vx-probe", value.data(), n, 0) == 0;
    unlink(probe.c_str());
    return ok;
}

TEST_F(ExtractLeftOut, AResourceForkLargerThanTheFileSystemTakesIsNamedAndTheDataComesBack) {
    constexpr size_t kFork = 20000;
    // The test needs two file systems, a source that stores the 20000-byte attribute and a
    // destination that refuses it. Where either condition is not met, it is skipped.
    ScratchDir from("/dev/shm"), to("/tmp");
    if (!takesAttribute(from.path(), kFork))
        GTEST_SKIP() << "/dev/shm does not take a " << kFork << "-byte attribute";
    if (takesAttribute(to.path(), kFork))
        GTEST_SKIP() << "/tmp takes a " << kFork << "-byte attribute: no limit to meet here";
    makeDirs(from / "src");
    const std::string f = from / "src/f";
    writeFile(f, "data fork");
    const std::string fork(kFork, 'r');
    ASSERT_EQ(setxattr(f.c_str(), VX_RESOURCE_FORK_XATTR, fork.data(), fork.size(), 0), 0);
    writeFile(from / "src/g", "after");
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        WriteOptions o;
        o.index = index;
        const std::string archive = from / "r.vxa";
        ASSERT_EQ(writeArchive(archive, from / "src", {f, from / "src/g"}, o), 0);
        // Each round gets its own destination, "i" or "n", so the second never meets files of the
        // first.
        const std::string out = to / (index ? "i" : "n");
        EXPECT_EQ(extractArchive(archive, out, kPass), 0);
        ASSERT_EQ(ArchiveLeftOutCount(), 1);
        // Here the named file does exist afterwards: only its resource fork was left out, and its
        // data is checked below.
        EXPECT_EQ(std::string(ArchiveLeftOutName(0)), out + "/f");
        EXPECT_NE(std::strstr(ArchiveLeftOutReason(0), "larger than this file system"), nullptr)
            << ArchiveLeftOutReason(0);
        EXPECT_EQ(readFile(out + "/f"), "data fork");
        EXPECT_EQ(readFile(out + "/g"), "after");
    }
}

TEST_F(ExtractLeftOut, APipeIsNamedForWhatItIs) {
    ScratchDir dir;
    const std::string pipe = dir / "p.vxa";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Drops any earlier detail, so the text checked below can only come from this call.
    ClearFailureDetail();
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so the call has to return an error without waiting.
    EXPECT_EQ(ArchiveReadInit(pipe.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, dir.path().c_str(),
                              uint32_t(dir.path().size()), 0, 1),
              kVxErrOpen);
    ASSERT_NE(GetFailureDetail(), nullptr);
    EXPECT_EQ(std::string(GetFailureDetail()), pipe + ": a pipe (FIFO), not a regular file");
}

TEST_F(ExtractLeftOut, AFolderThatCannotBeWrittenIsNamedWithTheReason) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/a", "a");
    const std::string archive = dir / "a.vxa";
    ASSERT_EQ(writeArchive(archive, dir / "src", {dir / "src/a"}, WriteOptions()), 0);
    makeDirs(dir / "ro");
    // Mode 0555 lets the folder be listed and entered, but creating a file in it needs the write
    // bit.
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    ClearFailureDetail();
    // Unlike a single member that cannot be restored, a destination that takes no files fails the
    // whole extraction with an error code.
    EXPECT_EQ(extractArchive(archive, dir / "ro", kPass), kVxErrOpen);
    ASSERT_NE(GetFailureDetail(), nullptr);
    EXPECT_EQ(std::string(GetFailureDetail()),
              dir / "ro" + ": no file can be created in this folder: Permission denied");
    chmod((dir / "ro").c_str(), 0755);
}

} // namespace
