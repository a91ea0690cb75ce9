// The memory wipe through its measurement and allocator seam (small figures only), the child
// that holds the memory, and the figures read from the kernel's tables.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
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

// The kernel's first choice when memory runs out.
bool oomKillersFirstChoice() {
    std::string score;
    std::ifstream("/proc/self/oom_score_adj") >> score;
    return score == "1000";
}

class WipeMemoryTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetProgressCallback(onProgress, &m_s);
        SetContinueCallback(onContinue, &m_s);
    }

    // The allocator runs in the child: it refuses a block beyond allocLimit, and every block
    // when the child is not the one the OOM killer takes first. killAt ends the child there.
    int32_t run(uint64_t physical, uint64_t swap, uint64_t spare = UINT64_MAX,
                size_t allocLimit = SIZE_MAX, size_t killAt = 0) {
        vx::wipe::MemoryEnv env;
        env.physicalFree = [=] { return physical; };
        env.swapSpace = [=] { return swap; };
        env.spare = [=] { return spare; };
        const pid_t parent = getpid();
        auto taken = std::make_shared<size_t>(0);
        env.allocate = [=](size_t n) -> void* {
            if (n != 1000000 || getpid() == parent || !oomKillersFirstChoice()) return nullptr;
            if (++*taken == killAt) raise(SIGKILL);
            return *taken > allocLimit ? nullptr : std::malloc(n);
        };
        env.release = [](void* p) { std::free(p); };
        m_overwritten = UINT64_MAX;
        return vx::wipe::wipeAllMemory(env, &m_overwritten);
    }

    std::vector<Report> takingReports() const {
        std::vector<Report> out;
        for (const Report& r : m_s.reports)
            if (r.text == kPhys || r.text == kVirt) out.push_back(r);
        return out;
    }

    static bool childLeft() { return waitpid(-1, nullptr, WNOHANG) != -1; }

    Session m_s;
    uint64_t m_overwritten = 0;
};

TEST_F(WipeMemoryTest, NothingToTakeGivesThreeReports) {
    ASSERT_EQ(run(600000, 400000), 0);
    EXPECT_EQ(m_s.reports,
              (std::vector<Report>{{0, 100, kPhys}, {70, 100, kFree}, {100, 100, "Completed"}}));
    EXPECT_EQ(m_overwritten, 0u);
}

