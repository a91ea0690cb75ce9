// Archive rules: worked sizes, progress, cancellation, the overwrite and version callbacks,
// passphrase errors, hostile names and links, and damaged archives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_state.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

// Drives the engine's archive calls against small archives in a scratch folder and compares return
// codes, sizes, names and written bytes. A test usually writes with writeArchive and reads back
// with extractArchive; where the open reader or writer itself is inspected, it calls
// ArchiveReadInit (through openRead) or ArchiveWriteInit and ends that session with ArchiveKill
// before starting another. The engine's callbacks are plain functions, so their answers and what
// they saw pass through globals here, which a test sets or clears before the call it measures.
class ArchiveRules : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    // An ASSERT that fails returns from the test at once, possibly with an archive still open, so
    // the session is ended here, before the SDK goes. Callbacks are not removed here: a test that
    // hands over the address of a local as cookie has to uninstall its callback itself.
    void TearDown() override {
        ArchiveKill();
        KillVornexSDK();
    }
};

// Callbacks only append to this list, so a test clears it before each operation it wants to
// compare on its own.
std::vector<std::pair<int64_t, int64_t>> g_progress;
int32_t recordProgress(int64_t done, int64_t total, const char*, void*) {
    g_progress.emplace_back(done, total);
    return 0;
}

// Says stop on its n-th call (counting from 1); counts calls in *cookie.
int g_stopAt = 0;
// The count starts at 1, so with g_stopAt at -1 no call matches and the callback only counts. A
// test uses that first to learn how many calls an operation makes, then repeats the operation with
// g_stopAt at 1, 2 and so on up to that total.
int32_t stopAtCall(void* cookie) {
    int* calls = static_cast<int*>(cookie);
    return ++*calls == g_stopAt ? 0 : 1;
}

// Stores whatever name the test sets as the in-archive name.
std::string g_storedName;
// The real path is ignored, so each file added while this is installed gets the same stored name.
// The copy has no length check: the test's name must fit the engine's buffer.
int32_t storeName(const char*, char* out, void*) {
    std::strcpy(out, g_storedName.c_str());
    return 1;
}

// Opens the reader without a passphrase. The caller still has to call ArchiveSetPasskey before
// extracting, and ArchiveKill when done.
int32_t openRead(const std::string& archive, const std::string& dest) {
    return ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, dest.c_str(),
                           uint32_t(dest.size()), 0, 1);
}

} // namespace

// Works the sizes out by hand for a block cipher (1) and a stream cipher (9). With the block
// cipher a 4-byte field takes a whole 8-byte block and the 5 data bytes are padded to 8; with the
// stream cipher both keep their length.
TEST_F(ArchiveRules, RecordAndIndexSizesFollowTheFormat) {
    ScratchDir dir;
    writeFile(dir / "abc", "12345");
    struct Case {
        int32_t alg;
        uint64_t record; // one record with a 3-byte name, dates, attributes and catalog
    } cases[] = {{1, 216}, {9, 183}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alg);
        WriteOptions o;
        o.algorithm = c.alg;
        o.cbc = false;
        // Without folders the stored name is just "abc", the 3-byte name the record sizes are
        // worked out for.
        o.dirStructure = false;
        std::string archive = dir / "sizes.vxa";
        ASSERT_EQ(0, writeArchive(archive, dir.path(), {dir / "abc"}, o));
        ASSERT_EQ(0, openRead(archive, dir / "out"));
        ASSERT_EQ(0, ArchiveSetPasskey(o.passphrase.data(), uint32_t(o.passphrase.size())));
        uint32_t e4 = c.alg == 9 ? 4 : 8;
        // The header length is read while the reader is open and keyed. Algorithm 1 gives 8 + 8 +
        // 216 = 232, algorithm 9 gives 8 + 4 + 183 = 195.
        EXPECT_EQ(8 + e4 + c.record, Archive_nFNHeaderLength);
        // Entry stream: salt, then one 5-byte piece: flag, length, data, checksum.
        uint64_t data = 3 * e4 + (c.alg == 9 ? 5 : 8);
        struct stat st;
        stat(archive.c_str(), &st);
        // Algorithm 1: 156 + 232 + 8 + (3 * 8 + 8) = 428 bytes. Algorithm 9: 156 + 195 + 8 + (3 *
        // 4 + 5) = 376 bytes. The lone 8 is the salt; the three e4 fields are flag, length and
        // checksum.
        EXPECT_EQ(uint64_t(128 + 28) + Archive_nFNHeaderLength + 8 + data, uint64_t(st.st_size));
        ArchiveKill();
    }
}

