// Buffer modes: sizes, the random completion of short blocks and the carried CBC chain,
// checked with OpenSSL's Blowfish as the block cipher oracle.
#include <cstring>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "engine_state.h"
#include "openssl_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

class BufferModes : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!oracle::legacyAvailable()) GTEST_SKIP() << "OpenSSL legacy provider not available";
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = uint8_t(0x30 + 7 * i);
    }
    void TearDown() override {
        BufferKill();
        EngineTest::TearDown();
    }
    // Raw key material (no hashing), so OpenSSL sees the same Blowfish key.
    void initBlowfish(const Bytes* iv = nullptr) {
        if (iv)
            ASSERT_EQ(BufferInitCBC(kVxBlowfish, key.data(), 20, nullptr, 0, iv->data(), 0, 448),
                      0);
        else
            ASSERT_EQ(BufferInit(kVxBlowfish, key.data(), 20, nullptr, 0, 0, 448), 0);
    }
    Bytes ecbDecrypt(const Bytes& block) { return oracle::run("bf-ecb", false, key, block); }
    Bytes key = Bytes(20);
};

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

TEST(BufferSizes, EncryptedSizeRoundsBlocksUp) {
    const uint32_t cases[][3] = {{1, 0, 8},   {1, 1, 8},   {1, 8, 8}, {1, 9, 16},  {7, 13, 16},
                                 {2, 16, 16}, {9, 13, 13}, {6, 0, 0}, {8, 13, 13}, {3, 5, 5}};
    for (auto& c : cases)
        EXPECT_EQ(GetEncryptedSize(int32_t(c[0]), c[1]), c[2]);
}

TEST_F(BufferModes, BlockByBlockMatchesEcbAndRandomisesTheShortBlock) {
    initBlowfish();
    Bytes plain = randomBytes(13, 1), a(16), b(16);
    uint32_t capacity = 16;
    ASSERT_EQ(BufferEncrypt(a.data(), &capacity, plain.data(), 13), 0);
    ASSERT_EQ(BufferEncrypt(b.data(), &capacity, plain.data(), 13), 0);
    EXPECT_EQ(ecbDecrypt({a.begin(), a.begin() + 8}), Bytes(plain.begin(), plain.begin() + 8));
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 8, b.begin()));
    EXPECT_NE(Bytes(a.begin() + 8, a.end()), Bytes(b.begin() + 8, b.end()));
    Bytes tail = ecbDecrypt({a.begin() + 8, a.end()});
    EXPECT_TRUE(std::equal(plain.begin() + 8, plain.end(), tail.begin()));

    Bytes back(13);
    uint32_t plainLength = 13;
    ASSERT_EQ(BufferDecrypt(back.data(), &plainLength, a.data(), 16), 0);
    EXPECT_EQ(back, plain);
}

TEST_F(BufferModes, SizeChecks) {
    initBlowfish();
    Bytes in(24), out(24);
    uint32_t capacity = 7, zero = 0, thirteen = 13;
    EXPECT_EQ(BufferEncrypt(out.data(), &capacity, in.data(), 0), kVxErrBufferSpace);
    capacity = 8;
    out.assign(24, 0xEE);
    EXPECT_EQ(BufferEncrypt(out.data(), &capacity, in.data(), 0), 0);
    EXPECT_EQ(out[0], 0xEE); // nothing written for no input
    capacity = 15;
    EXPECT_EQ(BufferEncrypt(out.data(), &capacity, in.data(), 13), kVxErrBufferSpace);
    EXPECT_EQ(BufferDecrypt(out.data(), &thirteen, in.data(), 24), kVxErrBufferSpace);
    // An input shorter than the plain length needs would be read past its end.
    EXPECT_EQ(BufferDecrypt(out.data(), &thirteen, in.data(), 8), kVxErrBufferSpace);
    EXPECT_EQ(BufferDecrypt(out.data(), &zero, in.data(), 0), 0);
    EXPECT_EQ(BufferEncrypt(nullptr, &capacity, in.data(), 1), kVxErrNullArgument);
    EXPECT_EQ(BufferDecryptCBC(out.data(), nullptr, in.data(), 8), kVxErrNullArgument);
}

TEST_F(BufferModes, CbcOfWholeBlocksMatchesOpenSsl) {
    Bytes iv = randomBytes(8, 2), plain = randomBytes(64, 3), out(64);
    initBlowfish(&iv);
    uint32_t capacity = 64;
    // Two calls form one chain.
    ASSERT_EQ(BufferEncryptCBC(out.data(), &capacity, plain.data(), 24), 0);
    ASSERT_EQ(BufferEncryptCBC(out.data() + 24, &capacity, plain.data() + 24, 40), 0);
    EXPECT_EQ(out, oracle::run("bf-cbc", true, key, plain, iv));
}