// Blocks never add up to what there is to take: ceil(T / 1,000,000) - 1 of them, and T is no
// more than the system can spare.
TEST_F(WipeMemoryTest, BlockCountsAndStageTexts) {
    struct Case {
        uint64_t physical, swap, spare;
        size_t blocks;
    } cases[] = {{2000000, 0, UINT64_MAX, 1},
                 {2000001, 0, UINT64_MAX, 2},
                 {1500000, 8500000, UINT64_MAX, 9},
                 {4500000, 0, UINT64_MAX, 4},
                 {50000000, 8000000, 5000000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physical + c.swap);
        m_s = Session();
        ASSERT_EQ(run(c.physical, c.swap, c.spare), 0);
        EXPECT_EQ(m_overwritten, c.blocks * 1000000);
        const auto taking = takingReports();
        ASSERT_EQ(taking.size(), c.blocks + 1);
        const int64_t total = int64_t(std::min(c.physical + c.swap, c.spare));
        for (size_t i = 1; i <= c.blocks; ++i) {
            const int64_t v = int64_t(700000 * i);
            EXPECT_EQ(taking[i], (Report{v, total, v < int64_t(c.physical) ? kPhys : kVirt}));
        }
        EXPECT_EQ(m_s.reports.back(), (Report{100, 100, "Completed"}));
    }
    EXPECT_FALSE(childLeft());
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

// A block the system would not give, or a child the kernel killed, is a failed wipe: the
// memory it meant to overwrite was not.
TEST_F(WipeMemoryTest, ShortOrKilledChildIsAFailure) {
    ASSERT_EQ(run(9000000, 0, UINT64_MAX, 2), 15);
    EXPECT_EQ(m_overwritten, 2000000u);
    EXPECT_NE(m_s.reports.back().text, "Completed");

    m_s = Session();
    ASSERT_EQ(run(9000000, 0, UINT64_MAX, SIZE_MAX, 3), 15);
    EXPECT_EQ(m_overwritten, 2000000u);
    EXPECT_NE(m_s.reports.back().text, "Completed");
    EXPECT_FALSE(childLeft());
}

// Whichever check says stop, the result is 13 and the child is gone.
TEST_F(WipeMemoryTest, CancellationAtAnyCheckEndsTheChild) {
    // Four blocks: one check at the start, then one after each report relayed (four taking,
    // five freeing), besides those made while waiting for the child.
    for (int stopAt = 1; stopAt <= 1 + 4 + 5; ++stopAt) {
        SCOPED_TRACE(stopAt);
        m_s = Session();
        m_s.stopAtCall = stopAt;
        EXPECT_EQ(run(4500000, 0), 13);
        EXPECT_NE(m_s.reports.empty() ? "" : m_s.reports.back().text, "Completed");
        EXPECT_FALSE(childLeft());
    }
}

// The real child with the system's allocator, capped at what a small spare figure allows.
TEST_F(WipeMemoryTest, SystemAllocatorInTheChild) {
    vx::wipe::MemoryEnv env = vx::wipe::systemMemoryEnv();
    env.spare = [] { return uint64_t(8000000); };
    const auto allocate = env.allocate;
    env.allocate = [allocate](size_t n) { return oomKillersFirstChoice() ? allocate(n) : nullptr; };
    uint64_t overwritten = 0;
    ASSERT_EQ(vx::wipe::wipeAllMemory(env, &overwritten), 0);
    EXPECT_EQ(overwritten, 7000000u);
    EXPECT_EQ(m_s.reports.back(), (Report{100, 100, "Completed"}));
}

class ProcFigures : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        char tmpl[] = "/tmp/vx-proc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_saved = vx::memory::sources();
        vx::memory::sources() = {m_dir + "/meminfo", m_dir + "/swaps", m_dir + "/cgroup",
                                 m_dir + "/mountinfo"};
    }
    void TearDown() override {
        vx::memory::sources() = m_saved;
        std::system(("rm -rf '" + m_dir + "'").c_str());
        EngineTest::TearDown();
    }
    void write(const std::string& name, const std::string& text) {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            std::system(("mkdir -p '" + m_dir + "/" + name.substr(0, slash) + "'").c_str());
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
    uint64_t overwritten = 0;
    ASSERT_EQ(WipeAllMemoryEx(&overwritten), 0);
    EXPECT_EQ(overwritten, 4000000u);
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
    EXPECT_EQ(vx::memory::spareMemory(), 0u);
}

// What may be held: MemAvailable and the room under every control-group limit on the way up,
// less max(64 MiB, 5 % of MemTotal or of the tightest limit).
TEST_F(ProcFigures, SpareMemoryKeepsAMarginAndHonoursControlGroups) {
    const uint64_t MiB = 1 << 20;
    write("meminfo", "MemTotal:        4194304 kB\nMemFree:         1048576 kB\n"
                     "MemAvailable:    2097152 kB\n");
    // No control group: 2 GiB available less 5 % of 4 GiB.
    EXPECT_EQ(vx::memory::spareMemory(), 2048 * MiB - 4096 * MiB / 20);

    // cgroup v2: a limit of 300 MiB two levels up with 100 MiB in use; the leaf has none.
    write("mountinfo", "30 20 0:26 / " + m_dir +
                           "/unified rw - cgroup2 cgroup2 rw\n"
                           "31 20 0:27 / " +
                           m_dir + "/memory rw - cgroup cgroup rw,memory\n");
    write("cgroup", "4:memory:/v1\n0::/a/b\n");
    write("unified/a/memory.max", std::to_string(300 * MiB) + "\n");
    write("unified/a/memory.current", std::to_string(100 * MiB) + "\n");
    write("unified/a/b/memory.max", "max\n");
    write("unified/a/b/memory.current", std::to_string(90 * MiB) + "\n");
    EXPECT_EQ(vx::memory::spareMemory(), 200 * MiB - 64 * MiB);

    // cgroup v1 beside it, tighter: 150 MiB with 40 MiB in use; "no limit" above it.
    write("memory/v1/memory.limit_in_bytes", std::to_string(150 * MiB) + "\n");
    write("memory/v1/memory.usage_in_bytes", std::to_string(40 * MiB) + "\n");
    write("memory/memory.limit_in_bytes", "9223372036854771712\n");
    EXPECT_EQ(vx::memory::spareMemory(), 110 * MiB - 64 * MiB);
}

} // namespace
