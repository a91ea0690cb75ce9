// Damaged archives: every flipped bit of a small archive either fails with a code, or leaves
// the extracted names and bytes as they were, or changes what the listing shows (a name, or
// with a stream cipher an options word: records carry no MAC). Times, attribute words and
// catalog fields decrypt to plausible values and are not compared; modes are held to the rules of
// an extraction (an ordinary user's honour the umask and are never set-id). ArchiveVerify reads
// everything, writes nothing, and vouches for the extraction.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/archive_state.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class ArchiveDamage : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        SetProgressCallback(nullptr, nullptr);
        SetContinueCallback(nullptr, nullptr);
        SetOverwriteCallback(nullptr, nullptr);
        SetAuxFileCallback(nullptr, nullptr);
        KillVornexSDK();
    }
};

const std::string kPass = "correct horse";

// (name, options, length) of every entry.
using Listing = std::vector<std::tuple<std::string, int32_t, int64_t>>;

int32_t openKeyed(const std::string& archive, const std::string& out) {
    int32_t rc = ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, out.c_str(),
                                 uint32_t(out.size()), 0, 1);
    if (rc == 0 && ArchiveValidateKey())
        rc = ArchiveKeyIsValid(kPass.data(), uint32_t(kPass.size()));
    if (rc == 0) rc = ArchiveSetPasskey(kPass.data(), uint32_t(kPass.size()));
    return rc;
}

Listing listing() {
    Listing l;
    for (int32_t i = 0; i < ArchiveNumFiles(); ++i)
        l.emplace_back(ArchiveFilename(i) ? ArchiveFilename(i) : "?", ArchiveOptions(i),
                       ArchiveFileLength(i));
    return l;
}

// Opens, keys and verifies; the listing afterwards.
int32_t verify(const std::string& archive, const std::string& out, Listing* l) {
    int32_t rc = openKeyed(archive, out);
    if (rc == 0) rc = ArchiveVerify();
    if (rc == 0) *l = listing();
    ArchiveKill();
    return rc;
}

// Relative names and bytes of everything below root.
std::vector<std::pair<std::string, std::string>> contents(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& p : listTree(root)) {
        struct stat st;
        lstat(p.c_str(), &st);
        all.emplace_back(p.substr(root.size()), S_ISDIR(st.st_mode) ? "/" : readFile(p));
    }
    return all;
}

// Damaged catalog fields decrypt to plausible modes; whatever they say, an ordinary user's
// extraction honours the umask and makes nothing set-id. Returns what broke that rule, and
// opens every item to its owner (modes can take away the owner's own access) so that the
// tree can be read and removed.
std::vector<std::string> checkModesAndOpenUp(const std::string& path, mode_t mask) {
    std::vector<std::string> wrong;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return wrong;
    const mode_t mode = st.st_mode & 07777;
    if (geteuid() != 0 && ((mode & 06000) != 0 || (mode & mask) != 0))
        wrong.push_back(path + ": mode " + std::to_string(mode));
    if (!S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), mode | S_IRUSR | S_IWUSR);
        return wrong;
    }
    chmod(path.c_str(), mode | S_IRWXU);
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            for (auto& w : checkModesAndOpenUp(path + "/" + name, mask))
                wrong.push_back(std::move(w));
        }
        closedir(d);
    }
    return wrong;
}

void removeTree(const std::string& root) {
    std::vector<std::string> all = listTree(root);
    for (const auto& p : all)
        if (!File_IsFolder(p.c_str())) unlink(p.c_str());
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        rmdir(it->c_str());
    rmdir(root.c_str());
}

struct Tally {
    int trials = 0, refused = 0, unchanged = 0, shownInListing = 0;
};

