// Modes of extracted items follow GNU tar: an ordinary user gets the stored mode masked by the
// umask and never a set-id bit; the superuser gets the stored modes. Folders stay open to
// their owner until the extraction ends, so a folder stored read-only still receives its files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class ExtractModes : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        KillVornexSDK();
    }
};

struct Item {
    const char* name;
    bool folder;
    mode_t stored;
    mode_t asUser; // under umask 077
};

// Items are listed parents first; "ro/inside" is written before "ro" is made read-only.
const Item kItems[] = {
    {"open", true, 0777, 0700},     {"shared.txt", false, 0666, 0600},
    {"setuid", false, 04755, 0700}, {"setgid-odd", true, 02631, 0600},
    {"ro", true, 0555, 0500},       {"ro/inside", false, 0644, 0600},
};

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

TEST_F(ExtractModes, StoredModesMaskedForAUserWholeForTheSuperuser) {
    ScratchDir dir;
    const std::string src = dir / "src";
    makeDirs(src);
    std::vector<std::string> items;
    for (const Item& i : kItems) {
        const std::string p = src + "/" + i.name;
        if (i.folder)
            makeDirs(p);
        else
            writeFile(p, std::string("data of ") + i.name);
        items.push_back(p);
    }
    // Modes last, deepest first, so that the tree can still be written.
    for (auto it = std::rbegin(kItems); it != std::rend(kItems); ++it)
        ASSERT_EQ(chmod((src + "/" + it->name).c_str(), it->stored), 0) << it->name;
    const std::string archive = dir / "modes.vxa";
    ASSERT_EQ(writeArchive(archive, src, items, WriteOptions()), 0);

    const mode_t saved = umask(077);
    const int32_t rc = extractArchive(archive, dir / "out", "correct horse");
    umask(saved);
    EXPECT_EQ(rc, 0);
    const bool root = geteuid() == 0;
    for (const Item& i : kItems) {
        SCOPED_TRACE(i.name);
        EXPECT_EQ(modeOf(dir / ("out/" + std::string(i.name))), root ? i.stored : i.asUser);
    }
    EXPECT_EQ(readFile(dir / "out/ro/inside"), "data of ro/inside");
    // The scratch folders go with everything in them.
    for (const char* top : {"src", "out"})
        for (const Item& i : kItems)
            if (i.folder) chmod((dir / (std::string(top) + "/" + i.name)).c_str(), 0700);
}

TEST_F(ExtractModes, StoredOwnersOnlyForTheSuperuser) {
    ScratchDir dir;
    makeDirs(dir / "src/folder");
    writeFile(dir / "src/folder/file", "owned");
    const bool root = geteuid() == 0;
    // As root the items belong to another user; as a user they are the user's own, and the
    // stored owner is the user's too: nothing to restore.
    const uid_t owner = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    for (const char* item : {"src/folder/file", "src/folder"})
        ASSERT_EQ(lchown((dir / item).c_str(), owner, group), 0) << item;
    const std::string archive = dir / "owners.vxa";
    ASSERT_EQ(writeArchive(archive, dir / "src", {dir / "src/folder/file", dir / "src/folder"},
                           WriteOptions()),
              0);
    EXPECT_EQ(extractArchive(archive, dir / "out", "correct horse"), 0);
    for (const char* item : {"out/folder/file", "out/folder"}) {
        SCOPED_TRACE(item);
        struct stat st;
        ASSERT_EQ(lstat((dir / item).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
    }
}

} // namespace
