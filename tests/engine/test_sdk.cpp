// Registry, lifecycle, key set-up, generator, checksums and error texts.
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engine_state.h"

namespace {

using Sdk = EngineTest;

TEST_F(Sdk, VersionTextHasTheBuildDateAndTime) {
    EXPECT_EQ(GetSDKVersion(), 14);
    const std::string text = GetSDKDate();
    const std::string lead = "Vornex SDK Version 3.1 compiled on ";
    ASSERT_EQ(text.rfind(lead, 0), 0u) << text;
    char month[4] = {0}, clock[9] = {0};
    int day = 0, year = 0, used = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + lead.size(), "%3s %d %4d at %8s%n", month, &day, &year,
                          clock, &used),
              4);
    EXPECT_EQ(size_t(used), text.size() - lead.size());
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month), std::string::npos);
    // Single spaces: a one-digit day is not padded.
    EXPECT_NE(text.find(std::string(month) + " " + std::to_string(day) + " " +
                        std::to_string(year) + " at "),
              std::string::npos);
    EXPECT_TRUE(clock[2] == ':' && clock[5] == ':') << clock;
}

TEST_F(Sdk, RegistryTable) {
    struct Row {
        int id;
        const char* name;
        int block, stream, minBits, maxBits, readable, writable;
    };
    const Row rows[] = {
        {1, "Blowfish", 1, 0, 0, 448, 1, 1},
        {2, "DES", 1, 0, 64, 64, 1, 1},
        {3, "Unimplemented Algorithm", 0, 0, -1, -1, 0, 0},
        {4, "NewDES", 1, 0, 128, 128, 1, 1},
        {5, "Safer SK-128", 1, 0, 128, 128, 1, 1},
        {6, "RC4 (Vornex 2.21)", 0, 1, 0, 10000, 1, 0},
        {7, "CAST-128", 1, 0, 128, 128, 1, 1},
        {8, "No encryption (for debugging)", 0, 0, -1, -1, 0, 0},
        {9, "RC4", 0, 1, 0, 10000, 1, 1},
        {42, "Unimplemented Algorithm", 0, 0, -1, -1, 0, 0},
        {0, "Unimplemented Algorithm", 0, 0, -1, -1, 0, 0},
        {-7, "Unimplemented Algorithm", 0, 0, -1, -1, 0, 0},
    };
    EXPECT_EQ(NumAlgorithms(), 9);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_STREQ(GetAlgorithmName(r.id), r.name);
        EXPECT_EQ(IsBlockAlgorithm(r.id), r.block);
        EXPECT_EQ(IsStreamAlgorithm(r.id), r.stream);
        EXPECT_EQ(GetMinKeyLength(r.id), r.minBits);
        EXPECT_EQ(GetMaxKeyLength(r.id), r.maxBits);
        EXPECT_EQ(IsImplementedAlgorithm(r.id), r.readable);
        EXPECT_EQ(IsImplementedEncryptionAlgorithm(r.id), r.writable);
    }
}

TEST_F(Sdk, SettingsTagsMapBothWays) {
    const int toTag[][2] = {{1, 0}, {9, 1}, {7, 2}, {5, 3}, {3, 4}, {4, 5}, {2, -1}, {6, -1}};
    for (auto [id, tag] : toTag)
        EXPECT_EQ(convertVornexAlgorithmToTag(id), tag) << id;
    const int toId[] = {1, 9, 7, 5, 3, 4};
    for (int tag = 0; tag < 6; ++tag)
        EXPECT_EQ(convertTagToVornexAlgorithm(tag), toId[tag]);
    EXPECT_EQ(convertTagToVornexAlgorithm(6), -1);
    EXPECT_EQ(convertTagToVornexAlgorithm(-1), -1);
}

TEST_F(Sdk, ErrorTexts) {
    EXPECT_STREQ(GetErrorText(0), "The function has completed successfully");
    EXPECT_STREQ(GetErrorText(2), "The passphrase was incorrect");
    EXPECT_STREQ(GetErrorText(24), "Filename exceeds 4096 characters");
    EXPECT_STREQ(GetErrorText(99), "Unrecognized error code");
    EXPECT_STREQ(GetErrorText(22), "Unrecognized error code");
    EXPECT_STREQ(GetErrorText(-1), "Unrecognized error code");
    EXPECT_EQ(std::string(GetErrorText(5))
                  .rfind("The file has been created with a newer version of "
                         "Vornex. Please download the updated version from "
                         "the VornexSoft web site at:\n\t",
                         0),
              0u);
    std::string corrupt = GetErrorText(16);
    EXPECT_NE(corrupt.find("\n\nIf you have downloaded"), std::string::npos);
    // The longest message fits the buffer whole.
    std::string unsupported = GetErrorText(23);
    EXPECT_EQ(unsupported.substr(unsupported.size() - 16), "in this version.");
}

