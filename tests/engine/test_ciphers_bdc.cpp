// Blowfish, DES and CAST-128: published vectors, OpenSSL as an independent implementation,
// the key-length rules, in-place operation, schedule scrubbing and the engine's dispatch.
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/cast128.h"
#include "crypto/des.h"
#include "engine_fixture.h"
#include "hex.h"
#include "openssl_oracle.h"

namespace {

using testhex::Bytes;
using testhex::fromHex;
using testhex::toHex;

Bytes blockOf(uint64_t v) {
    Bytes b(8);
    for (int i = 0; i < 8; ++i)
        b[size_t(i)] = uint8_t(v >> (56 - 8 * i));
    return b;
}

struct Cipher {
    const char* evp;
    void (*init)(const uint8_t*, int32_t);
    void (*encrypt)(const uint8_t*, uint8_t*);
    void (*decrypt)(const uint8_t*, uint8_t*);
    void (*kill)();
};
const Cipher kBlowfish{"bf-ecb", Blowfish_Init, Blowfish_Encrypt, Blowfish_Decrypt, Blowfish_Kill};
const Cipher kDES{"des-ecb", DES_Init, DES_Encrypt, DES_Decrypt, DES_Kill};
const Cipher kCAST{"cast5-ecb", CAST_Init, CAST_Encrypt, CAST_Decrypt, CAST_Kill};

// Encrypts every 8-byte block of data under key, in place.
Bytes ours(const Cipher& c, const Bytes& key, Bytes data, bool encrypt = true) {
    c.init(key.data(), int32_t(key.size()));
    for (size_t i = 0; i + 8 <= data.size(); i += 8)
        (encrypt ? c.encrypt : c.decrypt)(&data[i], &data[i]);
    return data;
}

// Checks one published (key, plain, cipher) triple both ways, out of place.
void expectVector(const Cipher& c, const Bytes& key, const Bytes& plain,
                  const std::string& cipher) {
    c.init(key.data(), int32_t(key.size()));
    uint8_t out[8], back[8];
    c.encrypt(plain.data(), out);
    c.decrypt(out, back);
    EXPECT_EQ(toHex(out, 8), cipher) << "key " << toHex(key) << " plain " << toHex(plain);
    EXPECT_EQ(toHex(back, 8), toHex(plain)) << "key " << toHex(key);
}

class CipherTest : public EngineTest {};

class OracleTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!oracle::legacyAvailable()) GTEST_SKIP() << "OpenSSL legacy provider not available";
    }
    Bytes openssl(const Cipher& c, const Bytes& key, const Bytes& data, bool encrypt = true) {
        Bytes out = oracle::run(c.evp, encrypt, key, data);
        EXPECT_EQ(out.size(), data.size()) << c.evp << " refused key length " << key.size();
        return out;
    }
    // Random keys of the given lengths and four random blocks each, both directions.
    void differential(const Cipher& c, size_t minKey, size_t maxKey, int count, uint32_t seed) {
        std::mt19937 rng(seed);
        for (int n = 0; n < count; ++n) {
            Bytes key(minKey + rng() % (maxKey - minKey + 1)), data(32);
            for (auto& b : key)
                b = uint8_t(rng());
            for (auto& b : data)
                b = uint8_t(rng());
            const Bytes expected = openssl(c, key, data);
            ASSERT_EQ(toHex(ours(c, key, data)), toHex(expected)) << "key " << toHex(key);
            ASSERT_EQ(toHex(ours(c, key, expected, false)), toHex(data)) << "key " << toHex(key);
        }
    }
};

// ---- Blowfish ----

