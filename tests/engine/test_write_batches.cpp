// Announced files are opened in batches by helper jobs, each small file read whole with its
// opening: files of every size around the batch's limits come back, a file changed at the
// moment its batch opens or reads it fares as it would without the announcement, and a stop
// while a batch is at work leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "archive/prefetch.h"
#include "platform/work_pool.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class WriteBatches : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        vx::setBatchSeam(nullptr);
        ArchiveKill();
        ClearCallbacks();
        KillVornexSDK();
    }
};

// The three ways files reach the writer: added one by one, announced before the adds, and
// announced before the index too (as the encrypt operation does).
struct Way {
    const char* what;
    bool announce, first;
};
const Way kWays[] = {{"not announced", false, false},
                     {"announced", true, false},
                     {"announced before the index", true, true}};

WriteOptions options(bool compress, const Way& way) {
    WriteOptions o;
    o.compress = compress;
    o.index = !compress;
    o.announce = way.announce;
    o.announceFirst = way.first;
    return o;
}

} // namespace

TEST_F(WriteBatches, FilesOfEverySizeAroundTheBatchLimitsComeBack) {
    ScratchDir dir;
    makeDirs(dir / "src/many");
    // Sizes at the edges of a piece read whole (16 KiB), of a batch's bytes (64 KiB) and of
    // its files (32), pieces that do not shrink, and a large file between small ones.
    const uint32_t sizes[] = {0,     1,     7,     8,       9,     1023,  16383,
                              16384, 16385, 65535, 65536,   65537, 21846, 21846,
                              21846, 21847, 4096,  1100000, 3000,  16384};
    int i = 0;
    for (uint32_t n : sizes) {
        const std::string name = dir / ("src/f" + std::to_string(100 + i));
        writeFile(name, i % 3 == 2 ? randomBytes(n, uint32_t(i)) : mixedBytes(n, uint32_t(i)));
        ++i;
    }
    for (int k = 0; k < 70; ++k)
        writeFile(dir / ("src/many/" + std::to_string(1000 + k)), mixedBytes(900 + 13 * k, k));
    const std::vector<std::string> items = listTree(dir / "src");
    for (bool compress : {false, true})
        for (const Way& way : kWays) {
            SCOPED_TRACE(std::string(way.what) + (compress ? ", compressed" : ""));
            const WriteOptions o = options(compress, way);
            ASSERT_EQ(0, writeArchive(dir / "a.vxa", dir.path(), items, o));
            ASSERT_EQ(0, extractArchive(dir / "a.vxa", dir / "out", o.passphrase));
            EXPECT_EQ("", compareTrees(dir / "src", dir / "out/src"));
            ASSERT_EQ(0, system(("rm -rf '" + dir / "out" + "' '" + dir / "a.vxa" + "'").c_str()));
        }
}

namespace {

// What happens to the file "victim" at the moment a batch takes it on.
std::string g_victim;
int g_moment = -1;
void (*g_change)(const std::string& path) = nullptr;
std::mutex g_firedMutex;
std::condition_variable g_firedChanged;
int g_fired = 0;

void changeAtSeam(const char* path, int moment) {
    if (moment == g_moment && path == g_victim && g_change) {
        g_change(path);
        std::lock_guard<std::mutex> lock(g_firedMutex);
        ++g_fired;
        g_firedChanged.notify_all();
    }
}

// The adds start once the batch has taken the victim on, so that the caller's thread, which
// opens a file itself when no helper has reached it, cannot overtake the batch.
bool awaitFired() {
    std::unique_lock<std::mutex> lock(g_firedMutex);
    return g_firedChanged.wait_for(lock, std::chrono::seconds(30), [] { return g_fired > 0; });
}

void vanish(const std::string& p) {
    unlink(p.c_str());
}
void growLonger(const std::string& p) {
    writeFile(p, mixedBytes(30000, 9));
}
void becomePipe(const std::string& p) {
    unlink(p.c_str());
    mkfifo(p.c_str(), 0600);
}
void shrink(const std::string& p) {
    (void)truncate(p.c_str(), 100);
}

} // namespace

