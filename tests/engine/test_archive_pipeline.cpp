// Files announced to the writer (read and compressed ahead on helper threads): the same
// callbacks in the same order and the same tree as without; cancellation at every call;
// pieces that do not shrink; sparse files both ways; piece streams readable by plain zlib;
// helpers busy elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/piece_codec.h"
#include "busy_helpers.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class ArchivePipeline : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        ClearCallbacks();
        KillVornexSDK();
    }
};

// Every callback the writer makes, in order.
std::vector<std::string> g_events;
int32_t logProgress(int64_t done, int64_t total, const char* text, void*) {
    g_events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + " " +
                       (text ? text : ""));
    return 0;
}
int g_stopAt = -1, g_calls = 0;
int32_t logContinue(void*) {
    g_events.push_back("continue");
    return ++g_calls == g_stopAt ? 0 : 1;
}
// Turns down compression for files whose name ends in ".bin".
int32_t logCompress(const char* path, void*) {
    g_events.push_back(std::string("compress? ") + path);
    const std::string p = path;
    return p.size() < 4 || p.compare(p.size() - 4, 4, ".bin") != 0;
}

void logAll() {
    SetProgressCallback(logProgress, nullptr);
    SetContinueCallback(logContinue, nullptr);
    SetCompressFilenameCallback(logCompress, nullptr);
}

// The two ways the encrypt operation writes: compressed without an index, or an index and no
// compression (an index needs every piece's size known).
WriteOptions options(bool compress, bool announce) {
    WriteOptions o;
    o.compress = compress;
    o.index = !compress;
    o.announce = announce;
    return o;
}

// Files of every kind of piece: several pieces, one piece, none, pieces that do not shrink,
// one turned down for compression, and a folder.
std::vector<std::string> makeCorpus(const ScratchDir& dir) {
    makeDirs(dir / "src/sub");
    writeFile(dir / "src/big.txt", mixedBytes(2600000, 3));
    writeFile(dir / "src/empty.txt", "");
    writeFile(dir / "src/noise.dat", randomBytes(1100000, 4));
    writeFile(dir / "src/plain.bin", mixedBytes(70000, 5));
    for (int i = 0; i < 40; ++i)
        writeFile(dir / ("src/sub/" + std::to_string(i) + ".txt"), mixedBytes(100 + 97 * i, i));
    return listTree(dir / "src");
}

} // namespace

TEST_F(ArchivePipeline, AnnouncedFilesGiveTheSameCallbacksInOrderAndTheSameTree) {
    ScratchDir dir;
    const std::vector<std::string> items = makeCorpus(dir);
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        std::vector<std::string> log[2];
        for (bool announce : {false, true}) {
            const WriteOptions o = options(compress, announce);
            g_events.clear();
            g_calls = 0;
            logAll();
            const std::string archive = dir / (announce ? "a.vxa" : "b.vxa");
            ASSERT_EQ(0, writeArchive(archive, dir.path(), items, o));
            log[announce] = g_events;
            ClearCallbacks();
            const std::string out = dir / (announce ? "out-a" : "out-b");
            ASSERT_EQ(0, extractArchive(archive, out, o.passphrase));
            EXPECT_EQ("", compareTrees(dir / "src", out + "/src"));
        }
        EXPECT_EQ(log[0], log[1]);
    }
}

TEST_F(ArchivePipeline, CancellingAtEveryCallStopsAndLeavesTheWriterReady) {
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/a", mixedBytes(2100000, 7));
    writeFile(dir / "src/b", mixedBytes(3000, 8));
    writeFile(dir / "src/c", randomBytes(5000, 9));
    const std::vector<std::string> items = listTree(dir / "src");
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const WriteOptions o = options(compress, true);
        g_stopAt = -1;
        g_calls = 0;
        SetContinueCallback(logContinue, nullptr);
        ASSERT_EQ(0, writeArchive(dir / "full.vxa", dir.path(), items, o));
        const int total = g_calls;
        ASSERT_GT(total, 6);
        for (g_stopAt = 1; g_stopAt <= total; ++g_stopAt) {
            g_calls = 0;
            unlink((dir / "x.vxa").c_str());
            EXPECT_EQ(13, writeArchive(dir / "x.vxa", dir.path(), items, o)) << g_stopAt;
            EXPECT_TRUE(tempFilesIn(dir.path()).empty()) << g_stopAt;
        }
        // Nothing of a cancelled announcement is left behind for the next archive.
        g_stopAt = -1;
        ASSERT_EQ(0, writeArchive(dir / "y.vxa", dir.path(), items, o));
        SetContinueCallback(nullptr, nullptr);
        ASSERT_EQ(0, extractArchive(dir / "y.vxa", dir / "out", o.passphrase));
        EXPECT_EQ("", compareTrees(dir / "src", dir / "out/src"));
        unlink((dir / "y.vxa").c_str());
        ASSERT_EQ(0, system(("rm -rf '" + dir / "out" + "'").c_str()));
    }
}