TEST_F(ArchiveRules, ProgressReportsWholePiecesOnly) {
    ScratchDir dir;
    writeFile(dir / "big", mixedBytes(2500000, 1));
    writeFile(dir / "small", "12345");
    using Seq = std::vector<std::pair<int64_t, int64_t>>;
    // The 0/100 and 100/100 pairs bracket each file. Between them 2,500,000 bytes report 0/4 to
    // 3/4, while the 5 bytes of the small file report no step at all. Writing and extracting must
    // give the same sequence.
    const Seq big = {{0, 100}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {100, 100}};
    const Seq small = {{0, 100}, {100, 100}};
    std::string archive = dir / "p.vxa";
    SetProgressCallback(recordProgress, nullptr);
    for (auto [name, expected] : {std::make_pair("big", big), std::make_pair("small", small)}) {
        SCOPED_TRACE(name);
        g_progress.clear();
        ASSERT_EQ(0, writeArchive(archive, dir.path(), {dir / name}, WriteOptions()));
        EXPECT_EQ(expected, g_progress);
        g_progress.clear();
        ASSERT_EQ(0, extractArchive(archive, dir / "out", "correct horse"));
        EXPECT_EQ(expected, g_progress);
    }
}

// A dry run counts the continue calls, then the same operation runs once per call with that call
// saying stop. This relies on an operation making the same calls each time up to the stop. A file
// of several pieces and a folder are both archived, so stops fall in the handling of either kind.
TEST_F(ArchiveRules, CancellingAtAnyPointStopsWithCode13) {
    ScratchDir dir;
    writeFile(dir / "a", mixedBytes(2100000, 2));
    makeDirs(dir / "f");
    std::string archive = dir / "c.vxa";
    for (bool index : {false, true}) {
        WriteOptions o;
        o.index = index;
        // Writing: every continue call in turn says stop.
        int total = 0;
        g_stopAt = -1;
        SetContinueCallback(stopAtCall, &total);
        ASSERT_EQ(0, writeArchive(archive, dir.path(), {dir / "a", dir / "f"}, o));
        // Guards against an empty proof: if the callback were hardly called, the loop below would
        // pass without testing much.
        ASSERT_GT(total, 6);
        for (g_stopAt = 1; g_stopAt <= total; ++g_stopAt) {
            int calls = 0;
            // The counter is a new local in each round, so the callback is installed again with
            // its address; the old cookie must not be used any more.
            SetContinueCallback(stopAtCall, &calls);
            // Removes what an earlier round may have left, so that the check for a stop at the
            // first call really shows that no file was created.
            unlink((dir / "x.vxa").c_str());
            EXPECT_EQ(13, writeArchive(dir / "x.vxa", dir.path(), {dir / "a", dir / "f"}, o))
                << g_stopAt;
            if (g_stopAt == 1) {
                EXPECT_FALSE(exists(dir / "x.vxa"));
            }
        }
        // Reading.
        total = 0;
        g_stopAt = -1;
        SetContinueCallback(stopAtCall, &total);
        ASSERT_EQ(0, extractArchive(archive, dir / "out", o.passphrase));
        ASSERT_GT(total, 6);
        for (g_stopAt = 1; g_stopAt <= total; ++g_stopAt) {
            int calls = 0;
            SetContinueCallback(stopAtCall, &calls);
            EXPECT_EQ(13, extractArchive(archive, dir / "out", o.passphrase)) << g_stopAt;
        }
        // The cookie still points to a local of this loop body, so the callback has to go before
        // that local does.
        SetContinueCallback(nullptr, nullptr);
    }
}

namespace {
std::vector<std::string> g_asked;
std::string g_renameTo;
int g_refuseAt = 0;
// The answer depends on how many questions were asked since g_asked was cleared. The path is
// recorded before the comparison, so the refused one is counted too, and a g_refuseAt of 0 never
// refuses. With g_renameTo empty the buffer is left as it came.
int32_t overwriteAnswer(const char* proposed, char* buffer, void*) {
    g_asked.push_back(proposed);
    if (int(g_asked.size()) == g_refuseAt) return 0;
    if (!g_renameTo.empty()) std::strcpy(buffer, g_renameTo.c_str());
    return 1;
}
} // namespace