TEST_F(CipherTest, BlowfishEricYoungEcbVectors) {
    static const char* const kVectors[][3] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
        {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
        {"07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
        {"3849674c2602319e", "51454b582ddf440a", "a25e7856cf2651eb"},
        {"04b915ba43feb5b6", "42fd443059577fa2", "353882b109ce8f1a"},
        {"0113b970fd34f2ce", "059b5e0851cf143a", "48f4d0884c379918"},
        {"0170f175468fb5e6", "0756d8e0774761d2", "432193b78951fc98"},
        {"43297fad38e373fe", "762514b829bf486a", "13f04154d69d1ae5"},
        {"07a7137045da2a16", "3bdd119049372802", "2eedda93ffd39c79"},
        {"04689104c2fd3b2f", "26955f6835af609a", "d887e0393c2da6e3"},
        {"37d06bb516cb7546", "164d5e404f275232", "5f99d04f5b163969"},
        {"1f08260d1ac2465e", "6b056e18759f5cca", "4a057a3b24d3977b"},
        {"584023641aba6176", "004bd6ef09176062", "452031c1e4fada8e"},
        {"025816164629b007", "480d39006ee762f2", "7555ae39f59b87bd"},
        {"49793ebc79b3258f", "437540c8698f3cfa", "53c55f9cb49fc019"},
        {"4fb05e1515ab73a7", "072d43a077075292", "7a8e7bfa937e89a3"},
        {"49e95d6d4ca229bf", "02fe55778117f12a", "cf9c5d7a4986adb5"},
        {"018310dc409b26d6", "1d9d5c5018f728c2", "d1abb290658bc778"},
        {"1c587f1c13924fef", "305532286d6f295a", "55cb3774d13ef201"},
        {"0101010101010101", "0123456789abcdef", "fa34ec4847b268b2"},
        {"1f1f1f1f0e0e0e0e", "0123456789abcdef", "a790795108ea3cae"},
        {"e0fee0fef1fef1fe", "0123456789abcdef", "c39e072d9fac631d"},
        {"0000000000000000", "ffffffffffffffff", "014933e0cdaff6e4"},
        {"ffffffffffffffff", "0000000000000000", "f21e9a77b71c49bc"},
        {"0123456789abcdef", "0000000000000000", "245946885754369a"},
        {"fedcba9876543210", "ffffffffffffffff", "6b5c5a9c5d9e0a5a"},
    };
    for (const auto& v : kVectors)
        expectVector(kBlowfish, fromHex(v[0]), fromHex(v[1]), v[2]);
}

TEST_F(CipherTest, BlowfishEricYoungVariableKeyVectors) {
    // Keys are the first 1..24 bytes of one string, all over the same block.
    static const char* const kCipher[] = {
        "f9ad597c49db005e", "e91d21c1d961a6d6", "e9c2b70a1bc65cf3", "be1e639408640f05",
        "b39e44481bdb1e6e", "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82",
        "15750e7a4f4ec577", "122ba70b3ab64ae0", "3a833c9affc537f6", "9409da87a90f6bf2",
        "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f", "93142887ee3be15c",
        "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8", "10851c0e3858da9f",
        "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad", "05044b62fa52d080"};
    const Bytes all = fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677");
    for (size_t n = 1; n <= 24; ++n)
        expectVector(kBlowfish, Bytes(all.begin(), all.begin() + long(n)),
                     fromHex("fedcba9876543210"), kCipher[n - 1]);
}

TEST_F(OracleTest, BlowfishMatchesOpenSSLForRandomKeysOf1To56Bytes) {
    differential(kBlowfish, 1, 56, 300, 11);
}

TEST_F(OracleTest, BlowfishTwentyByteKeysUseEveryByte) {
    differential(kBlowfish, 20, 20, 50, 12);
}

TEST_F(OracleTest, BlowfishKeysLongerThan72BytesUseOnlyTheFirst72) {
    Bytes key(80), data(16);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 37 + 5);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    EXPECT_EQ(toHex(ours(kBlowfish, key, data)),
              toHex(openssl(kBlowfish, Bytes(key.begin(), key.begin() + 72), data)));
}

TEST_F(CipherTest, BlowfishEmptyKeyDoesNotCrashAndStillRoundTrips) {
    const Bytes plain = fromHex("0123456789abcdef");
    for (int32_t length : {0, -1}) {
        Blowfish_Init(nullptr, length);
        uint8_t out[8], back[8];
        Blowfish_Encrypt(plain.data(), out);
        Blowfish_Decrypt(out, back);
        EXPECT_NE(toHex(out, 8), toHex(plain));
        EXPECT_EQ(toHex(back, 8), toHex(plain));
    }
}

// ---- DES: the NBS validation tables (variable plaintext, variable key, permutation,
// substitution) ----

