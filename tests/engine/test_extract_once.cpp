// Extracting everything in one reading: an archive without index is read from the first entry
// to the last once; the entries whose names the auxiliary files may change wait for them and
// come out under the names they give.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

const std::string kPass = "correct horse";

// What the callbacks saw: the name map read from the auxiliary file, and for each
// destination how often its entry was passed over (a reading of the archive reports each
// entry once, skipped or extracted), and whether the map was known by then.
struct Seen {
    std::string destination;
    std::map<std::string, std::string> map;
    std::map<std::string, int> reports;
    std::map<std::string, bool> mapKnownAt;
    bool auxRead = false;
};

// The auxiliary file holds pairs of lines: a stored name, the name it is restored under.
int32_t readMap(const char* path, void* cookie) {
    auto* seen = static_cast<Seen*>(cookie);
    const std::string text =
        readFile(path[0] == '/' ? std::string(path) : seen->destination + "/" + path);
    size_t at = 0;
    while (at < text.size()) {
        const size_t a = text.find('\n', at), b = text.find('\n', a + 1);
        if (a == std::string::npos || b == std::string::npos) break;
        seen->map[text.substr(at, a - at)] = text.substr(a + 1, b - a - 1);
        at = b + 1;
    }
    seen->auxRead = true;
    return 1;
}

int32_t mapName(const char* stored, char* out, void* cookie) {
    auto* seen = static_cast<Seen*>(cookie);
    std::string key = stored;
    for (char& c : key)
        if (c == '\\' || c == ':') c = '/';
    if (!key.empty() && key[0] == '/') key.erase(0, 1); // stored names begin at the root
    const auto it = seen->map.find(key);
    if (it == seen->map.end()) return 0;
    std::strcpy(out, it->second.c_str());
    return 1;
}

int32_t countReports(int64_t done, int64_t total, const char* text, void* cookie) {
    auto* seen = static_cast<Seen*>(cookie);
    if (done == 100 && total == 100 && text) {
        ++seen->reports[text];
        seen->mapKnownAt[text] = seen->auxRead;
    }
    return 1;
}

int32_t hasUnderscore(const char* name, void*) {
    return std::strchr(name, '_') ? 1 : 0;
}

struct Case {
    const char* label;
    bool index;
    bool withRule;    // the rule above; without one every entry waits
    int32_t deferred; // entries that waited for the auxiliary file
};

class ExtractOnce : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        ClearCallbacks();
        KillVornexSDK();
    }
};

} // namespace

TEST_P(ExtractOnce, EveryEntryIsReadOnceAndWaitingOnesTakeTheMappedNames) {
    const Case c = GetParam();
    ScratchDir dir;
    makeDirs(dir / "src/sub");
    writeFile(dir / "src/plain.txt", "plain member");
    writeFile(dir / "src/sub/a_b", "member stored under a changed name");
    writeFile(dir / "src/INDEX.txt", "sub/a_b\nsub/a\\b\n");
    const std::string source = dir / "src";
    ASSERT_EQ(ArchiveWriteInit((dir / "a.vxa").c_str(), kPass.data(), uint32_t(kPass.size()), 1, 1,
                               c.index, 1, 1, 1, 1, 1, source.c_str(), uint32_t(source.size()),
                               10000, 0, 1),
              0);
    ASSERT_EQ(ArchiveRandomAccess() != 0, c.index);
    const std::string files[] = {dir / "src/plain.txt", dir / "src/sub/a_b"};
    if (c.index) {
        for (const std::string& f : files)
            ASSERT_EQ(ArchiveAddIndexFilename(f.c_str()), 0);
        ASSERT_EQ(ArchiveAddIndexAux((dir / "src/INDEX.txt").c_str()), 0);
    }
    for (const std::string& f : files)
        ASSERT_EQ(ArchiveAddFile(f.c_str()), 0);
    ASSERT_EQ(ArchiveAddAux((dir / "src/INDEX.txt").c_str()), 0);
    ASSERT_EQ(ArchiveKill(), 0);

    const std::string out = dir / "out";
    Seen seen;
    seen.destination = out;
    ASSERT_EQ(ArchiveReadInit((dir / "a.vxa").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, out.c_str(),
                              uint32_t(out.size()), 0, 1),
              0);
    ASSERT_EQ(ArchiveKeyIsValid(kPass.data(), uint32_t(kPass.size())), 0);
    ASSERT_EQ(ArchiveSetPasskey(kPass.data(), uint32_t(kPass.size())), 0);
    SetAuxFileCallback(readMap, &seen);
    SetOutFilenameCallback(mapName, &seen);
    SetProgressCallback(countReports, &seen);
    VxExtractAllOptions options{c.withRule ? hasUnderscore : nullptr, nullptr, 0, 0};
    ASSERT_EQ(ArchiveExtractAllOnce(&options), 0);
    EXPECT_EQ(options.passes, 1);
    EXPECT_EQ(options.deferred, c.deferred);
    EXPECT_EQ(ArchiveNumFiles(), 3); // the tables were filled by that reading
    ArchiveKill();

    EXPECT_EQ(readFile(out + "/plain.txt"), "plain member");
    EXPECT_EQ(readFile(out + "/sub/a\\b"), "member stored under a changed name");
    EXPECT_FALSE(exists(out + "/sub/a_b"));
    EXPECT_FALSE(exists(out + "/INDEX.txt")); // handed over, then removed
    EXPECT_TRUE(tempFilesIn(out).empty());
    EXPECT_TRUE(tempFilesIn(out + "/sub").empty());
    // Read once: the member that did not wait was reported once, before the map was known
    // when the archive has no index; the one that waited once more, after it.
    EXPECT_EQ(seen.reports[out + "/plain.txt"], 1 + (c.index ? 0 : c.deferred - 1));
    EXPECT_EQ(seen.mapKnownAt[out + "/plain.txt"], c.index || !c.withRule);
    EXPECT_TRUE(seen.mapKnownAt[out + "/sub/a\\b"]);
}

INSTANTIATE_TEST_SUITE_P(Readings, ExtractOnce,
                         ::testing::Values(Case{"NoIndexOneRule", false, true, 1},
                                           Case{"NoIndexEveryEntryWaits", false, false, 2},
                                           Case{"Index", true, true, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// Without the aux-file callback nothing can change a name: nothing waits.
TEST(ExtractOnceWithoutAux, NothingWaits) {
    InitVornexSDK();
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/x_y", "one");
    WriteOptions o;
    o.index = false;
    ASSERT_EQ(writeArchive(dir / "a.vxa", dir / "src", {dir / "src/x_y"}, o), 0);
    const std::string out = dir / "out";
    ASSERT_EQ(ArchiveReadInit((dir / "a.vxa").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, out.c_str(),
                              uint32_t(out.size()), 0, 1),
              0);
    ASSERT_EQ(ArchiveSetPasskey(kPass.data(), uint32_t(kPass.size())), 0);
    VxExtractAllOptions options{nullptr, nullptr, 0, 0};
    EXPECT_EQ(ArchiveExtractAllOnce(&options), 0);
    EXPECT_EQ(options.passes, 1);
    EXPECT_EQ(options.deferred, 0);
    ArchiveKill();
    EXPECT_EQ(readFile(out + "/x_y"), "one");
    KillVornexSDK();
}