TEST_F(BufferModes, CbcChainContinuesFromTheEncryptedValueOfAShortBlock) {
    Bytes iv = randomBytes(8, 4), plain = randomBytes(21, 5), out(24);
    initBlowfish(&iv);
    uint32_t capacity = 16;
    ASSERT_EQ(BufferEncryptCBC(out.data(), &capacity, plain.data(), 13), 0);
    ASSERT_EQ(BufferEncryptCBC(out.data() + 16, &capacity, plain.data() + 13, 8), 0);

    Bytes d0 = ecbDecrypt({out.begin(), out.begin() + 8});
    Bytes x1 = ecbDecrypt({out.begin() + 8, out.begin() + 16});
    Bytes d2 = ecbDecrypt({out.begin() + 16, out.end()});
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d0[i] ^ iv[i], plain[i]);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(x1[i] ^ out[i], plain[8 + i]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d2[i] ^ x1[i], plain[13 + i]) << "chains from X";

    // A reader with the writer's lengths restores everything.
    BufferKill();
    initBlowfish(&iv);
    Bytes back(21);
    uint32_t first = 13, second = 8;
    ASSERT_EQ(BufferDecryptCBC(back.data(), &first, out.data(), 16), 0);
    ASSERT_EQ(BufferDecryptCBC(back.data() + 13, &second, out.data() + 16, 8), 0);
    EXPECT_EQ(back, plain);

    // One with other lengths restores only the first call's bytes.
    BufferKill();
    initBlowfish(&iv);
    Bytes once(21);
    uint32_t all = 21;
    ASSERT_EQ(BufferDecryptCBC(once.data(), &all, out.data(), 24), 0);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 13, once.begin()));
    EXPECT_FALSE(std::equal(plain.begin() + 13, plain.end(), once.begin() + 13));
}

TEST_F(BufferModes, LongRunsMatchOpenSslInPlaceOrNot) {
    // Block counts that take every bulk path (eight, four, two at a time) and the last single one.
    // From 128 KiB a run is shared with a helper thread: halves of even and odd block counts.
    for (uint32_t n : {8u, 24u, 48u, 56u, 64u, 4000u, 4008u, 131072u, 131080u, 1000000u}) {
        SCOPED_TRACE(n);
        Bytes iv = randomBytes(8, n), plain = randomBytes(n, n + 1);
        Bytes ecb = oracle::run("bf-ecb", true, key, plain);
        Bytes cbc = oracle::run("bf-cbc", true, key, plain, iv);
        uint32_t capacity = n, length = n;

        initBlowfish();
        Bytes out(n);
        ASSERT_EQ(BufferEncrypt(out.data(), &capacity, plain.data(), n), 0);
        EXPECT_EQ(out, ecb);
        ASSERT_EQ(BufferDecrypt(out.data(), &length, out.data(), n), 0); // in place
        EXPECT_EQ(out, plain);
        BufferKill();

        initBlowfish(&iv);
        Bytes back(n);
        ASSERT_EQ(BufferDecryptCBC(back.data(), &length, cbc.data(), n), 0);
        EXPECT_EQ(back, plain);
        BufferKill();
        initBlowfish(&iv);
        Bytes inPlace = cbc;
        ASSERT_EQ(BufferDecryptCBC(inPlace.data(), &length, inPlace.data(), n), 0);
        EXPECT_EQ(inPlace, plain);
        BufferKill();
        initBlowfish(&iv);
        ASSERT_EQ(BufferEncryptCBC(inPlace.data(), &capacity, inPlace.data(), n), 0);
        EXPECT_EQ(inPlace, cbc);
        BufferKill();
    }
}

TEST_F(BufferModes, BlockByBlockCallsDoNotTouchTheChain) {
    Bytes iv = randomBytes(8, 6), plain = randomBytes(16, 7), chained(16), scratch(8);
    initBlowfish(&iv);
    uint32_t capacity = 16;
    ASSERT_EQ(BufferEncryptCBC(chained.data(), &capacity, plain.data(), 8), 0);
    ASSERT_EQ(BufferEncrypt(scratch.data(), &capacity, plain.data(), 8), 0);
    ASSERT_EQ(BufferEncryptCBC(chained.data() + 8, &capacity, plain.data() + 8, 8), 0);
    EXPECT_EQ(chained, oracle::run("bf-cbc", true, key, plain, iv));
}

TEST_F(BufferModes, StreamAlgorithmsKeepLengthAndRefuseCbc) {
    ASSERT_EQ(BufferInit(kVxRC4, key.data(), 20, nullptr, 0, 0, 10000), 0);
    Bytes plain = randomBytes(13, 8), out(13);
    uint32_t capacity = 13;
    ASSERT_EQ(BufferEncrypt(out.data(), &capacity, plain.data(), 13), 0);
    EXPECT_EQ(out, oracle::run("rc4", true, key, plain));
    EXPECT_EQ(BufferEncryptCBC(out.data(), &capacity, plain.data(), 13), kVxErrBlockOnly);
    uint32_t length = 13;
    EXPECT_EQ(BufferDecryptCBC(out.data(), &length, plain.data(), 13), kVxErrBlockOnly);
}

TEST_F(BufferModes, IdentifiersWithoutACipherAreRefused) {
    Bytes in(16), out(16);
    uint32_t capacity = 16;
    ASSERT_EQ(BufferInit(kVxNoEncryption, key.data(), 20, nullptr, 0, 0, 448), 0);
    EXPECT_EQ(BufferEncrypt(out.data(), &capacity, in.data(), 13), kVxErrUnsupportedAlgorithm);
}

TEST_F(BufferModes, KillScrubsTheChainingValue) {
    Bytes iv = randomBytes(8, 9);
    initBlowfish(&iv);
    BufferKill();
    for (uint8_t b : Buffer_CurCBC)
        EXPECT_EQ(b, 0xFF);
}

} // namespace
