// How pieces are judged and packed: repetition is seen, and the shortcut for holes never
// mistakes a piece for zeros nor misses real ones.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "archive/piece_codec.h"
#include "vornex/archive.h"

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

TEST(PieceCodec, ARandomBlockRepeatedIsCompressed) {
    // A sample that sees only one copy of the block would call the piece random.
    for (const size_t block : {size_t(4096), size_t(16384), size_t(30000)}) {
        const std::vector<uint8_t> unit = randomBytes(block, uint32_t(block));
        std::vector<uint8_t> piece;
        while (piece.size() < VX_ARCHIVE_PIECE_MAX)
            piece.insert(piece.end(), unit.begin(), unit.end());
        piece.resize(VX_ARCHIVE_PIECE_MAX);
        std::vector<uint8_t> packed(vx::packRoom(uint32_t(piece.size())));
        const int64_t size = vx::packPiece(piece.data(), uint32_t(piece.size()), packed.data());
        EXPECT_GT(size, 0) << "block of " << block;
        EXPECT_LT(size, int64_t(piece.size() / 10)) << "block of " << block;
    }
}

TEST(PieceCodec, RandomDataIsStoredPlain) {
    const std::vector<uint8_t> piece = randomBytes(VX_ARCHIVE_PIECE_MAX, 3);
    std::vector<uint8_t> packed(vx::packRoom(uint32_t(piece.size())));
    EXPECT_EQ(vx::packPiece(piece.data(), uint32_t(piece.size()), packed.data()), 0);
}

TEST(PieceCodec, EveryPackedRunOfZerosPassesTheQuickTest) {
    for (const uint32_t n : {1u, 17u, 100u, 1000u, 4096u, 65536u, 262144u, 999999u,
                             uint32_t(VX_ARCHIVE_PIECE_MAX)}) {
        const uint8_t* zeros = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(vx::packedZeros(n, &zeros, &length)) << n;
        if (length > 0) {
            EXPECT_TRUE(vx::mayBePackedZeros(n, length)) << n << " -> " << length;
        }
    }
}

TEST(PieceCodec, TextIsNeverTakenForZeros) {
    std::string text;
    for (int i = 0; text.size() < 20000; ++i) text += "line " + std::to_string(i * 7919) + "\n";
    std::vector<uint8_t> packed(vx::packRoom(uint32_t(text.size())));
    const int64_t size = vx::packPiece(reinterpret_cast<const uint8_t*>(text.data()),
                                       uint32_t(text.size()), packed.data());
    ASSERT_GT(size, 0);
    EXPECT_FALSE(vx::mayBePackedZeros(uint32_t(text.size()), uint32_t(size)));
}

TEST(PieceCodec, ManyLengthsOfZerosStayCorrect) {
    // Past the lengths it keeps, the cache answers "not known" rather than growing; what it
    // answered before stays valid.
    const uint8_t* first = nullptr;
    uint32_t firstLength = 0;
    ASSERT_TRUE(vx::packedZeros(5000, &first, &firstLength));
    const std::vector<uint8_t> kept(first, first + firstLength);
    for (uint32_t n = 10000; n < 10000 + 500; ++n) {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (vx::packedZeros(n, &bytes, &length) && length > 0) {
            std::vector<uint8_t> out(n);
            ASSERT_EQ(vx::unpackPiece(bytes, length, out.data(), n), 0) << n;
            EXPECT_EQ(out, std::vector<uint8_t>(n, 0)) << n;
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(first, first + firstLength), kept);
}

} // namespace
