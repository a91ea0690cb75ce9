// Checks every block cipher must pass, whatever its published vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

// Random keys and blocks: encrypting apart and in place agree, the block changes, and
// decrypting in place restores it.
inline void expectRoundTripInPlaceAndApart(void (*init)(const uint8_t*, int32_t),
                                           void (*encrypt)(const uint8_t*, uint8_t*),
                                           void (*decrypt)(const uint8_t*, uint8_t*),
                                           int32_t keyLength, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int n = 0; n < 200; ++n) {
        uint8_t key[64], plain[8], apart[8], inPlace[8];
        for (auto& b : key)
            b = uint8_t(rng());
        for (auto& b : plain)
            b = uint8_t(rng());
        init(key, keyLength);
        std::memcpy(inPlace, plain, 8);
        encrypt(plain, apart);
        encrypt(inPlace, inPlace);
        ASSERT_EQ(0, std::memcmp(apart, inPlace, 8));
        ASSERT_NE(0, std::memcmp(apart, plain, 8));
        decrypt(inPlace, inPlace);
        ASSERT_EQ(0, std::memcmp(inPlace, plain, 8));
    }
}