// The compressor's output is never trusted to fit: pieces that grow, or come within a few
// bytes of their own length, are stored plain; anything it does shrink is a zlib stream that
// zlib itself reads back, and zlib's own streams read back through the engine.
TEST_F(ArchivePipeline, PiecesAreZlibStreamsOrStoredPlain) {
    // shrinks: whether the piece must be compressed (random pieces never shrink; a large piece
    // is sampled first, and one with compressible parts must still be compressed).
    struct Case {
        const char* what;
        std::string bytes;
        bool shrinks;
    } cases[] = {
        {"one byte", "x", false},
        {"random, short", randomBytes(17, 1), false},
        {"random, 4 KB", randomBytes(4096, 2), false},
        {"random, a piece", randomBytes(1 << 20, 3), false},
        {"nearly random", randomBytes(4000, 4) + std::string(20, 'a'), false},
        {"text", mixedBytes(300000, 5), true},
        {"zeros", std::string(1 << 20, '\0'), true},
        {"random, then text", randomBytes(700000, 6) + mixedBytes(300000, 7), true},
        {"text, then random", mixedBytes(300000, 8) + randomBytes(700000, 9), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t n = uint32_t(c.bytes.size());
        const auto* in = reinterpret_cast<const uint8_t*>(c.bytes.data());
        std::vector<uint8_t> packed(vx::packRoom(n));
        const int64_t length = vx::packPiece(in, n, packed.data());
        ASSERT_GE(length, 0);
        EXPECT_EQ(c.shrinks, length > 0);
        ASSERT_LT(uint64_t(length), uint64_t(n) + (length == 0));
        std::vector<uint8_t> back(n + 1);
        if (length > 0) {
            uLongf got = n + 1;
            ASSERT_EQ(Z_OK, uncompress(back.data(), &got, packed.data(), uLong(length)));
            ASSERT_EQ(n, got);
            EXPECT_EQ(0, std::memcmp(back.data(), in, n));
        }
        // zlib's stream at the default level, read by the engine.
        std::vector<uint8_t> z(compressBound(n));
        uLongf zn = z.size();
        ASSERT_EQ(Z_OK, compress2(z.data(), &zn, in, n, Z_DEFAULT_COMPRESSION));
        std::fill(back.begin(), back.end(), 0xEE);
        ASSERT_EQ(0, vx::unpackPiece(z.data(), uint32_t(zn), back.data(), n));
        EXPECT_EQ(0, std::memcmp(back.data(), in, n));
    }
    // A compressed archive of pieces that do not shrink reads back.
    ScratchDir dir;
    makeDirs(dir / "src");
    writeFile(dir / "src/noise", randomBytes(3 << 20, 6));
    for (bool announce : {false, true}) {
        WriteOptions o;
        o.compress = true;
        o.index = false;
        o.announce = announce;
        ASSERT_EQ(0, writeArchive(dir / "n.vxa", dir.path(), {dir / "src/noise"}, o));
        ASSERT_EQ(0, extractArchive(dir / "n.vxa", dir / "out", o.passphrase));
        EXPECT_EQ(readFile(dir / "src/noise"), readFile(dir / "out/src/noise"));
        unlink((dir / "out/src/noise").c_str());
    }
}

// A file of size bytes holding only the given data at the given places; false when the file
// system gives it every block (no holes here) or it cannot be made.
static bool makeSparseFile(const std::string& path, uint64_t size,
                    const std::vector<std::pair<uint64_t, std::string>>& data) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool made = ftruncate(fd, off_t(size)) == 0;
    for (const auto& [at, bytes] : data)
        made = made && pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
    struct stat st;
    made = made && fstat(fd, &st) == 0 && uint64_t(st.st_blocks) * 512 < size;
    close(fd);
    return made;
}

