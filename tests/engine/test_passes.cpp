// Pass counts and the overwrite pattern cycle.
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "engine_state.h"

namespace {

using Passes = EngineTest;

TEST_F(Passes, SettersStoreDefaultsForValuesBelowOne) {
    const int32_t disk[][2] = {{0, 4}, {-3, 4}, {35, 35}, {1, 1}};
    for (auto [in, out] : disk) {
        SetDiskPasses(in);
        EXPECT_EQ(GetDiskPasses(), out);
    }
    SetMemPasses(0);
    EXPECT_EQ(GetMemPasses(), 10);
    SetMemPasses(7);
    EXPECT_EQ(GetMemPasses(), 7);
}

TEST_F(Passes, ScrambleMemoryEndsOnThePatternOfTheLastPass) {
    std::vector<uint8_t> area(37);
    SetMemPasses(1);
    area.assign(37, 0x5A);
    ScrambleMemory(area.data(), 37);
    EXPECT_EQ(area, std::vector<uint8_t>(37, 0x00));
    SetMemPasses(2);
    ScrambleMemory(area.data(), 37);
    EXPECT_EQ(area, std::vector<uint8_t>(37, 0xFF));

    // Pass 3 writes generator bytes; pass 4 their complement.
    SetMemPasses(3);
    salt = 99;
    ScrambleMemory(area.data(), 37);
    std::vector<uint8_t> expected(37);
    salt = 99;
    memrand(expected.data(), 37);
    EXPECT_EQ(area, expected);
    SetMemPasses(4);
    salt = 99;
    ScrambleMemory(area.data(), 37);
    for (auto& b : expected)
        b = uint8_t(~b);
    EXPECT_EQ(area, expected);

    SetMemPasses(10);
    ScrambleMemory(area.data(), 37);
    EXPECT_EQ(area, std::vector<uint8_t>(37, 0xFF));
    EXPECT_EQ(ScrambleMemory(nullptr, 10), nullptr);
}

TEST_F(Passes, LockAndUnlockReportTheirResult) {
    std::vector<uint8_t> area(64);
    EXPECT_EQ(LockMem(area.data(), 64), 1);
    EXPECT_EQ(UnlockMem(area.data(), 64), 1);
    EXPECT_EQ(LockMem(nullptr, 10), 0);
    EXPECT_EQ(UnlockMem(area.data(), 0), 0);
}

} // namespace