TEST_F(CipherTest, DesVariablePlaintextVectors) {
    // Key 0101010101010101; plaintext bit i set, most significant first.
    static const char* const kCipher[64] = {
        "95f8a5e5dd31d900", "dd7f121ca5015619", "2e8653104f3834ea", "4bd388ff6cd81d4f",
        "20b9e767b2fb1456", "55579380d77138ef", "6cc5defaaf04512f", "0d9f279ba5d87260",
        "d9031b0271bd5a0a", "424250b37c3dd951", "b8061b7ecd9a21e5", "f15d0f286b65bd28",
        "add0cc8d6e5deba1", "e6d5f82752ad63d1", "ecbfe3bd3f591a5e", "f356834379d165cd",
        "2b9f982f20037fa9", "889de068a16f0be6", "e19e275d846a1298", "329a8ed523d71aec",
        "e7fce22557d23c97", "12a9f5817ff2d65d", "a484c3ad38dc9c19", "fbe00a8a1ef8ad72",
        "750d079407521363", "64feed9c724c2faf", "f02b263b328e2b60", "9d64555a9a10b852",
        "d106ff0bed5255d7", "e1652c6b138c64a5", "e428581186ec8f46", "aeb5f5ede22d1a36",
        "e943d7568aec0c5c", "df98c8276f54b04b", "b160e4680f6c696f", "fa0752b07d9c4ab8",
        "ca3a2b036dbc8502", "5e0905517bb59bcf", "814eeb3b91d90726", "4d49db1532919c9f",
        "25eb5fc3f8cf0621", "ab6a20c0620d1c6f", "79e90dbc98f92cca", "866ecedd8072bb0e",
        "8b54536f2f3e64a8", "ea51d3975595b86b", "caffc6ac4542de31", "8dd45a2ddf90796c",
        "1029d55e880ec2d0", "5d86cb23639dbea9", "1d1ca853ae7c0c5f", "ce332329248f3228",
        "8405d1abe24fb942", "e643d78090ca4207", "48221b9937748a23", "dd7c0bbd61fafd54",
        "2fbc291a570db5c4", "e07c30d7e4e26e12", "0953e2258e8e90a1", "5b711bc4ceebf2ee",
        "cc083f1e6d9e85f6", "d2fd8867d50d2dfe", "06e7ea22ce92708f", "166b40b44aba4bd6"};
    for (int i = 0; i < 64; ++i)
        expectVector(kDES, fromHex("0101010101010101"), blockOf(uint64_t(1) << (63 - i)),
                     kCipher[i]);
}

TEST_F(CipherTest, DesVariableKeyVectors) {
    // Plaintext 0; key bit i of the 56 set (parity bits of the other bytes set), MSB first.
    static const char* const kCipher[56] = {
        "95a8d72813daa94d", "0eec1487dd8c26d5", "7ad16ffb79c45926", "d3746294ca6a6cf3",
        "809f5f873c1fd761", "c02faffec989d1fc", "4615aa1d33e72f10", "2055123350c00858",
        "df3b99d6577397c8", "31fe17369b5288c9", "dfdd3cc64dae1642", "178c83ce2b399d94",
        "50f636324a9b7f80", "a8468ee3bc18f06d", "a2dc9e92fd3cde92", "cac09f797d031287",
        "90ba680b22aeb525", "ce7a24f350e280b6", "882bff0aa01a0b87", "25610288924511c2",
        "c71516c29c75d170", "5199c29a52c9f059", "c22f0a294a71f29f", "ee371483714c02ea",
        "a81fbd448f9e522f", "4f644c92e192dfed", "1afa9a66a6df92ae", "b3c1cc715cb879d8",
        "19d032e64ab0bd8b", "3cfaa7a7dc8720dc", "b7265f7f447ac6f3", "9db73b3c0d163f54",
        "8181b65babf4a975", "93c9b64042eaa240", "5570530829705592", "8638809e878787a0",
        "41b9a79af79ac208", "7a9be42f2009a892", "29038d56ba6d2745", "5495c6abf1e5df51",
        "ae13dbd561488933", "024d1ffa8904e389", "d1399712f99bf02e", "14c1d7c1cffec79e",
        "1de5279dae3bed6f", "e941a33f85501303", "da99dbbc9a03f379", "b7fc92f91d8e92e9",
        "ae8e5caa3ca04e85", "9cc62df43b6eed74", "d863dbb5c59a91a0", "a1ab2190545b91d7",
        "0875041e64c570f7", "5a594528bebef1cc", "fcdb3291de21f0c0", "869efd7f9f265a09"};
    for (int i = 0; i < 56; ++i) {
        Bytes key = fromHex("0101010101010101");
        key[size_t(i / 7)] = uint8_t(0x80 >> (i % 7));
        expectVector(kDES, key, Bytes(8), kCipher[i]);
    }
}