// Flips bits of the archive in turn (every bit of every byte, or one bit per byte with a
// block algorithm, whose blocks decrypt to noise whichever bit changed) and checks each result.
Tally flipEveryBit(const std::string& archive, const std::string& src, const std::string& out,
                   bool everyBit) {
    const std::string good = readFile(archive);
    Listing original;
    EXPECT_EQ(0, verify(archive, out, &original));
    const auto expected = contents(src);
    const mode_t mask = umask(022);
    umask(mask);
    Tally t;
    for (size_t byte = 0; byte < good.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            if (!everyBit && bit != int(byte % 8)) continue;
            SCOPED_TRACE("byte " + std::to_string(byte) + " bit " + std::to_string(bit));
            std::string bad = good;
            bad[byte] = char(bad[byte] ^ (1 << bit));
            writeFile(archive, bad);
            Listing seen;
            int32_t verified = verify(archive, out, &seen);
            int32_t extracted = extractArchive(archive, out, kPass);
            EXPECT_EQ(checkModesAndOpenUp(out, mask), std::vector<std::string>());
            ++t.trials;
            EXPECT_TRUE(extracted >= 0 && extracted <= 24) << extracted;
            if (extracted != 0) {
                ++t.refused;
            } else if (seen != original) {
                // Only what the records cannot protect: same entries, same lengths.
                ++t.shownInListing;
                EXPECT_EQ(original.size(), seen.size());
                for (size_t i = 0; i < seen.size() && i < original.size(); ++i)
                    EXPECT_EQ(std::get<2>(original[i]), std::get<2>(seen[i]));
            } else {
                ++t.unchanged;
                EXPECT_EQ(expected, contents(out));
            }
            // Verification vouches for the extraction: it never passes what extraction refuses
            // as damage, and what it passes with the original listing comes back whole.
            if (extracted == 16) {
                EXPECT_NE(0, verified);
            }
            if (verified == 0 && seen == original) {
                EXPECT_EQ(0, extracted);
            }
            removeTree(out);
        }
    }
    writeFile(archive, good);
    return t;
}

} // namespace

TEST_F(ArchiveDamage, EveryFlippedBitFailsOrChangesNothingUnseen) {
    // Thousands of extractions, each synced: on a memory file system where there is one.
    ScratchDir dir(File_IsFolder("/dev/shm") ? "/dev/shm" : "/tmp");
    const std::string src = dir / "src";
    makeDirs(src + "/d");
    writeFile(src + "/a.txt", "hello hello hello hello hello hello");
    writeFile(src + "/d/b", std::string(300, 'x') + "tail");
    struct Case {
        int32_t algorithm;
        bool cbc, index, compress;
    } cases[] = {{1, true, true, false},
                 {1, false, false, true},
                 {9, false, true, false},
                 {9, false, false, true}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.algorithm == 1 ? "Blowfish" : "RC4") +
                                 (c.cbc ? " CBC" : "") + (c.index ? " index" : " no index") +
                                 (c.compress ? " compressed" : "");
        SCOPED_TRACE(what);
        WriteOptions o;
        o.algorithm = c.algorithm;
        o.cbc = c.cbc;
        o.index = c.index;
        o.compress = c.compress;
        o.passphrase = kPass;
        const std::string archive = dir / "flip.vxa";
        ASSERT_EQ(0, writeArchive(archive, src, listTree(src), o));
        Tally t = flipEveryBit(archive, src, dir / "out", c.algorithm == 9);
        std::printf("note: %s, %zu bytes: %d flips, %d refused, %d unchanged, %d shown only in "
                    "the listing\n",
                    what.c_str(), readFile(archive).size(), t.trials, t.refused, t.unchanged,
                    t.shownInListing);
    }
}

namespace {

std::vector<std::pair<int64_t, int64_t>> g_progress;
int32_t recordProgress(int64_t done, int64_t total, const char*, void*) {
    g_progress.emplace_back(done, total);
    return 0;
}
int g_questions = 0;
int32_t countOverwrite(const char*, char*, void*) {
    ++g_questions;
    return 1;
}
int32_t countAux(const char*, void*) {
    ++g_questions;
    return 0;
}
int g_continueCalls = 0, g_stopAt = 0;
int32_t stopAtCall(void*) {
    return ++g_continueCalls == g_stopAt ? 0 : 1;
}

// A tree of three files, one of three pieces, and an auxiliary file added last.
void writeVerifyArchive(const std::string& src, const std::string& archive, bool index) {
    makeDirs(src);
    writeFile(src + "/one", mixedBytes(5000, 1));
    writeFile(src + "/two", mixedBytes(2500000, 2));
    writeFile(src + "/three", "3");
    writeFile(src + "/aux", "auxiliary");
    WriteOptions o;
    o.index = index;
    o.cbc = false;
    o.passphrase = kPass;
    const std::vector<std::string> files = {src + "/one", src + "/two", src + "/three"};
    int32_t rc =
        ArchiveWriteInit(archive.c_str(), kPass.data(), uint32_t(kPass.size()), 1, 0, index, 1, 1,
                         1, 1, 1, src.c_str(), uint32_t(src.size()), 10000, 0, 1);
    if (index) {
        for (const auto& f : files)
            if (rc == 0) rc = ArchiveAddIndexFilename(f.c_str());
        if (rc == 0) rc = ArchiveAddIndexAux((src + "/aux").c_str());
    }
    for (const auto& f : files)
        if (rc == 0) rc = ArchiveAddFile(f.c_str());
    if (rc == 0) rc = ArchiveAddAux((src + "/aux").c_str());
    int32_t kill = ArchiveKill();
    ASSERT_EQ(0, rc ? rc : kill);
}

} // namespace