TEST_F(ArchiveRules, OverwriteCallbackAnswersAreFollowed) {
    ScratchDir dir;
    std::vector<std::string> items;
    for (int i = 1; i <= 5; ++i) {
        std::string p = dir / ("src/f" + std::to_string(i));
        makeDirs(dir / "src");
        writeFile(p, "new " + std::to_string(i));
        items.push_back(p);
    }
    std::string archive = dir / "o.vxa";
    ASSERT_EQ(0, writeArchive(archive, dir / "src", items, WriteOptions()));
    std::string out = dir / "out";
    makeDirs(out);
    for (int i = 1; i <= 5; ++i)
        writeFile(out + "/f" + std::to_string(i), "old");
    SetOverwriteCallback(overwriteAnswer, nullptr);

    // "No" for the second of five: 13, the first is complete, the second untouched.
    g_asked.clear();
    g_refuseAt = 2;
    EXPECT_EQ(13, extractArchive(archive, out, "correct horse"));
    EXPECT_EQ("new 1", readFile(out + "/f1"));
    EXPECT_EQ("old", readFile(out + "/f2"));
    // A refusal ends the extraction: with "no" as the second answer, files three to five are never
    // asked about.
    EXPECT_EQ(2u, g_asked.size());

    // A changed path in the buffer redirects the data (inside the destination only).
    g_asked.clear();
    g_refuseAt = 0;
    g_renameTo = out + "/renamed";
    EXPECT_EQ(0, extractArchive(archive, out, "correct horse"));
    EXPECT_EQ("old", readFile(out + "/f3"));
    // All five files are redirected to the same path, yet there are five questions, not more: the
    // new target is not asked about again, although it exists from the second file on.
    EXPECT_EQ(5u, g_asked.size());
    // This path lies beside the destination folder, not in it, so the answer is refused with code
    // 6 even though the callback said yes.
    g_renameTo = dir / "escaped";
    EXPECT_EQ(6, extractArchive(archive, out, "correct horse"));
    EXPECT_FALSE(exists(dir / "escaped"));
    g_renameTo.clear();
    SetOverwriteCallback(nullptr, nullptr);
}

namespace {
std::vector<int32_t> g_reasons;
int32_t g_versionAnswer = 0;
// Records why it was asked and gives the prepared answer: 1 lets the reader go on, 0 keeps the
// error it would have given without a callback.
int32_t versionAnswer(int32_t reason, int32_t, const char*, void*) {
    g_reasons.push_back(reason);
    return g_versionAnswer;
}
} // namespace

TEST_F(ArchiveRules, VersionAndMarkerQuestions) {
    ScratchDir dir;
    writeFile(dir / "a", "data");
    std::string archive = dir / "v.vxa";
    ASSERT_EQ(0, writeArchive(archive, dir.path(), {dir / "a"}, WriteOptions()));
    std::string original = readFile(archive);
    // Each case changes one byte of a sound archive. Offset 0 holds the version: an unknown one,
    // older or newer, asks with reason 2 and fails with 5 unless accepted. Offset 20 belongs to
    // the marker: it asks with reason 1 and fails with 14 unless accepted.
    struct Case {
        int offset;
        char value;
        bool installed;
        int32_t answer, expected;
        std::vector<int32_t> reasons;
    } cases[] = {
        {0, 15, false, 0, 5, {}},   {0, 15, true, 0, 5, {2}},    {0, 15, true, 1, 0, {2}},
        {0, 10, true, 0, 5, {2}},   {20, 'X', false, 0, 14, {}}, {20, 'X', true, 0, 14, {1}},
        {20, 'X', true, 1, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "=" + std::to_string(c.value));
        std::string patched = original;
        patched[size_t(c.offset)] = c.value;
        writeFile(archive, patched);
        g_reasons.clear();
        g_versionAnswer = c.answer;
        SetVersionCallback(c.installed ? versionAnswer : nullptr, nullptr);
        int32_t rc = openRead(archive, dir / "out");
        if (rc == 0) {
            ASSERT_EQ(0, ArchiveSetPasskey("correct horse", 13));
            // A version-15 archive accepted by the callback reads by the version-14 rules.
            rc = ArchiveExtractAll();
            EXPECT_EQ("data", readFile(dir / "out/a"));
        }
        EXPECT_EQ(c.expected, rc);
        // Compared after the extraction as well, so an accepted archive must have been asked about
        // exactly once, not again when its entries are read.
        EXPECT_EQ(c.reasons, g_reasons);
        ArchiveKill();
    }
}