TEST(SdkLifecycle, TextQueriesWorkBeforeInitialisation) {
    EXPECT_STREQ(GetErrorText(13), "The function was aborted because the ContinueCallback "
                                   "function returned false (the user most likely pressed "
                                   "escape).");
    EXPECT_STREQ(GetAlgorithmName(7), "CAST-128");
}

TEST(SdkLifecycle, InitResetsPassCountsAndCallbacks) {
    InitVornexSDK();
    SetDiskPasses(35);
    SetMemPasses(3);
    SetProgressCallback([](int64_t, int64_t, const char*, void*) { return 0; }, nullptr);
    KillVornexSDK();
    InitVornexSDK();
    EXPECT_EQ(GetDiskPasses(), 4);
    EXPECT_EQ(GetMemPasses(), 10);
    EXPECT_EQ(SDK_ProgressCallback, nullptr);
    EXPECT_EQ(Archive_buffer, nullptr);
    KillVornexSDK();
    EXPECT_EQ(pszErrBuffer, nullptr);
    EXPECT_EQ(pszVersion, nullptr);
}

// Key material reaches the cipher exactly as the key set-up defines it; algorithm 9's schedule
// shows the material, since RC4 keys on every byte it is given.
std::vector<uint8_t> rc4Keystream(const std::vector<uint8_t>& key, size_t n) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 255;
        std::swap(s[i], s[j]);
    }
    std::vector<uint8_t> out(n);
    for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        out[k] = s[(s[i] + s[j]) & 255];
    }
    return out;
}

std::vector<uint8_t> streamOf(size_t n) {
    std::vector<uint8_t> data(n, 0);
    StreamEncrypt(data.data(), int32_t(n));
    return data;
}

TEST_F(Sdk, KeyMaterialWithoutHashingMixesTheSaltByXor) {
    const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
    const uint8_t s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SetAlgorithm(kVxRC4);
    ASSERT_EQ(AlgorithmInit(key, 4, s, 8, 0, 10000), 0);
    std::vector<uint8_t> material = {0x11 ^ 1 ^ 5, 0x22 ^ 2 ^ 6, 0x33 ^ 3 ^ 7, 0x44 ^ 4 ^ 8};
    EXPECT_EQ(streamOf(32), rc4Keystream(material, 32));
    AlgorithmKill();
}

