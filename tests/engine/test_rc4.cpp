// RC4 against RFC 6229 and OpenSSL; the 2.21 variant against a literal model of its XOR
// exchange; both through the engine's stream dispatch.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "hex.h"
#include "openssl_oracle.h"
#include "vornex/ciphers.h"
#include "vornex/vornex.h"

extern "C" {
extern uint8_t RC4_state[256];
extern uint8_t RC4_keyx;
extern uint8_t RC4_keyy;
extern uint8_t RC4_xorIndex;
extern uint8_t RC4_221_state[256];
extern uint8_t RC4_221_keyx;
extern uint8_t RC4_221_keyy;
extern uint8_t RC4_221_xorIndex;
}

namespace {

using testhex::Bytes;
using testhex::fromHex;

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

// The 2.21 cipher as a plain model: the exchange is literally three XORs in place.
struct XorSwapModel {
    int s[256];
    int i = 0, j = 0;

    XorSwapModel(const Bytes& key) {
        for (int x = 0; x < 256; x++)
            s[x] = x;
        for (int x = 0, jj = 0; x < 256; x++) {
            jj = (jj + s[x] + key[x % key.size()]) % 256;
            xorSwap(x, jj);
        }
    }
    void xorSwap(int a, int b) {
        s[a] ^= s[b];
        s[b] ^= s[a];
        s[a] ^= s[b];
    }
    void apply(Bytes& data) {
        for (auto& byte : data) {
            i = (i + 1) % 256;
            j = (j + s[i]) % 256;
            xorSwap(i, j);
            byte = uint8_t(byte ^ s[(s[i] + s[j]) % 256]);
        }
    }
};

Bytes sha1(const Bytes& data) {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_sha1(), nullptr);
    digest.resize(n);
    return digest;
}

class Rc4Test : public EngineTest {};

// RFC 6229: keystream (the encryption of zeros) at the given offset.
struct Rfc6229Case {
    const char* key;
    size_t offset;
    const char* keystream;
};