TEST_F(ArchiveRules, WrongPassphrase) {
    ScratchDir dir;
    writeFile(dir / "a", mixedBytes(5000, 4));
    for (bool validate : {true, false})
        for (bool index : {true, false}) {
            SCOPED_TRACE(std::to_string(validate) + std::to_string(index));
            WriteOptions o;
            o.validate = validate;
            o.index = index;
            std::string archive = dir / "w.vxa";
            ASSERT_EQ(0, writeArchive(archive, dir.path(), {dir / "a"}, o));
            // With validation on, the wrong passphrase is recognised as such (2). Without it
            // nothing in the archive can tell, and the wrongly decrypted data is reported as
            // damage (16).
            EXPECT_EQ(validate ? 2 : 16, extractArchive(archive, dir / "out", "wrong"));
            ASSERT_EQ(0, openRead(archive, dir / "out"));
            // Without stored validation even the right passphrase cannot be confirmed: 12 means
            // that there is nothing to check against, not that the passphrase is wrong.
            EXPECT_EQ(validate ? 0 : 12, ArchiveKeyIsValid("correct horse", 13));
            ArchiveKill();
        }
}

TEST_F(ArchiveRules, CompressionTurnsTheIndexOff) {
    ScratchDir dir;
    std::string archive = dir / "z.vxa";
    WriteOptions o;
    o.compress = true;
    o.index = true;
    std::string src = dir.path();
    // Asks for CBC, an index and compression together with stream algorithm 9. The writer accepts
    // the combination and drops the first two instead of failing, so a caller has to query what it
    // really got.
    ASSERT_EQ(0, ArchiveWriteInit(archive.c_str(), "p", 1, 9, 1, 1, 1, 1, 1, 1, 1, src.c_str(),
                                  uint32_t(src.size()), 10000, 1, 1));
    EXPECT_EQ(0, ArchiveRandomAccess());
    EXPECT_EQ(0, ArchiveCBC()); // stream algorithm
    EXPECT_EQ(3, ArchiveAddIndexFilename(archive.c_str()));
    ArchiveKill();
    // Read after ArchiveKill has ended the writer. The header bytes must agree with what the
    // queries answered, since a reader has only these to go by.
    std::string h = readFile(archive);
    EXPECT_EQ(0, h[2]);
    EXPECT_EQ(0, h[3]);
}

TEST_F(ArchiveRules, StoredNamesFollowTheCreationSettings) {
    std::string docs = "/Users/x/Docs";
    // The root has no trailing slash and is removed as plain text, not at a folder boundary:
    // "/Users/x/Docsother/c" therefore becomes "other\c". A path that does not begin with the
    // root, compared with case, gives 6. Without folders only the last part is kept; without
    // relative names the whole path is, with backslashes.
    struct Case {
        bool dirs, relative;
        const char* path;
        int32_t rc;
        const char* stored;
    } cases[] = {{true, true, "/Users/x/Docs/a/b.txt", 0, "\\a\\b.txt"},
                 {true, true, "/Users/x/Docsother/c", 0, "other\\c"},
                 {true, true, "/Users/y/d", 6, ""},
                 {true, true, "/Users/X/Docs/a", 6, ""}, // another folder on this system
                 {false, true, "/Users/x/Docs/a/b.txt", 0, "b.txt"},
                 {true, false, "/Users/x/Docs/a/b.txt", 0, "\\Users\\x\\Docs\\a\\b.txt"}};
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(0,
                  ArchiveWriteInit((dir / "n.vxa").c_str(), "p", 1, 1, 0, 0, 0, c.dirs, c.relative,
                                   0, 0, docs.c_str(), uint32_t(docs.size()), 10000, 0, 1));
        char out[VX_MAX_PATH];
        // Only the mapping of names is tested: the test creates none of these paths and adds no
        // file to the archive.
        EXPECT_EQ(c.rc, ArchiveInitFilename(c.path, out));
        if (c.rc == 0) {
            EXPECT_STREQ(c.stored, out);
        }
        ArchiveKill();
    }
}