TEST_F(CipherTest, DesPermutationAndSubstitutionVectors) {
    static const char* const kVectors[][3] = {
        // Permutation operation (plaintext 0).
        {"1046913489980131", "0000000000000000", "88d55e54f54c97b4"},
        {"1007103489988020", "0000000000000000", "0c0cc00c83ea48fd"},
        {"10071034c8980120", "0000000000000000", "83bc8ef3a6570183"},
        {"1046103489988020", "0000000000000000", "df725dcad94ea2e9"},
        {"1086911519190101", "0000000000000000", "e652b53b550be8b0"},
        {"1086911519580101", "0000000000000000", "af527120c485cbb0"},
        {"5107b01519580101", "0000000000000000", "0f04ce393db926d5"},
        {"1007b01519190101", "0000000000000000", "c9f00ffc74079067"},
        {"3107915498080101", "0000000000000000", "7cfd82a593252b4e"},
        {"3107919498080101", "0000000000000000", "cb49a2f9e91363e3"},
        {"10079115b9080140", "0000000000000000", "00b588be70d23f56"},
        {"3107911598080140", "0000000000000000", "406a9a6ab43399ae"},
        {"1007d01589980101", "0000000000000000", "6cb773611dca9ada"},
        {"9107911589980101", "0000000000000000", "67fd21c17dbb5d70"},
        {"9107d01589190101", "0000000000000000", "9592cb4110430787"},
        {"1007d01598980120", "0000000000000000", "a6b7ff68a318ddd3"},
        {"1007940498190101", "0000000000000000", "4d102196c914ca16"},
        {"0107910491190401", "0000000000000000", "2dfa9f4573594965"},
        {"0107910491190101", "0000000000000000", "b46604816c0e0774"},
        {"0107940491190401", "0000000000000000", "6e7e6221a4f34e87"},
        {"19079210981a0101", "0000000000000000", "aa85e74643233199"},
        {"1007911998190801", "0000000000000000", "2e5a19db4d1962d6"},
        {"10079119981a0801", "0000000000000000", "23a866a809d30894"},
        {"1007921098190101", "0000000000000000", "d812d961f017d320"},
        {"100791159819010b", "0000000000000000", "055605816e58608f"},
        {"1004801598190101", "0000000000000000", "abd88e8b1b7716f1"},
        {"1004801598190102", "0000000000000000", "537ac95be69da1e1"},
        {"1004801598190108", "0000000000000000", "aed0f6ae3c25cdd8"},
        {"1002911498100104", "0000000000000000", "b3e35a5ee53e7b8d"},
        {"1002911598190104", "0000000000000000", "61c79c71921a2ef8"},
        {"1002911598100201", "0000000000000000", "e2f5728f0995013c"},
        {"1002911698100101", "0000000000000000", "1aeac39a61f0a464"},
        // Substitution tables.
        {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
        {"0131d9619dc1376e", "5cd54ca83def57da", "7a389d10354bd271"},
        {"07a1133e4a0b2686", "0248d43806f67172", "868ebb51cab4599a"},
        {"3849674c2602319e", "51454b582ddf440a", "7178876e01f19b2a"},
        {"04b915ba43feb5b6", "42fd443059577fa2", "af37fb421f8c4095"},
        {"0113b970fd34f2ce", "059b5e0851cf143a", "86a560f10ec6d85b"},
        {"0170f175468fb5e6", "0756d8e0774761d2", "0cd3da020021dc09"},
        {"43297fad38e373fe", "762514b829bf486a", "ea676b2cb7db2b7a"},
        {"07a7137045da2a16", "3bdd119049372802", "dfd64a815caf1a0f"},
        {"04689104c2fd3b2f", "26955f6835af609a", "5c513c9c4886c088"},
        {"37d06bb516cb7546", "164d5e404f275232", "0a2aeeae3ff4ab77"},
        {"1f08260d1ac2465e", "6b056e18759f5cca", "ef1bf03e5dfa575a"},
        {"584023641aba6176", "004bd6ef09176062", "88bf0db6d70dee56"},
        {"025816164629b007", "480d39006ee762f2", "a1f9915541020b56"},
        {"49793ebc79b3258f", "437540c8698f3cfa", "6fbf1cafcffd0556"},
        {"4fb05e1515ab73a7", "072d43a077075292", "2f22e49bab7ca1ac"},
        {"49e95d6d4ca229bf", "02fe55778117f12a", "5a6b612cc26cce4a"},
        {"018310dc409b26d6", "1d9d5c5018f728c2", "5f4c038ed12b2e41"},
        {"1c587f1c13924fef", "305532286d6f295a", "63fac0d034d9f793"},
    };
    for (const auto& v : kVectors)
        expectVector(kDES, fromHex(v[0]), fromHex(v[1]), v[2]);
}

TEST_F(OracleTest, DesMatchesOpenSSLForRandomKeys) {
    differential(kDES, 8, 8, 300, 21);
}

TEST_F(OracleTest, DesIgnoresTheParityBitOfEveryKeyByte) {
    std::mt19937 rng(22);
    for (int n = 0; n < 20; ++n) {
        Bytes key(8), data(16);
        for (auto& b : key)
            b = uint8_t(rng());
        for (auto& b : data)
            b = uint8_t(rng());
        Bytes flipped = key;
        for (auto& b : flipped)
            b ^= uint8_t(rng() & 1);
        flipped[size_t(n % 8)] ^= 1;
        const Bytes expected = openssl(kDES, key, data);
        EXPECT_EQ(toHex(ours(kDES, key, data)), toHex(expected));
        EXPECT_EQ(toHex(ours(kDES, flipped, data)), toHex(expected));
    }
}

TEST_F(CipherTest, DesUsesOnlyTheFirstEightBytesOfTheMaterial) {
    Bytes material = fromHex("0123456789abcdef00112233445566778899aabb");
    DES_Init(material.data(), int32_t(material.size()));
    uint8_t out[8];
    DES_Encrypt(fromHex("4e6f772069732074").data(), out);
    EXPECT_EQ(toHex(out, 8), "3fa40e8a984d4815");
}

TEST_F(CipherTest, DesPackingHelpersAreBigEndian) {
    const Bytes bytes = fromHex("0123456789abcdef");
    uint32_t words[2];
    DES_scrunch(bytes.data(), words);
    EXPECT_EQ(words[0], 0x01234567u);
    EXPECT_EQ(words[1], 0x89abcdefu);
    uint8_t back[8];
    DES_unscrun(words, back);
    EXPECT_EQ(toHex(back, 8), "0123456789abcdef");
}

// ---- CAST-128 ----

TEST_F(CipherTest, CastRfc2144SingleBlockVectors) {
    struct {
        const char* key;
        int32_t rounds;
        const char* cipher;
    } const kVectors[] = {
        {"0123456712345678234567893456789a", 16, "238b4fe5847e44b2"},
        {"01234567123456782345", 12, "eb6a711a2c02271b"},
        {"0123456712", 12, "7ac816d16e9b302e"},
    };
    for (const auto& v : kVectors) {
        expectVector(kCAST, fromHex(v.key), fromHex("0123456789abcdef"), v.cipher);
        EXPECT_EQ(CAST_rounds, v.rounds) << v.key;
    }
}

TEST_F(OracleTest, CastMatchesOpenSSLForRandomKeysOf5To16Bytes) {
    differential(kCAST, 5, 16, 300, 31);
}

TEST_F(OracleTest, CastRunsTwelveRoundsUpTo10ByteKeysAndSixteenFrom11) {
    const Bytes data = fromHex("00112233445566778899aabbccddeeff");
    Bytes key(16);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0xa5 ^ (i * 29));
    for (size_t length : {5, 9, 10, 11, 12, 16}) {
        const Bytes k(key.begin(), key.begin() + long(length));
        EXPECT_EQ(toHex(ours(kCAST, k, data)), toHex(openssl(kCAST, k, data))) << length;
        EXPECT_EQ(CAST_rounds, length <= 10 ? 12 : 16) << length;
    }
}

