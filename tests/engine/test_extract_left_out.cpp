// Members an extraction cannot restore as they are are left out and named with the reason,
// and the extraction goes on: a member named like the archive being read never replaces it, a
// second member of a name never replaces the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class ExtractLeftOut : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        SetOverwriteCallback(nullptr, nullptr);
        KillVornexSDK();
    }
};

const std::string kPass = "correct horse";

// The answer of --overwrite: yes, under the same name.
int32_t alwaysOverwrite(const char*, char*, void*) {
    return 1;
}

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
        SetOverwriteCallback(alwaysOverwrite, nullptr);

        EXPECT_EQ(extractArchive(archive, dir / "out", kPass), 0);
        ASSERT_EQ(ArchiveLeftOutCount(), 1);
        EXPECT_EQ(std::string(ArchiveLeftOutName(0)), archive);
        EXPECT_NE(std::strstr(ArchiveLeftOutReason(0), "archive being read"), nullptr);
        EXPECT_EQ(readFile(archive), before);
        EXPECT_EQ(readFile(dir / "out/other"), "other member");

        // Under another of its names too.
        ASSERT_EQ(rename(archive.c_str(), (dir / "kept.vxa").c_str()), 0);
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
    EXPECT_EQ(readFile(dir / "out/a"), "first");
}

} // namespace