TEST_F(Sdk, KeyMaterialWithHashingIsSha1OfKeyThenSalt) {
    const char* pass = "correct horse";
    const uint8_t s[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    std::vector<uint8_t> input(pass, pass + std::strlen(pass));
    input.insert(input.end(), s, s + 8);
    std::vector<uint8_t> digest(20);
    ::SHA1(input.data(), input.size(), digest.data());

    SetAlgorithm(kVxRC4);
    ASSERT_EQ(AlgorithmInit(pass, int32_t(std::strlen(pass)), s, 8, 1, 10000), 0);
    EXPECT_EQ(streamOf(40), rc4Keystream(digest, 40));
    // maxKeyBits cuts the material to its first bytes.
    ASSERT_EQ(AlgorithmInit(pass, int32_t(std::strlen(pass)), s, 8, 1, 64), 0);
    EXPECT_EQ(streamOf(40), rc4Keystream({digest.begin(), digest.begin() + 8}, 40));
    AlgorithmKill();
}

TEST_F(Sdk, MinimumKeyLengthRule) {
    const uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct Case {
        int id;
        int32_t length;
        int hash;
        uint16_t maxBits;
        int32_t expected;
    };
    const Case cases[] = {
        {kVxCAST128, 20, 1, 10000, 0}, {kVxCAST128, 20, 1, 64, 21},
        {kVxDES, 7, 0, 10000, 21},     {kVxDES, 8, 0, 10000, 0},
        {kVxNewDES, 15, 0, 10000, 21}, {kVxNewDES, 16, 0, 128, 0},
        {kVxBlowfish, 1, 0, 448, 0},   {kVxBlowfish, 20, 1, 7, 21},
        {kVxBlowfish, 0, 0, 448, 21},  {kVxRC4, 0, 0, 10000, 21},
        {kVxNoEncryption, 0, 0, 0, 0}, {kVxUnimplemented, 3, 0, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id * 1000 + c.length);
        SetAlgorithm(c.id);
        EXPECT_EQ(AlgorithmInit(key, c.length, nullptr, 0, c.hash, c.maxBits), c.expected);
        AlgorithmKill();
    }
    SetAlgorithm(kVxBlowfish);
    EXPECT_EQ(AlgorithmInit(nullptr, 5, nullptr, 0, 0, 448), kVxErrNullArgument);
    EXPECT_EQ(AlgorithmInit(key, -1, nullptr, 0, 0, 448), kVxErrNullArgument);
}

TEST_F(Sdk, NoEncryptionCopiesAndUnknownIdsLeaveOutputAlone) {
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {0};
    SetAlgorithm(kVxNoEncryption);
    BlockEncrypt(in, out);
    EXPECT_EQ(std::memcmp(in, out, 8), 0);
    uint8_t untouched[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    SetAlgorithm(kVxUnimplemented);
    BlockEncrypt(in, untouched);
    EXPECT_EQ(untouched[0], 0xAA);
    uint8_t data[3] = {1, 2, 3};
    StreamEncrypt(data, 3); // not a stream algorithm: untouched
    EXPECT_EQ(data[2], 3);
}

TEST_F(Sdk, SecureBlocksCarryTheirCapacityAndNeverShrink) {
    auto* p = static_cast<uint8_t*>(smalloc(100));
    ASSERT_NE(p, nullptr);
    uint32_t capacity;
    std::memcpy(&capacity, p - 4, 4);
    EXPECT_EQ(capacity, 100u);
    std::memset(p, 0x5C, 100);
    EXPECT_EQ(srealloc(p, 50), p);
    EXPECT_EQ(p[99], 0x5C);
    auto* q = static_cast<uint8_t*>(srealloc(p, 5000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x5C);
    EXPECT_EQ(q[99], 0x5C);
    std::memcpy(&capacity, q - 4, 4);
    EXPECT_EQ(capacity, 5000u);
    sfree(q);
    sfree(nullptr);
    auto* fresh = srealloc(nullptr, 16);
    EXPECT_NE(fresh, nullptr);
    sfree(fresh);
    EXPECT_EQ(smalloc(UINT32_MAX), nullptr);
}

TEST_F(Sdk, GeneratorFollowsItsLinearCongruence) {
    salt = 0x12345678;
    uint8_t area[10];
    uint8_t* end = static_cast<uint8_t*>(memrand(area, sizeof area));
    EXPECT_EQ(end, area + 10);
    uint32_t s = 0x12345678, w;
    std::memcpy(&w, area, 4);
    EXPECT_EQ(w, s);
    s = s * 214013u + 2531011u;
    std::memcpy(&w, area + 4, 4);
    EXPECT_EQ(w, s);
    s = s * 214013u + 2531011u;
    EXPECT_EQ(area[8], uint8_t(s));
    s = s * 214013u + 2531011u;
    EXPECT_EQ(area[9], uint8_t(s));
    s = s * 214013u + 2531011u;
    EXPECT_GE(mult, 50000u);
    EXPECT_LT(mult, 100000u);
    EXPECT_EQ(salt, s + mult);
    for (int i = 0; i < 1000; ++i) {
        int r = SecureRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 255);
    }
}

TEST(SdkUtilities, MemcrcIsAdler32) {
    EXPECT_EQ(memcrc(nullptr, 0), 1u);
    EXPECT_EQ(memcrc("Wikipedia", 9), 0x11E60398u); // the textbook example
    std::mt19937 rng(7);
    for (size_t n : {1u, 100u, 5552u, 5553u, 70000u, 1000000u}) {
        std::vector<uint8_t> data(n);
        for (auto& b : data)
            b = uint8_t(rng() | 0xF0); // high bytes stress the overflow bound
        EXPECT_EQ(memcrc(data.data(), uint32_t(n)), adler32(1, data.data(), static_cast<uInt>(n)))
            << n;
    }
}

TEST(SdkUtilities, NotXorFsizeHex) {
    uint8_t a[4] = {0x00, 0x0F, 0xF0, 0xFF};
    notmem(a, 4);
    EXPECT_EQ(a[0], 0xFF);
    EXPECT_EQ(a[3], 0x00);
    const uint8_t b[4] = {0xFF, 0xFF, 0x00, 0x01};
    xormem(a, b, 4);
    EXPECT_EQ(a[0], 0x00);
    EXPECT_EQ(a[1], 0x0F);
    EXPECT_EQ(a[3], 0x01);

    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    print_hexarray(f, "\x01\xab\xff", 3);
    fseek(f, 2, SEEK_SET);
    EXPECT_EQ(fsize(f), 6);
    EXPECT_EQ(ftell(f), 2);
    rewind(f);
    char text[7] = {0};
    ASSERT_EQ(fread(text, 1, 6, f), 6u);
    EXPECT_STREQ(text, "01abff");
    fclose(f);
}

} // namespace
