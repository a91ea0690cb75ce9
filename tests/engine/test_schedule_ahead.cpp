// Blowfish schedules made ahead by helpers: a taken schedule encrypts like OpenSSL's Blowfish
// under the same key; schedules not taken are dropped; nothing is taken after a release; salts
// drawn ahead for an archive's streams are each used once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "crypto/blowfish.h"
#include "crypto/schedule_ahead.h"
#include "openssl_oracle.h"
#include "platform/work_pool.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ScheduleAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        InitVornexSDK();
        if (vx::workPool().helpers() == 0) GTEST_SKIP() << "no helper thread could be started";
    }
    void TearDown() override {
        vx::releaseSchedules();
        KillVornexSDK();
    }
};

vx::KeyRequest request(uint32_t length, int64_t tag) {
    vx::KeyRequest r{};
    for (uint32_t i = 0; i < length; ++i)
        r.material[i] = uint8_t(tag * 31 + i * 7 + 1);
    r.length = length;
    r.tag = tag;
    return r;
}

TEST_F(ScheduleAhead, TakenSchedulesEncryptLikeOpenSsl) {
    if (!oracle::legacyAvailable()) GTEST_SKIP() << "OpenSSL legacy provider not available";
    // Keys of one byte, of a block, of the twenty bytes a stream key has and between, seven of
    // them so that schedules computed four, two and one at a time are all checked.
    const vx::KeyRequest keys[] = {request(1, 0),  request(8, 1), request(20, 2), request(3, 3),
                                   request(16, 4), request(5, 5), request(20, 6)};
    ASSERT_EQ(7, vx::requestSchedules(keys, 7));
    const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Taken out of order: each is found by its material.
    for (int k : {2, 0, 6, 1, 4, 3, 5}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(vx::hasSchedule(k));
        ASSERT_TRUE(vx::takeSchedule(keys[k].material, keys[k].length));
        EXPECT_FALSE(vx::hasSchedule(k));
        Bytes out(16);
        Blowfish_Encrypt(plain.data(), out.data());
        Blowfish_Encrypt(plain.data() + 8, out.data() + 8);
        const Bytes key(keys[k].material, keys[k].material + keys[k].length);
        EXPECT_EQ(out, oracle::run("bf-ecb", true, key, plain));
        Blowfish_Kill();
    }
}

TEST_F(ScheduleAhead, UntakenSchedulesAreDroppedAndNothingOutlivesARelease) {
    const vx::KeyRequest keys[] = {request(20, 0), request(20, 1), request(20, 2), request(20, 3)};
    ASSERT_EQ(4, vx::requestSchedules(keys, 4));
    // The batch is computed in order: once the last is taken, the others are ready.
    ASSERT_TRUE(vx::takeSchedule(keys[3].material, 20));
    vx::dropSchedulesBefore(2);
    EXPECT_FALSE(vx::hasSchedule(0));
    EXPECT_FALSE(vx::hasSchedule(1));
    EXPECT_TRUE(vx::hasSchedule(2));
    EXPECT_FALSE(vx::takeSchedule(keys[0].material, 20));
    vx::releaseSchedules();
    EXPECT_FALSE(vx::hasSchedule(2));
    EXPECT_FALSE(vx::takeSchedule(keys[2].material, 20));
    // Material of another length is another key.
    ASSERT_EQ(1, vx::requestSchedules(keys, 1));
    EXPECT_FALSE(vx::takeSchedule(keys[0].material, 16));
    EXPECT_TRUE(vx::takeSchedule(keys[0].material, 20));
    Blowfish_Kill();
}

TEST_F(ScheduleAhead, RequestsBeyondTheRoomAreRefused) {
    std::vector<vx::KeyRequest> keys;
    const int room = vx::scheduleRoom();
    ASSERT_GT(room, 0);
    for (int i = 0; i < room + 3; ++i)
        keys.push_back(request(20, i));
    EXPECT_EQ(room, vx::requestSchedules(keys.data(), int(keys.size())));
    EXPECT_EQ(0, vx::scheduleRoom());
    EXPECT_FALSE(vx::hasSchedule(room));
}

// Every stream of an archive has a salt and a vector of its own, drawn ahead or not, and the
// archive reads back.
TEST_F(ScheduleAhead, EveryStreamOfAnArchiveHasItsOwnSalt) {
    vxtest::ScratchDir dir;
    vxtest::makeDirs(dir / "src");
    for (int i = 0; i < 40; ++i)
        vxtest::writeFile(dir / ("src/" + std::to_string(i)), vxtest::mixedBytes(50 + 13 * i, i));
    const std::vector<std::string> items = vxtest::listTree(dir / "src");
    for (bool index : {false, true}) {
        SCOPED_TRACE(index);
        vxtest::WriteOptions o;
        o.index = index;
        const std::string archive = dir / (index ? "i.vxa" : "s.vxa");
        ASSERT_EQ(0, vxtest::writeArchive(archive, dir.path(), items, o));
        ASSERT_EQ(0,
                  ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 1));
        ASSERT_EQ(0, ArchiveSetPasskey(o.passphrase.data(), uint32_t(o.passphrase.size())));
        const int32_t n = ArchiveNumFiles();
        ASSERT_EQ(n, int32_t(items.size()));
        const int fd = open(archive.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::set<std::string> pairs;
        for (int32_t i = 0; i < n; ++i) {
            char pair[16];
            ASSERT_EQ(16, pread(fd, pair, 16, off_t(vx::tableGet(Archive_arrFilePos, i))));
            pairs.insert(std::string(pair, 16));
        }
        close(fd);
        ArchiveKill();
        EXPECT_EQ(pairs.size(), size_t(n));
        const std::string out = dir / (index ? "out-i" : "out-s");
        ASSERT_EQ(0, vxtest::extractArchive(archive, out, o.passphrase));
        EXPECT_EQ("", vxtest::compareTrees(dir / "src", out + "/src"));
    }
}

} // namespace