namespace {
int g_overwriteQuestions = 0;
int32_t answerYes(const char*, char*, void*) {
    ++g_overwriteQuestions;
    return 1;
}
} // namespace

// Needs a scratch folder on a file system that tells case apart, as otherwise the second source
// file would replace the first.
TEST_F(ArchiveRules, NamesDifferingOnlyInCaseAreTwoFiles) {
    ScratchDir dir;
    const std::string src = dir / "src";
    makeDirs(src);
    writeFile(src + "/A.txt", "upper");
    writeFile(src + "/a.txt", "lower");
    SetOverwriteCallback(answerYes, nullptr);
    for (bool index : {true, false}) {
        WriteOptions o;
        o.index = index;
        const std::string archive = dir / "case.vxa";
        ASSERT_EQ(0, writeArchive(archive, src, listTree(src), o));
        for (const char* before : {"", "A.txt", "a.txt"}) {
            SCOPED_TRACE(std::string(index ? "index, " : "") + "existing: " + before);
            const std::string out = dir / "out";
            unlink((out + "/A.txt").c_str());
            unlink((out + "/a.txt").c_str());
            makeDirs(out);
            if (*before) writeFile(out + "/" + before, "old");
            g_overwriteQuestions = 0;
            ASSERT_EQ(0, extractArchive(archive, out, o.passphrase));
            EXPECT_EQ("upper", readFile(out + "/A.txt"));
            EXPECT_EQ("lower", readFile(out + "/a.txt"));
            // Only the file that was there before may raise a question. If names were compared
            // without case, the second entry would seem to collide with the first, just extracted,
            // and the count would be too high.
            EXPECT_EQ(*before ? 1 : 0, g_overwriteQuestions);
        }
    }
    SetOverwriteCallback(nullptr, nullptr);
}

TEST_F(ArchiveRules, HostileNamesAreRefusedAndNothingIsWritten) {
    ScratchDir dir;
    writeFile(dir / "a", "payload");
    // The destination sits two levels down so that an escape stays in the scratch folder and can
    // be seen: "\..\x" would land in box/x, and one more step up in x.
    std::string out = dir / "box/out";
    makeDirs(out);
    const char* names[] = {"",         "\\..\\x", "..\\x", "\\a\\..\\..\\x", "\\.\\x",
                           "\\a\\\\b", "\\a\\",   "\\\\x", "a\\.",           ".."};
    SetInFilenameCallback(storeName, nullptr);
    for (bool index : {true, false})
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + (index ? " index" : ""));
            g_storedName = name;
            WriteOptions o;
            o.index = index;
            std::string archive = dir / "h.vxa";
            int32_t rc = writeArchive(archive, dir.path(), {dir / "a"}, o);
            if (rc != 0) continue; // the writer may refuse it already
            rc = extractArchive(archive, out, o.passphrase);
            // An empty name cannot even be stored as one: its zero length ends an index.
            if (*name)
                EXPECT_EQ(6, rc);
            else
                EXPECT_TRUE(rc == 0 || rc == 16) << rc;
            // Not even a folder may remain: a name such as "\a\\b" has to be refused before its
            // first part is created.
            EXPECT_EQ(std::vector<std::string>{}, listTree(out));
            EXPECT_FALSE(exists(dir / "box/x"));
            EXPECT_FALSE(exists(dir / "x"));
        }
    SetInFilenameCallback(nullptr, nullptr);
}

TEST_F(ArchiveRules, LinksUnderTheDestinationAreNeverWrittenThrough) {
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/victim", "archive bytes");
    makeDirs(dir / "outside");
    writeFile(dir / "outside/victim", "precious");
    std::string archive = dir / "l.vxa";
    SetInFilenameCallback(storeName, nullptr);
    // The first name passes through a linked folder, the second ends at a linked file, so both the
    // folders on the way and the final name have to be checked.
    for (const char* name : {"\\link\\victim", "\\victim"}) {
        SCOPED_TRACE(name);
        g_storedName = name;
        ASSERT_EQ(0, writeArchive(archive, dir / "src", {dir / "src/victim"}, WriteOptions()));
        std::string out = dir / "out";
        makeDirs(out);
        // The links survive into the second round, where creating them again just fails; the
        // result is ignored for that reason.
        symlink((dir / "outside").c_str(), (out + "/link").c_str());
        symlink((dir / "outside/victim").c_str(), (out + "/victim").c_str());
        EXPECT_NE(0, extractArchive(archive, out, "correct horse"));
        EXPECT_EQ("precious", readFile(dir / "outside/victim"));
    }
    SetInFilenameCallback(nullptr, nullptr);
}

