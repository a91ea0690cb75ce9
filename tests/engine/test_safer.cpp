// SAFER SK-128 (10 rounds) against published vectors, with its exp/log tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_cipher_checks.h"
#include "engine_fixture.h"
#include "hex.h"
#include "vornex/ciphers.h"
#include "vornex/vornex.h"

extern "C" {
extern uint8_t Safer_exp_tab[256];
extern uint8_t Safer_log_tab[256];
extern uint8_t Safer_akey[217];
}

namespace {

using testhex::Bytes;
using testhex::fromHex;

class SaferTest : public EngineTest {};

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};
// SAFER SK-128 with 10 rounds: the first from LibTomCrypt's self-test, the others from
// Crypto++'s validation data (TestData/saferval.dat).
const Vector kVectors[] = {
    {"01020304050607080000000000000000", "0102030405060708", "ff7811e4b3a72e71"},
    {"00000000000000010000000000000001", "9091929394959697", "9eaa4df1e0eff445"},
    {"00000000000000010000000000000001", "98999a9b9c9d9e9f", "4cc14838399e532d"},
    {"01020304050607080000000000000000", "a0a1a2a3a4a5a6a7", "41246b65f1dc6afa"},
    {"00000000000000000102030405060708", "a0a1a2a3a4a5a6a7", "5cbd77b03626fe3b"},
};

TEST_F(SaferTest, PublishedVectors) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(std::string(v.key) + " / " + v.plain);
        const Bytes key = fromHex(v.key), plain = fromHex(v.plain), cipher = fromHex(v.cipher);
        Safer_Init(key.data(), 16);
        EXPECT_EQ(Safer_akey[0], 10);
        Bytes out(8);
        Safer_Encrypt(plain.data(), out.data());
        EXPECT_EQ(out, cipher);
        Safer_Decrypt(cipher.data(), out.data());
        EXPECT_EQ(out, plain);
        Safer_Kill();
    }
}

TEST_F(SaferTest, ExpAndLogTables) {
    const Bytes key(16, 0);
    Safer_Init(key.data(), 16);
    EXPECT_EQ(Safer_exp_tab[0], 1);
    EXPECT_EQ(Safer_exp_tab[1], 45);
    EXPECT_EQ(Safer_exp_tab[2], 45 * 45 % 257);
    EXPECT_EQ(Safer_exp_tab[128], 0); // 45^128 = 256
    EXPECT_EQ(Safer_log_tab[0], 128);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Safer_log_tab[Safer_exp_tab[i]], i) << i;
    Safer_Kill();
}

TEST_F(SaferTest, OnlyTheFirstSixteenKeyBytesCount) {
    Bytes a = fromHex("0102030405060708090a0b0c0d0e0f1011121314"), b = a;
    for (size_t i = 16; i < b.size(); ++i)
        b[i] ^= 0xA5;
    const uint8_t plain[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    uint8_t ca[8], cb[8];
    Safer_Init(a.data(), 20);
    Safer_Encrypt(plain, ca);
    Safer_Init(b.data(), 20);
    Safer_Encrypt(plain, cb);
    EXPECT_EQ(0, std::memcmp(ca, cb, 8));
    Safer_Kill();
}

TEST_F(SaferTest, RoundTripInPlaceAndApart) {
    expectRoundTripInPlaceAndApart(Safer_Init, Safer_Encrypt, Safer_Decrypt, 16, 5);
    Safer_Kill();
}

TEST_F(SaferTest, ExpandUserkeyFillsACallerArrayAlike) {
    const Bytes key = fromHex(kVectors[4].key);
    Safer_Init(key.data(), 16);
    // 1 round byte + 8 + 16 per round for 10 rounds; the rest of the array stays untouched.
    uint8_t expanded[217];
    std::memset(expanded, 0xEE, sizeof expanded);
    EXPECT_EQ(Safer_Expand_Userkey(key.data(), key.data() + 8, expanded), 0);
    EXPECT_EQ(0, std::memcmp(expanded, Safer_akey, 169));
    for (size_t i = 169; i < sizeof expanded; ++i)
        ASSERT_EQ(expanded[i], 0xEE) << i;
    Safer_Kill();
}

TEST_F(SaferTest, KillScrubsKeyAndTables) {
    const Bytes key = fromHex(kVectors[0].key);
    Safer_Init(key.data(), 16);
    Safer_Kill();
    // Ten memory passes end on all ones.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(Safer_exp_tab[i], 0xFF);
        ASSERT_EQ(Safer_log_tab[i], 0xFF);
    }
    for (int i = 0; i < 217; ++i)
        ASSERT_EQ(Safer_akey[i], 0xFF);
}

// Through the block dispatch with unhashed key material.
TEST_F(SaferTest, BlockDispatch) {
    const Vector& v = kVectors[1];
    const Bytes key = fromHex(v.key), plain = fromHex(v.plain);
    SetAlgorithm(kVxSaferSK128);
    ASSERT_EQ(AlgorithmInit(key.data(), int32_t(key.size()), nullptr, 0, 0, 10000), kVxOK);
    uint8_t out[8];
    BlockEncrypt(plain.data(), out);
    EXPECT_EQ(Bytes(out, out + 8), fromHex(v.cipher));
    BlockDecrypt(out, out);
    EXPECT_EQ(Bytes(out, out + 8), plain);
    AlgorithmKill();
}

} // namespace