TEST_F(ArchiveDamage, VerificationReadsEverythingAndWritesNothing) {
    ScratchDir dir;
    SetProgressCallback(recordProgress, nullptr);
    SetOverwriteCallback(countOverwrite, nullptr);
    SetAuxFileCallback(countAux, nullptr);
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        const std::string archive = dir / "v.vxa";
        const std::string out = dir / "never";
        writeVerifyArchive(dir / "src", archive, index);
        g_progress.clear();
        g_questions = 0;
        ASSERT_EQ(0, openKeyed(archive, out));
        EXPECT_EQ(0, ArchiveVerify());
        EXPECT_EQ(0, g_questions);
        EXPECT_FALSE(exists(out));
        // The entry queries describe what was verified.
        const Listing expected = {
            {"/one", 0, 5000}, {"/two", 0, 2500000}, {"/three", 0, 1}, {"/aux", 4, 9}};
        EXPECT_EQ(expected, listing());
        ArchiveKill();
        // Progress as an extraction reports it, the auxiliary entry included: whole pieces
        // only (one of 5,000 bytes, three of 2,500,000 bytes, none of 1, one of 9).
        const std::vector<std::pair<int64_t, int64_t>> all = {
            {0, 100}, {0, 2},     {1, 2},   {100, 100}, {0, 100}, {0, 4}, {1, 4}, {2, 4},
            {3, 4},   {100, 100}, {0, 100}, {100, 100}, {0, 100}, {0, 2}, {1, 2}, {100, 100}};
        EXPECT_EQ(all, g_progress);
    }
    EXPECT_EQ(1, ArchiveVerify()); // no reader open
}

TEST_F(ArchiveDamage, VerificationFindsDamageThatExtractAllPassesOver) {
    ScratchDir dir;
    for (bool index : {true, false}) {
        const std::string archive = dir / "d.vxa";
        writeVerifyArchive(dir / "src", archive, index);
        const std::string good = readFile(archive);
        // Stream positions from a reader that has listed the archive.
        ASSERT_EQ(0, openKeyed(archive, dir / "out"));
        ASSERT_EQ(4, ArchiveNumFiles());
        std::vector<uint64_t> pos;
        for (int32_t i = 0; i < 4; ++i)
            pos.push_back(vx::tableGet(Archive_arrFilePos, i));
        ArchiveKill();
        struct Case {
            const char* what;
            size_t at;
        } cases[] = {{"a piece of two", size_t(pos[1] + 1800000)},
                     // Its first cipher block, "auxiliar": the last block holds one byte of
                     // data and seven of padding, and garbled it keeps that byte once in 256.
                     {"the auxiliary entry's data", good.size() - 8 - 16}};
        for (const auto& c : cases) {
            for (bool listFirst : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (index ? ", index" : "") +
                             (listFirst ? ", listed first" : ""));
                std::string bad = good;
                bad[c.at] = char(bad[c.at] ^ 0x01);
                writeFile(archive, bad);
                ASSERT_EQ(0, openKeyed(archive, dir / "out"));
                // Listing without an index skips block data unread, checksums and all.
                if (listFirst) {
                    EXPECT_EQ(4, ArchiveNumFiles());
                }
                EXPECT_EQ(16, ArchiveVerify());
                ArchiveKill();
            }
        }
        // The damaged auxiliary entry is not extracted, so extraction succeeds.
        EXPECT_EQ(0, extractArchive(archive, dir / "out", kPass));
        writeFile(archive, good);
    }
}

TEST_F(ArchiveDamage, VerificationCanBeCancelledAnywhere) {
    ScratchDir dir;
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        const std::string archive = dir / "c.vxa";
        writeVerifyArchive(dir / "src", archive, index);
        ASSERT_EQ(0, openKeyed(archive, dir / "out"));
        g_continueCalls = 0;
        g_stopAt = -1;
        SetContinueCallback(stopAtCall, nullptr);
        ASSERT_EQ(0, ArchiveVerify());
        ArchiveKill();
        const int total = g_continueCalls;
        ASSERT_GT(total, 10);
        for (g_stopAt = 1; g_stopAt <= total; ++g_stopAt) {
            SetContinueCallback(nullptr, nullptr);
            ASSERT_EQ(0, openKeyed(archive, dir / "out"));
            g_continueCalls = 0;
            SetContinueCallback(stopAtCall, nullptr);
            EXPECT_EQ(13, ArchiveVerify()) << g_stopAt;
            ArchiveKill();
        }
        SetContinueCallback(nullptr, nullptr);
    }
}