TEST_F(ArchivePipeline, SparseFilesComeBackSparse) {
    ScratchDir dir;
    makeDirs(dir / "src");
    const std::string sparse = dir / "src/disk.img";
    const uint64_t size = 48ull << 20;
    // Data at the start, unaligned in the middle, and at the very end.
    if (!makeSparseFile(sparse, size, {{0, mixedBytes(5000, 1)},
                                       {(20ull << 20) + 123, "middle"},
                                       {size - 4, "end!"}}))
        GTEST_SKIP() << "no sparse files under /tmp";
    struct stat st;
    // A file of zeros written out in full comes back sparse too.
    writeFile(dir / "src/zeros", std::string(3 << 20, '\0'));
    const std::string expected = readFile(sparse);
    for (bool compress : {false, true})
        for (bool announce : {false, true}) {
            SCOPED_TRACE(std::to_string(compress) + std::to_string(announce));
            const WriteOptions o = options(compress, announce);
            ASSERT_EQ(0, writeArchive(dir / "s.vxa", dir.path(), listTree(dir / "src"), o));
            const std::string out = dir / "out";
            ASSERT_EQ(0, extractArchive(dir / "s.vxa", out, o.passphrase));
            EXPECT_TRUE(readFile(out + "/src/disk.img") == expected);
            EXPECT_EQ(std::string(3 << 20, '\0'), readFile(out + "/src/zeros"));
            for (const char* name : {"/src/disk.img", "/src/zeros"}) {
                ASSERT_EQ(0, stat((out + name).c_str(), &st));
                EXPECT_LT(uint64_t(st.st_blocks) * 512, 1ull << 20) << name;
            }
            ASSERT_EQ(0, system(("rm -rf '" + out + "' '" + dir / "s.vxa" + "'").c_str()));
        }
}

// A sparse file turned down for compression (a disk image, say) still keeps its holes out of
// the archive: they are stored as compressed zeros, which any archive without an index may hold.
TEST_F(ArchivePipeline, HolesTakeNoRoomInAFileStoredWithoutCompression) {
    ScratchDir dir;
    makeDirs(dir / "src");
    const std::string sparse = dir / "src/disk.bin";
    const uint64_t size = 48ull << 20;
    if (!makeSparseFile(sparse, size, {{size / 2, mixedBytes(5000, 2)}}))
        GTEST_SKIP() << "no sparse files under /tmp";
    struct stat st;
    SetCompressFilenameCallback(logCompress, nullptr);
    const WriteOptions o = options(true, true);
    ASSERT_EQ(0, writeArchive(dir / "s.vxa", dir.path(), {sparse}, o));
    ASSERT_EQ(0, stat((dir / "s.vxa").c_str(), &st));
    // The piece that holds the data is stored as it is; the 47 others are holes.
    EXPECT_LT(uint64_t(st.st_size), 2ull << 20);
    ASSERT_EQ(0, extractArchive(dir / "s.vxa", dir / "out", o.passphrase));
    EXPECT_TRUE(readFile(dir / "out/src/disk.bin") == readFile(sparse));
    ASSERT_EQ(0, stat((dir / "out/src/disk.bin").c_str(), &st));
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1ull << 20);
}

// Helpers busy with other work never hold the writer or the reader: an opening, a piece or a
// batch of keys no helper has started is done on the caller's thread instead.
TEST_F(ArchivePipeline, HelpersBusyElsewhereHoldNeitherTheWriterNorTheReader) {
    ScratchDir dir;
    const std::vector<std::string> items = makeCorpus(dir);
    BusyHelpers busy;
    if (busy.count() == 0) GTEST_SKIP() << "no helper thread could be started";
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const WriteOptions o = options(compress, true);
        const std::string archive = dir / (compress ? "z.vxa" : "p.vxa");
        const std::string out = dir / (compress ? "out-z" : "out-p");
        EXPECT_EQ(0, writeArchive(archive, dir.path(), items, o));
        EXPECT_EQ(0, extractArchive(archive, out, o.passphrase));
        EXPECT_EQ("", compareTrees(dir / "src", out + "/src"));
    }
    EXPECT_FALSE(busy.release()) << "the work waited for busy helpers";
}