TEST_F(OracleTest, CastUsesTheFirst16BytesOfTwentyByteMaterial) {
    const Bytes material = fromHex("000102030405060708090a0b0c0d0e0f10111213");
    const Bytes data = fromHex("fedcba9876543210");
    EXPECT_EQ(toHex(ours(kCAST, material, data)),
              toHex(openssl(kCAST, Bytes(material.begin(), material.begin() + 16), data)));
    EXPECT_EQ(CAST_rounds, 16);
}

// ---- All three ----

TEST_F(OracleTest, InPlaceEncryptionAndDecryptionMatchOpenSSL) {
    const Bytes data = fromHex("0123456789abcdeffedcba9876543210");
    const Bytes key = fromHex("133457799bbcdff1a1b2c3d4e5f60718");
    for (const Cipher* c : {&kBlowfish, &kDES, &kCAST}) {
        Bytes buffer = data;
        c->init(key.data(), int32_t(key.size()));
        for (size_t i = 0; i < buffer.size(); i += 8)
            c->encrypt(&buffer[i], &buffer[i]);
        const Bytes k = c == &kDES ? Bytes(key.begin(), key.begin() + 8) : key;
        EXPECT_EQ(toHex(buffer), toHex(openssl(*c, k, data))) << c->evp;
        for (size_t i = 0; i < buffer.size(); i += 8)
            c->decrypt(&buffer[i], &buffer[i]);
        EXPECT_EQ(toHex(buffer), toHex(data)) << c->evp;
    }
}

