// SHA-1 against the published examples and OpenSSL.
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engine_state.h"
#include "hex.h"

namespace {

using testhex::toHex;

std::string sha1Pieces(const std::vector<std::string>& pieces) {
    uint8_t d[20];
    SHA1Init();
    for (const auto& p : pieces)
        SHA1Update(p.data(), uint32_t(p.size()));
    SHA1Final(d);
    return toHex(d, 20);
}

TEST(Sha1, PublishedExamples) {
    EXPECT_EQ(sha1Pieces({"abc"}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Pieces({"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha1Pieces({""}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    std::string chunk(1000, 'a');
    std::vector<std::string> million(1000, chunk);
    EXPECT_EQ(sha1Pieces(million), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, AgreesWithOpenSslForAnySplit) {
    std::mt19937 rng(1);
    for (int round = 0; round < 200; ++round) {
        std::string data(rng() % 300, '\0');
        for (auto& c : data)
            c = char(rng());
        uint8_t expected[20];
        ::SHA1(reinterpret_cast<const uint8_t*>(data.data()), data.size(), expected);
        size_t cut = data.empty() ? 0 : rng() % data.size();
        EXPECT_EQ(sha1Pieces({data.substr(0, cut), data.substr(cut)}), toHex(expected, 20));
    }
}

TEST(Sha1, FinalScrubsTheContext) {
    uint8_t d[20];
    SHA1Init();
    SHA1Update("secret", 6);
    SHA1Final(d);
    // Ten memory passes end on 0xFF.
    for (uint32_t w : SHA1state)
        EXPECT_EQ(w, 0xFFFFFFFFu);
    for (uint8_t b : SHA1buffer)
        EXPECT_EQ(b, 0xFF);
}

} // namespace
