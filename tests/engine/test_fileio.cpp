// Encrypted streams and the passphrase check, against OpenSSL as an independent oracle.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class FileIOTest : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override { KillVornexSDK(); }
};

// Blowfish ECB through OpenSSL's legacy provider; false when it is not available.
bool blowfishEcb(const uint8_t* key, int keyLength, uint8_t* data, size_t n, bool encrypt) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)deflt;
    if (legacy == nullptr) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = EVP_CipherInit_ex(ctx, EVP_bf_ecb(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) &&
              EVP_CIPHER_CTX_set_key_length(ctx, keyLength) &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, encrypt ? 1 : 0) &&
              EVP_CIPHER_CTX_set_padding(ctx, 0);
    int out = 0;
    ok = ok && EVP_CipherUpdate(ctx, data, &out, data, int(n)) && size_t(out) == n;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

std::vector<uint8_t> sha1(const std::string& a, const std::string& b = "") {
    std::string all = a + b;
    std::vector<uint8_t> d(20);
    SHA1(reinterpret_cast<const uint8_t*>(all.data()), all.size(), d.data());
    return d;
}

int32_t writeStream(const std::string& path, int32_t alg, bool cbc,
                    const std::vector<uint32_t>& chunks, const std::string& pass) {
    int32_t fork = File_Open(path.c_str(), VX_FILE_WRITE_DATA);
    int32_t rc = FileIOWriteInit(fork, alg, pass.data(), uint32_t(pass.size()), cbc, 10000);
    std::string data = mixedBytes(64, 1);
    for (uint32_t n : chunks)
        if (rc == 0)
            rc = cbc ? FileIOWriteCBC(fork, data.data(), n) : FileIOWrite(fork, data.data(), n);
    FileIOKill();
    File_Close(fork);
    return rc;
}

} // namespace

TEST_F(FileIOTest, StreamSizesAndChunkReads) {
    ScratchDir dir;
    std::string p = dir / "s";
    struct Case {
        int32_t alg;
        bool cbc;
        size_t size;
    } cases[] = {{1, false, 40}, {1, true, 48}, {9, false, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.alg) + (c.cbc ? " cbc" : ""));
        ASSERT_EQ(0, writeStream(p, c.alg, c.cbc, {4, 13, 8}, "pw"));
        EXPECT_EQ(c.size, readFile(p).size());
    }
    // Block algorithm, no CBC: 4 then 13 restores both; one read of 24 does too, with the
    // second chunk at offset 8.
    ASSERT_EQ(0, writeStream(p, 1, false, {4, 13}, "pw"));
    std::string data = mixedBytes(64, 1);
    for (bool whole : {false, true}) {
        int32_t fork = File_Open(p.c_str(), VX_FILE_READ_DATA);
        ASSERT_EQ(0, FileIOReadInit(fork, 1, "pw", 2, 0, 10000));
        uint8_t a[24] = {0}, b[13] = {0};
        if (whole) {
            ASSERT_EQ(0, FileIORead(fork, a, 24));
            EXPECT_EQ(0, std::memcmp(a + 8, data.data(), 13));
        } else {
            ASSERT_EQ(0, FileIORead(fork, a, 4));
            ASSERT_EQ(0, FileIORead(fork, b, 13));
            EXPECT_EQ(0, std::memcmp(b, data.data(), 13));
        }
        EXPECT_EQ(0, std::memcmp(a, data.data(), 4));
        EXPECT_EQ(16, FileIORead(fork, a, 1)); // nothing left
        FileIOKill();
        File_Close(fork);
    }
    // A 0-byte chunk still occupies a block; a short stream fails with 16.
    ASSERT_EQ(0, writeStream(p, 1, false, {0}, "pw"));
    EXPECT_EQ(16u, readFile(p).size());
    writeFile(p, "1234");
    int32_t fork = File_Open(p.c_str(), VX_FILE_READ_DATA);
    EXPECT_EQ(16, FileIOReadInit(fork, 1, "pw", 2, 0, 10000));
    File_Close(fork);
}

TEST_F(FileIOTest, StreamKeyIsSha1OfPassphraseAndSalt) {
    ScratchDir dir;
    std::string p = dir / "s";
    ASSERT_EQ(0, writeStream(p, 1, false, {16}, "secret"));
    std::string bytes = readFile(p);
    ASSERT_EQ(24u, bytes.size());
    std::vector<uint8_t> key = sha1("secret", bytes.substr(0, 8));
    std::vector<uint8_t> block(bytes.begin() + 8, bytes.end());
    if (!blowfishEcb(key.data(), 20, block.data(), block.size(), false))
        GTEST_SKIP() << "OpenSSL legacy provider (Blowfish) not available";
    EXPECT_EQ(mixedBytes(64, 1).substr(0, 16), std::string(block.begin(), block.end()));
}

TEST_F(FileIOTest, CheckValueMatchesAnIndependentComputation) {
    uint8_t base[8] = {1, 2, 3, 4, 5, 6, 7, 8}, check[20];
    std::vector<uint8_t> expected(base, base + 8);
    const std::string pass = "open sesame";
    ASSERT_EQ(0, ArchiveGenerateBase(base, check, 1, pass.data(), uint32_t(pass.size()), 10000));
    std::vector<uint8_t> key = sha1(pass);
    for (int i = 0; i < VX_CHECK_BASE_ENCRYPTIONS; ++i)
        if (!blowfishEcb(key.data(), 20, expected.data(), 8, true))
            GTEST_SKIP() << "OpenSSL legacy provider (Blowfish) not available";
    EXPECT_EQ(expected, std::vector<uint8_t>(base, base + 8));
    EXPECT_EQ(sha1(std::string(expected.begin(), expected.end()), pass),
              std::vector<uint8_t>(check, check + 20));
    // Called again on the same (now encrypted) base, the check changes.
    uint8_t again[20];
    ASSERT_EQ(0, ArchiveGenerateBase(base, again, 1, pass.data(), uint32_t(pass.size()), 10000));
    EXPECT_NE(0, std::memcmp(check, again, 20));
}

TEST_F(FileIOTest, Uncompress) {
    std::string plain = mixedBytes(5000, 2);
    std::vector<uint8_t> packed(6000), out(5000);
    uint32_t n = uint32_t(packed.size());
    ASSERT_EQ(0, SDK_compress(packed.data(), &n, plain.data(), uint32_t(plain.size())));
    uint32_t small = 100, full = 5000;
    EXPECT_EQ(18, SDK_uncompress(out.data(), &small, packed.data(), n));
    EXPECT_EQ(16, SDK_uncompress(out.data(), &full, packed.data(), n / 2));
    full = 5000;
    packed[n / 2] ^= 0xFF;
    EXPECT_NE(0, SDK_uncompress(out.data(), &full, packed.data(), n));
}