template <size_t N> bool allBytesAre(const void* area, uint8_t value) {
    const auto* p = static_cast<const uint8_t*>(area);
    return std::all_of(p, p + N, [value](uint8_t b) { return b == value; });
}

TEST_F(CipherTest, KillScrubsEverySchedule) {
    const Bytes key = fromHex("0123456789abcdef0123456789abcdef0123");
    Blowfish_Init(key.data(), int32_t(key.size()));
    DES_Init(key.data(), 8);
    CAST_Init(key.data(), 16);
    Blowfish_Kill();
    DES_Kill();
    CAST_Kill();
    // Ten memory passes end on the complement of zeros.
    EXPECT_TRUE(allBytesAre<sizeof Blowfish_P>(Blowfish_P, 0xff));
    EXPECT_TRUE(allBytesAre<sizeof Blowfish_S>(Blowfish_S, 0xff));
    EXPECT_TRUE(allBytesAre<sizeof DES_EncKey>(DES_EncKey, 0xff));
    EXPECT_TRUE(allBytesAre<sizeof DES_DecKey>(DES_DecKey, 0xff));
    EXPECT_TRUE(allBytesAre<sizeof CAST_xkey>(CAST_xkey, 0xff));
}

// Through SetAlgorithm, AlgorithmInit and the block dispatch, with raw and hashed material.
TEST_F(OracleTest, EngineDispatchMatchesOpenSSL) {
    struct {
        int32_t id;
        const Cipher* cipher;
        uint16_t maxKeyBits;
        size_t keyBytes;
    } const kCases[] = {
        {kVxBlowfish, &kBlowfish, 448, 20},
        {kVxDES, &kDES, 64, 8},
        {kVxCAST128, &kCAST, 128, 16},
    };
    const Bytes passphrase = fromHex("70617373776f7264207769746820612073616c7421");
    const Bytes salt = fromHex("a0a1a2a3a4a5a6a7");
    const Bytes plain = fromHex("0011223344556677");
    for (const auto& c : kCases) {
        for (int hashKey : {0, 1}) {
            Bytes material = Bytes(passphrase.begin(), passphrase.begin() + 20);
            if (hashKey) {
                Bytes input = passphrase;
                input.insert(input.end(), salt.begin(), salt.end());
                material.assign(SHA_DIGEST_LENGTH, 0);
                SHA1(input.data(), input.size(), material.data());
            }
            SetAlgorithm(c.id);
            ASSERT_EQ(AlgorithmInit(hashKey ? passphrase.data() : material.data(),
                                    int32_t(hashKey ? passphrase.size() : material.size()),
                                    hashKey ? salt.data() : nullptr,
                                    int32_t(hashKey ? salt.size() : 0), hashKey, c.maxKeyBits),
                      0);
            uint8_t block[8];
            std::memcpy(block, plain.data(), 8);
            BlockEncrypt(block, block);
            const Bytes key(material.begin(), material.begin() + long(c.keyBytes));
            EXPECT_EQ(toHex(block, 8), toHex(openssl(*c.cipher, key, plain)))
                << c.cipher->evp << " hashKey " << hashKey;
            BlockDecrypt(block, block);
            EXPECT_EQ(toHex(block, 8), toHex(plain)) << c.cipher->evp;
            AlgorithmKill();
        }
    }
}

} // namespace