const Rfc6229Case kRfc6229[] = {
    {"0102030405", 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
    {"0102030405", 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
    {"0102030405", 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
    {"0102030405", 4096, "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},
    {"01020304050607", 0, "29 3f 02 d4 7f 37 c9 b6 33 f2 af 52 85 fe b4 6b"},
    {"01020304050607", 1520, "d2 aa 90 2b d4 2d 0d 7c fd 34 0c d4 58 10 52 9f"},
    {"0102030405060708", 0, "97 ab 8a 1b f0 af b9 61 32 f2 f6 72 58 da 15 a8"},
    {"0102030405060708", 768, "44 17 3a 10 3b 66 16 c5 d5 ad 1c ee 40 c8 63 d0"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
    {"0102030405060708090a0b0c0d0e0f10", 4080, "ff 38 26 5c 16 42 c1 ab e8 d3 c2 fe 5e 57 2b f8"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 2048,
     "88 a2 18 b6 e2 ec e1 e6 24 6d 44 c7 59 d1 9b 10"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "ea a6 bd 25 88 0b f9 3d 3f 5d 1e 4c a2 61 1d 91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
     "f3 e4 c0 a2 e0 2d 1d 01 f7 f0 a7 46 18 af 2b 48"},
    {"ebb46227c6cc8b37641910833222772a", 0, "72 0c 94 b6 3e df 44 e1 31 d9 50 ca 21 1a 5a 30"},
};

TEST_F(Rc4Test, PublishedKeystreams) {
    for (const auto& c : kRfc6229) {
        SCOPED_TRACE(std::string(c.key) + " @" + std::to_string(c.offset));
        const Bytes key = fromHex(c.key);
        RC4_Init(key.data(), int32_t(key.size()));
        // Reach the offset in uneven pieces, short and long: the keystream must continue
        // across calls.
        Bytes skip(c.offset);
        bool shortPiece = true;
        for (size_t done = 0; done < skip.size(); shortPiece = !shortPiece) {
            const size_t n = std::min<size_t>(shortPiece ? 37 : 700, skip.size() - done);
            RC4_Encrypt(skip.data() + done, int32_t(n));
            done += n;
        }
        Bytes block(16, 0);
        RC4_Decrypt(block.data(), 16);
        EXPECT_EQ(block, fromHex(c.keystream));
        RC4_Kill();
    }
}

TEST_F(Rc4Test, SplitCallsContinueOneKeystream) {
    const Bytes key = fromHex("0102030405");
    const Bytes plain = {'V', 'o', 'r', 'n', 'e', 'x', ' ', 'r', 'c', '4'};
    Bytes whole = plain, split = plain;
    RC4_Init(key.data(), int32_t(key.size()));
    RC4_Encrypt(whole.data(), 10);
    RC4_Init(key.data(), int32_t(key.size()));
    RC4_Encrypt(split.data(), 4);
    RC4_Encrypt(split.data() + 4, 6);
    EXPECT_EQ(whole, split);
    RC4_Init(key.data(), int32_t(key.size()));
    RC4_Decrypt(split.data(), 10);
    EXPECT_EQ(split, plain);
    RC4_Kill();
}

TEST_F(Rc4Test, MatchesOpenSslOnRandomKeysAndLengths) {
    if (!oracle::legacyAvailable()) GTEST_SKIP() << "OpenSSL legacy provider (RC4) cannot load";
    std::mt19937 rng(20240611);
    // Key length 1 uses its one byte at every step; lengths past 256 leave the tail unused.
    std::vector<size_t> keyLengths = {1, 2, 3, 5, 16, 20, 255, 256, 257, 1250};
    for (int k = 0; k < 30; ++k)
        keyLengths.push_back(1 + rng() % 300);
    for (size_t keyLength : keyLengths) {
        const Bytes key = randomBytes(rng, keyLength);
        const Bytes plain = randomBytes(rng, rng() % 5000);
        SCOPED_TRACE("key " + std::to_string(keyLength) + ", data " + std::to_string(plain.size()));
        const Bytes expected = oracle::run("RC4", true, key, plain);
        ASSERT_EQ(expected.size(), plain.size());

        Bytes ours = plain;
        RC4_Init(key.data(), int32_t(key.size()));
        for (size_t done = 0; done < ours.size();) {
            const size_t piece = rng() % 2 ? rng() % 70 : rng() % 2000;
            const size_t n = std::min<size_t>(piece, ours.size() - done);
            RC4_Encrypt(ours.data() + done, int32_t(n));
            done += n;
        }
        EXPECT_EQ(ours, expected);
        RC4_Kill();
    }
}

TEST_F(Rc4Test, EmptyOrNegativeLengthsLeaveDataAndKeystreamAlone) {
    const Bytes key = fromHex("0102030405");
    Bytes data(16, 0);
    RC4_Init(key.data(), int32_t(key.size()));
    RC4_Encrypt(data.data(), 0);
    RC4_Encrypt(data.data(), -5);
    RC4_Encrypt(nullptr, 8);
    RC4_Encrypt(data.data(), 16);
    EXPECT_EQ(data, fromHex(kRfc6229[0].keystream));
    RC4_Kill();
}

TEST_F(Rc4Test, EmptyKeyMaterialIsNotDividedBy) {
    const uint8_t key[1] = {0x42};
    RC4_Init(key, 0);
    RC4_221_Init(nullptr, 0);
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(RC4_state[x], x);
        ASSERT_EQ(RC4_221_state[x], x);
    }
    RC4_Kill();
    RC4_221_Kill();
}

TEST_F(Rc4Test, KillScrubsStateAndIndices) {
    const Bytes key = fromHex("0102030405");
    Bytes data(5, 0);
    RC4_Init(key.data(), int32_t(key.size()));
    RC4_Encrypt(data.data(), int32_t(data.size()));
    RC4_221_Init(key.data(), int32_t(key.size()));
    RC4_221_Encrypt(data.data(), int32_t(data.size()));
    RC4_Kill();
    RC4_221_Kill();
    // Ten memory passes end on the all-ones pattern.
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(RC4_state[x], 0xFF);
        ASSERT_EQ(RC4_221_state[x], 0xFF);
    }
    for (uint8_t v :
         {RC4_keyx, RC4_keyy, RC4_xorIndex, RC4_221_keyx, RC4_221_keyy, RC4_221_xorIndex})
        EXPECT_EQ(v, 0xFF);
}

TEST_F(Rc4Test, Variant221ZeroesABytePairedWithItself) {
    const Bytes key = {0x00, 0x00, 0x05};
    RC4_Init(key.data(), 3);
    RC4_221_Init(key.data(), 3);
    Bytes sorted(RC4_state, RC4_state + 256);
    std::sort(sorted.begin(), sorted.end());
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(sorted[x], x) << "RC4's state is a permutation";
    EXPECT_EQ(std::count(RC4_221_state, RC4_221_state + 256, 0), 2);
    RC4_Kill();
    RC4_221_Kill();
}

TEST_F(Rc4Test, Variant221MatchesLiteralXorExchangeModel) {
    std::mt19937 rng(221);
    std::vector<Bytes> keys = {{0x00, 0x00, 0x05}, {0x07}, {0x00}};
    for (int k = 0; k < 40; ++k)
        keys.push_back(randomBytes(rng, 1 + rng() % 40));
    for (const Bytes& key : keys) {
        SCOPED_TRACE("key length " + std::to_string(key.size()));
        // Long enough for the generator's own self-exchanges to occur and compound.
        Bytes expected = randomBytes(rng, 5000);
        Bytes ours = expected;
        XorSwapModel model(key);
        model.apply(expected);

        RC4_221_Init(key.data(), int32_t(key.size()));
        for (size_t done = 0; done < ours.size();) {
            const size_t n = std::min<size_t>(rng() % 1200, ours.size() - done);
            RC4_221_Decrypt(ours.data() + done, int32_t(n));
            done += n;
        }
        ASSERT_EQ(ours, expected);
        EXPECT_EQ(RC4_221_keyx, model.i);
        EXPECT_EQ(RC4_221_keyy, model.j);
        RC4_221_Kill();
    }
}

// Through the dispatch, with the suite's hashed key material: SHA-1 of key and salt.
TEST_F(Rc4Test, StreamDispatchUsesHashedMaterial) {
    if (!oracle::legacyAvailable()) GTEST_SKIP() << "OpenSSL legacy provider (RC4) cannot load";
    const std::string passphrase = "correct horse battery staple";
    const Bytes salt = fromHex("0011223344556677");
    Bytes hashed(passphrase.begin(), passphrase.end());
    hashed.insert(hashed.end(), salt.begin(), salt.end());
    const Bytes material = sha1(hashed);

    std::mt19937 rng(9);
    const Bytes plain = randomBytes(rng, 777);

    SetAlgorithm(kVxRC4);
    ASSERT_EQ(AlgorithmInit(passphrase.data(), int32_t(passphrase.size()), salt.data(),
                            int32_t(salt.size()), 1, 10000),
              kVxOK);
    Bytes ours = plain;
    StreamEncrypt(ours.data(), 300);
    StreamEncrypt(ours.data() + 300, int32_t(ours.size() - 300));
    AlgorithmKill();
    EXPECT_EQ(ours, oracle::run("RC4", true, material, plain));

    SetAlgorithm(kVxRC4_221);
    ASSERT_EQ(AlgorithmInit(passphrase.data(), int32_t(passphrase.size()), salt.data(),
                            int32_t(salt.size()), 1, 10000),
              kVxOK);
    ours = plain;
    StreamDecrypt(ours.data(), int32_t(ours.size()));
    AlgorithmKill();
    Bytes expected = plain;
    XorSwapModel model(material);
    model.apply(expected);
    EXPECT_EQ(ours, expected);
}

} // namespace