TEST_F(ArchiveRules, AbsoluteNamesNeedTheOptIn) {
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/a", "in place");
    WriteOptions o;
    o.relative = false;
    std::string archive = dir / "abs.vxa";
    ASSERT_EQ(0, writeArchive(archive, "", {dir / "src/a"}, o));
    // With the source gone, a file at this path later on can only come from the extraction. The
    // refused attempt runs first, so its check is not confused by the file the permitted one
    // writes.
    unlink((dir / "src/a").c_str());
    EXPECT_EQ(6, extractArchive(archive, dir / "out", o.passphrase, false));
    EXPECT_FALSE(exists(dir / "src/a"));
    EXPECT_EQ(0, extractArchive(archive, dir / "out", o.passphrase, true));
    EXPECT_EQ("in place", readFile(dir / "src/a"));
}

TEST_F(ArchiveRules, DamagedArchivesGiveCodesNotCrashes) {
    ScratchDir dir;
    makeDirs(dir / "src/d");
    writeFile(dir / "src/a", mixedBytes(3000, 5));
    writeFile(dir / "src/d/b", "bb");
    for (bool index : {true, false}) {
        WriteOptions o;
        o.index = index;
        // Compression and an index exclude each other, so the two rounds cover an indexed,
        // uncompressed archive with algorithm 1 and a compressed one without an index with
        // algorithm 9.
        o.compress = !index;
        o.algorithm = index ? 1 : 9;
        std::string archive = dir / "d.vxa";
        ASSERT_EQ(0, writeArchive(archive, dir / "src", listTree(dir / "src"), o));
        std::string good = readFile(archive);
        std::string out = dir / "out";
        // Replaces the archive on disk and extracts over whatever earlier attempts left in the
        // destination. It checks only that the result is a known code, 0 to 24; callers that need
        // a failure test the returned value themselves.
        auto attempt = [&](const std::string& bytes) {
            writeFile(archive, bytes);
            int32_t rc = extractArchive(archive, out, o.passphrase);
            EXPECT_TRUE(rc == 0 || (rc >= 1 && rc <= 24)) << rc;
            return rc;
        };
        // The format has no authentication: a flipped name byte may just rename an entry.
        // What matters is a code, never a crash or a write outside the destination.
        for (size_t i = 0; i < good.size(); i += 5) {
            std::string bad = good;
            // Changes four bits of every fifth byte. The code is not examined further, because
            // such a change may still leave an archive that extracts.
            bad[i] = char(bad[i] ^ 0x5A);
            attempt(bad);
        }
        // Without an index nothing marks the last entry: a cut exactly where an entry's stream
        // begins leaves a shorter, sound archive. Every other cut is damage.
        std::vector<uint64_t> starts;
        if (!index) {
            ASSERT_EQ(0, ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, out.c_str(),
                                         uint32_t(out.size()), 0, 1));
            ASSERT_EQ(0, ArchiveSetPasskey(o.passphrase.data(), uint32_t(o.passphrase.size())));
            for (int32_t i = 0; i < ArchiveNumFiles(); ++i)
                starts.push_back(vx::tableGet(Archive_arrFilePos, i));
            ArchiveKill();
        }
        // Starts at 0, so an empty file is tried as well and has to fail like the other cuts.
        for (size_t n = 0; n < good.size(); n += 11) {
            if (std::find(starts.begin(), starts.end(), n) != starts.end()) continue;
            EXPECT_NE(0, attempt(good.substr(0, n))) << n;
        }
        // Without an index the reader walks to the end of the file, so a tail is damage.
        int32_t extended = attempt(good + std::string(100, '\x42'));
        if (!index) {
            EXPECT_NE(0, extended);
        }
        // Entries belong in the out folder, so a file called "a" beside it would mean that a
        // damaged name had led outside the destination.
        EXPECT_FALSE(exists(dir / "a"));
    }
}