// A change just before the batch opens a file is what an add without announcement finds when
// it opens the file; a file cut short after its opening is said to have got shorter.
TEST_F(WriteBatches, AFileChangedWhenItsBatchTakesItOnFaresAsWithoutAnnouncement) {
    if (vx::workPool().helpers() == 0) GTEST_SKIP() << "no helper thread could be started";
    struct Case {
        const char* what;
        int moment;
        void (*change)(const std::string&);
        int32_t code; // of the victim's add; the others are added
    } cases[] = {
        {"vanished", 0, vanish, 1},
        {"replaced by a longer file", 0, growLonger, 0},
        {"replaced by a named pipe", 0, becomePipe, 1},
        {"cut short once opened", 1, shrink, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool announce : {false, true}) {
            SCOPED_TRACE(announce);
            if (!announce && c.moment == 1) continue; // no batch opens it: nothing to cut it
            ScratchDir dir;
            makeDirs(dir / "src");
            std::vector<std::string> files;
            for (int k = 0; k < 12; ++k) {
                files.push_back(dir / ("src/" + std::to_string(10 + k)));
                writeFile(files.back(), mixedBytes(2000 + 100 * k, k));
            }
            g_victim = files[5];
            g_moment = c.moment;
            g_change = c.change;
            {
                std::lock_guard<std::mutex> lock(g_firedMutex);
                g_fired = 0;
            }
            if (announce) vx::setBatchSeam(changeAtSeam);
            WriteOptions o;
            o.compress = true;
            o.index = false;
            ASSERT_EQ(0, ArchiveWriteInit((dir / "a.vxa").c_str(), o.passphrase.data(),
                                          uint32_t(o.passphrase.size()), 1, 1, 0, 1, 1, 1, 1, 1,
                                          dir.path().c_str(), uint32_t(dir.path().size()), 10000, 1,
                                          1));
            std::vector<const char*> order;
            for (const auto& f : files)
                order.push_back(f.c_str());
            if (announce) {
                ASSERT_EQ(0, ArchiveExpectFiles(order.data(), int32_t(order.size())));
                ASSERT_TRUE(awaitFired()) << "no batch took the file on";
            }
            bool stopped = false;
            for (const auto& f : files) {
                // Without an announcement the change comes just before the add opens the file.
                if (!announce && f == g_victim && c.moment == 0) c.change(f);
                const int32_t rc = ArchiveAddFile(f.c_str());
                EXPECT_EQ(f == g_victim ? c.code : 0, rc) << f;
                if (rc > 1) {
                    stopped = true; // the writer is broken: a partly stored file
                    break;
                }
            }
            vx::setBatchSeam(nullptr);
            if (announce) {
                std::lock_guard<std::mutex> lock(g_firedMutex);
                EXPECT_EQ(1, g_fired);
            }
            const int32_t kill = ArchiveKill();
            if (stopped) {
                EXPECT_NE(0, kill);
                EXPECT_TRUE(tempFilesIn(dir.path()).empty());
                continue;
            }
            ASSERT_EQ(0, kill);
            ASSERT_EQ(0, extractArchive(dir / "a.vxa", dir / "out", o.passphrase));
            for (const auto& f : files) {
                const std::string back = dir / "out/src/" + f.substr(f.rfind('/') + 1);
                if (f == g_victim && c.code != 0)
                    EXPECT_FALSE(exists(back));
                else
                    EXPECT_EQ(readFile(f), readFile(back)) << f;
            }
        }
    }
}

namespace {

// A batch job held at one of its files while the caller's thread stops the writer.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    std::string at;
    bool reached = false, released = false;
    bool storing = false; // data is being stored: the batches are at work
} g_hold;

void holdAtSeam(const char* path, int moment) {
    if (moment != 1 || path != g_hold.at) return;
    std::unique_lock<std::mutex> lock(g_hold.mutex);
    g_hold.reached = true;
    g_hold.changed.notify_all();
    g_hold.changed.wait_for(lock, std::chrono::seconds(20), [] { return g_hold.released; });
}

int32_t noteStoring(int64_t, int64_t, const char*, void*) {
    std::lock_guard<std::mutex> lock(g_hold.mutex);
    g_hold.storing = true;
    return 0;
}

// Once data is being stored (questions come before, when the writer opens), the stop comes
// when the batch holding the later file is at work on it, and lets it go on.
int32_t stopWhileHeld(void*) {
    std::unique_lock<std::mutex> lock(g_hold.mutex);
    if (!g_hold.storing) return 1;
    if (!g_hold.changed.wait_for(lock, std::chrono::seconds(20), [] { return g_hold.reached; }))
        ADD_FAILURE() << "the batch never reached the file";
    g_hold.released = true;
    g_hold.changed.notify_all();
    return 0;
}

} // namespace

TEST_F(WriteBatches, AStopWhileABatchIsAtWorkLeavesNothingBehind) {
    if (vx::workPool().helpers() == 0) GTEST_SKIP() << "no helper thread could be started";
    ScratchDir dir;
    makeDirs(dir / "src");
    for (int k = 0; k < 200; ++k)
        writeFile(dir / ("src/" + std::to_string(1000 + k)), mixedBytes(700 + 31 * k, k));
    const std::vector<std::string> items = listTree(dir / "src");
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const WriteOptions o = options(compress, kWays[2]);
        {
            std::lock_guard<std::mutex> lock(g_hold.mutex);
            g_hold.at = dir / "src/1040";
            g_hold.reached = g_hold.released = g_hold.storing = false;
        }
        vx::setBatchSeam(holdAtSeam);
        SetContinueCallback(stopWhileHeld, nullptr);
        SetProgressCallback(noteStoring, nullptr);
        EXPECT_EQ(13, writeArchive(dir / "x.vxa", dir.path(), items, o));
        vx::setBatchSeam(nullptr);
        SetContinueCallback(nullptr, nullptr);
        SetProgressCallback(nullptr, nullptr);
        EXPECT_TRUE(tempFilesIn(dir.path()).empty());
        unlink((dir / "x.vxa").c_str()); // what was whole before the stop, committed
        // Nothing of the stopped batches is left for the next archive.
        ASSERT_EQ(0, writeArchive(dir / "y.vxa", dir.path(), items, o));
        ASSERT_EQ(0, extractArchive(dir / "y.vxa", dir / "out", o.passphrase));
        EXPECT_EQ("", compareTrees(dir / "src", dir / "out/src"));
        ASSERT_EQ(0, system(("rm -rf '" + dir / "out" + "' '" + dir / "y.vxa" + "'").c_str()));
    }
}
