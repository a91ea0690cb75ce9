// The memory wipe through its measurement and allocator seam (small figures only), and the
// figures read from the kernel's tables.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/memory.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace {

struct Report {
    int64_t done, total;
    std::string text;
    bool operator==(const Report& o) const {
        return done == o.done && total == o.total && text == o.text;
    }
};

struct Session {
    std::vector<Report> reports;
    int continueCalls = 0;
    int stopAtCall = 0;
    size_t allocLimit = SIZE_MAX;
    size_t allocated = 0;
    std::set<void*> live;
};

int32_t onProgress(int64_t done, int64_t total, const char* text, void* cookie) {
    static_cast<Session*>(cookie)->reports.push_back({done, total, text ? text : ""});
    return 0;
}

int32_t onContinue(void* cookie) {
    auto* s = static_cast<Session*>(cookie);
    return ++s->continueCalls == s->stopAtCall ? 0 : 1;
}

const char* kPhys = "Wiping physical memory...";
const char* kVirt = "Wiping virtual memory...";
const char* kFree = "Freeing allocated memory...";

class WipeMemoryTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetProgressCallback(onProgress, &m_s);
        SetContinueCallback(onContinue, &m_s);
    }

    int32_t run(uint64_t physical, uint64_t swap) {
        vx::wipe::MemoryEnv env;
        env.physicalFree = [=] { return physical; };
        env.swapSpace = [=] { return swap; };
        env.allocate = [this](size_t n) -> void* {
            EXPECT_EQ(n, 1000000u);
            if (m_s.allocated == m_s.allocLimit) return nullptr;
            ++m_s.allocated;
            void* p = std::malloc(n);
            m_s.live.insert(p);
            return p;
        };
        env.release = [this](void* p) {
            EXPECT_EQ(m_s.live.erase(p), 1u) << "released twice or never taken";
            std::free(p);
        };
        return vx::wipe::wipeAllMemory(env);
    }

    std::vector<Report> takingReports() const {
        std::vector<Report> out;
        for (const Report& r : m_s.reports)
            if (r.text == kPhys || r.text == kVirt) out.push_back(r);
        return out;
    }

    Session m_s;
};

TEST_F(WipeMemoryTest, NothingToTakeGivesThreeReports) {
    ASSERT_EQ(run(600000, 400000), 0);
    EXPECT_EQ(m_s.reports,
              (std::vector<Report>{{0, 100, kPhys}, {70, 100, kFree}, {100, 100, "Completed"}}));
    EXPECT_EQ(m_s.allocated, 0u);
}

TEST_F(WipeMemoryTest, BlockCountsAndStageTexts) {
    struct Case {
        uint64_t physical, swap;
        size_t blocks;
    } cases[] = {{2000000, 0, 1}, {2000001, 0, 2}, {1500000, 8500000, 9}, {4500000, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physical + c.swap);
        m_s = Session();
        ASSERT_EQ(run(c.physical, c.swap), 0);
        EXPECT_EQ(m_s.allocated, c.blocks);
        EXPECT_TRUE(m_s.live.empty());
        const auto taking = takingReports();
        ASSERT_EQ(taking.size(), c.blocks + 1);
        const int64_t total = int64_t(c.physical + c.swap);
        for (size_t i = 1; i <= c.blocks; ++i) {
            const int64_t v = int64_t(700000 * i);
            EXPECT_EQ(taking[i], (Report{v, total, v < int64_t(c.physical) ? kPhys : kVirt}));
        }
    }
}

TEST_F(WipeMemoryTest, TextTurnsVirtualOncePhysicalIsReached) {
    ASSERT_EQ(run(1500000, 8500000), 0);
    const auto taking = takingReports();
    ASSERT_EQ(taking.size(), 10u);
    EXPECT_EQ(taking[1], (Report{700000, 10000000, kPhys}));
    EXPECT_EQ(taking[2], (Report{1400000, 10000000, kPhys}));
    EXPECT_EQ(taking[3], (Report{2100000, 10000000, kVirt}));
}

TEST_F(WipeMemoryTest, ReleaseReportsRunFromSeventyToHundred) {
    ASSERT_EQ(run(4500000, 0), 0); // four blocks
    std::vector<int64_t> freeing;
    for (const Report& r : m_s.reports)
        if (r.text == kFree) freeing.push_back(r.done);
    EXPECT_EQ(freeing, (std::vector<int64_t>{70, 70, 77, 85, 92}));
    EXPECT_EQ(m_s.reports.back(), (Report{100, 100, "Completed"}));
}

TEST_F(WipeMemoryTest, RefusedAllocationEndsTakingNotTheWipe) {
    m_s.allocLimit = 2;
    ASSERT_EQ(run(9000000, 0), 0);
    EXPECT_EQ(m_s.allocated, 2u);
    EXPECT_TRUE(m_s.live.empty());
    EXPECT_EQ(m_s.reports.back().text, "Completed");
}

// Whichever check says stop, every block taken is given back and the result is 13.
TEST_F(WipeMemoryTest, CancellationAtAnyCheckFreesEveryBlock) {
    // Four blocks: one check at the start, two per block taken, one per block released.
    for (int stopAt = 1; stopAt <= 1 + 2 * 4 + 4; ++stopAt) {
        SCOPED_TRACE(stopAt);
        m_s = Session();
        m_s.stopAtCall = stopAt;
        EXPECT_EQ(run(4500000, 0), 13);
        EXPECT_TRUE(m_s.live.empty());
        EXPECT_NE(m_s.reports.empty() ? "" : m_s.reports.back().text, "Completed");
    }
}

class ProcFigures : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        char tmpl[] = "/tmp/vx-proc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_saved = vx::memory::sources();
        vx::memory::sources() = {m_dir + "/meminfo", m_dir + "/swaps"};
    }
    void TearDown() override {
        vx::memory::sources() = m_saved;
        std::system(("rm -rf '" + m_dir + "'").c_str());
        EngineTest::TearDown();
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir + "/" + name) << text;
    }
    std::string m_dir;
    vx::memory::Sources m_saved;
};

TEST_F(ProcFigures, FreeMemoryAndSwapAreas) {
    write("meminfo", "MemTotal:       24683540 kB\nMemFree:            1000 kB\n"
                     "MemAvailable:   24426244 kB\n");
    write("swaps", "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                   "/swap\\040file\t\t\t\tfile\t\t2048\t\t0\t\t-2\n"
                   "/dev/sdb2                               partition\t1024\t\t12\t\t-3\n");
    EXPECT_EQ(free_physmem_size(), 1024000u);
    EXPECT_EQ(swap_size(), 3u * 1024 * 1024);
    char dest[4096];
    ASSERT_EQ(get_swap_file(dest), dest);
    EXPECT_STREQ(dest, "/swap file");

    // The exported wipe on these small figures: 1,024,000 + 3,145,728 bytes -> four blocks.
    Session s;
    SetProgressCallback(onProgress, &s);
    ASSERT_EQ(WipeAllMemory(), 0);
    size_t taken = 0;
    for (const Report& r : s.reports)
        taken += r.text == kPhys || r.text == kVirt;
    EXPECT_EQ(taken, 1u + 4u);
}

TEST_F(ProcFigures, UnreadableTablesCountAsNothing) {
    write("swaps", "Filename\tType\tSize\tUsed\tPriority\n");
    EXPECT_EQ(free_physmem_size(), 0u);
    EXPECT_EQ(swap_size(), 0u);
    char dest[4096];
    EXPECT_EQ(get_swap_file(dest), nullptr);
}

} // namespace
