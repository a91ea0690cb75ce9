// CAST-128 (RFC 2144): keys of up to 16 bytes, 12 rounds for keys of 80 bits or less, else 16.
#include "crypto/cast128.h"

#include "crypto/block_io.h"
#include "engine_state.h"
#include "vornex/wipe.h"

extern "C" {
alignas(64) uint32_t CAST_xkey[32];
int32_t CAST_rounds = 16;
}

namespace {

inline uint32_t rol(uint32_t x, uint32_t n) {
    n &= 31;
    return (x << n) | (x >> ((32 - n) & 31));
}

inline uint32_t b0(uint32_t x) {
    return x >> 24;
}
inline uint32_t b1(uint32_t x) {
    return (x >> 16) & 0xff;
}
inline uint32_t b2(uint32_t x) {
    return (x >> 8) & 0xff;
}
inline uint32_t b3(uint32_t x) {
    return x & 0xff;
}

// The three round-function types; t is the caller's working variable so that it can be scrubbed.
inline uint32_t f1(uint32_t& t, uint32_t d, int i) {
    t = rol(CAST_xkey[i] + d, CAST_xkey[i + 16]);
    return ((cast_sbox1[b0(t)] ^ cast_sbox2[b1(t)]) - cast_sbox3[b2(t)]) + cast_sbox4[b3(t)];
}
inline uint32_t f2(uint32_t& t, uint32_t d, int i) {
    t = rol(CAST_xkey[i] ^ d, CAST_xkey[i + 16]);
    return ((cast_sbox1[b0(t)] - cast_sbox2[b1(t)]) + cast_sbox3[b2(t)]) ^ cast_sbox4[b3(t)];
}
inline uint32_t f3(uint32_t& t, uint32_t d, int i) {
    t = rol(CAST_xkey[i] - d, CAST_xkey[i + 16]);
    return ((cast_sbox1[b0(t)] + cast_sbox2[b1(t)]) ^ cast_sbox3[b2(t)]) - cast_sbox4[b3(t)];
}

// Byte n (0 = most significant of word 0) of a 16-byte area held as four big-endian words.
inline uint32_t byteOf(const uint32_t* w, int n) {
    return (w[n >> 2] >> (24 - 8 * (n & 3))) & 0xff;
}

// Sixteen subkeys from the key words x, with z as the second working area and t as the staging
// area for four subkeys at a time; x, z and t are left as the next half of the schedule needs.
void castKeyHalf(uint32_t* x, uint32_t* z, uint32_t* t, uint32_t* keys) {
    auto X = [&](int n) { return byteOf(x, n); };
    auto Z = [&](int n) { return byteOf(z, n); };
    const uint32_t* s5 = cast_sbox5;
    const uint32_t* s6 = cast_sbox6;
    const uint32_t* s7 = cast_sbox7;
    const uint32_t* s8 = cast_sbox8;

    z[0] = x[0] ^ s5[X(0xD)] ^ s6[X(0xF)] ^ s7[X(0xC)] ^ s8[X(0xE)] ^ s7[X(0x8)];
    z[1] = x[2] ^ s5[Z(0x0)] ^ s6[Z(0x2)] ^ s7[Z(0x1)] ^ s8[Z(0x3)] ^ s8[X(0xA)];
    z[2] = x[3] ^ s5[Z(0x7)] ^ s6[Z(0x6)] ^ s7[Z(0x5)] ^ s8[Z(0x4)] ^ s5[X(0x9)];
    z[3] = x[1] ^ s5[Z(0xA)] ^ s6[Z(0x9)] ^ s7[Z(0xB)] ^ s8[Z(0x8)] ^ s6[X(0xB)];
    t[0] = s5[Z(0x8)] ^ s6[Z(0x9)] ^ s7[Z(0x7)] ^ s8[Z(0x6)] ^ s5[Z(0x2)];
    t[1] = s5[Z(0xA)] ^ s6[Z(0xB)] ^ s7[Z(0x5)] ^ s8[Z(0x4)] ^ s6[Z(0x6)];
    t[2] = s5[Z(0xC)] ^ s6[Z(0xD)] ^ s7[Z(0x3)] ^ s8[Z(0x2)] ^ s7[Z(0x9)];
    t[3] = s5[Z(0xE)] ^ s6[Z(0xF)] ^ s7[Z(0x1)] ^ s8[Z(0x0)] ^ s8[Z(0xC)];
    for (int i = 0; i < 4; ++i)
        keys[i] = t[i];

    x[0] = z[2] ^ s5[Z(0x5)] ^ s6[Z(0x7)] ^ s7[Z(0x4)] ^ s8[Z(0x6)] ^ s7[Z(0x0)];
    x[1] = z[0] ^ s5[X(0x0)] ^ s6[X(0x2)] ^ s7[X(0x1)] ^ s8[X(0x3)] ^ s8[Z(0x2)];
    x[2] = z[1] ^ s5[X(0x7)] ^ s6[X(0x6)] ^ s7[X(0x5)] ^ s8[X(0x4)] ^ s5[Z(0x1)];
    x[3] = z[3] ^ s5[X(0xA)] ^ s6[X(0x9)] ^ s7[X(0xB)] ^ s8[X(0x8)] ^ s6[Z(0x3)];
    t[0] = s5[X(0x3)] ^ s6[X(0x2)] ^ s7[X(0xC)] ^ s8[X(0xD)] ^ s5[X(0x8)];
    t[1] = s5[X(0x1)] ^ s6[X(0x0)] ^ s7[X(0xE)] ^ s8[X(0xF)] ^ s6[X(0xD)];
    t[2] = s5[X(0x7)] ^ s6[X(0x6)] ^ s7[X(0x8)] ^ s8[X(0x9)] ^ s7[X(0x3)];
    t[3] = s5[X(0x5)] ^ s6[X(0x4)] ^ s7[X(0xA)] ^ s8[X(0xB)] ^ s8[X(0x7)];
    for (int i = 0; i < 4; ++i)
        keys[4 + i] = t[i];

    z[0] = x[0] ^ s5[X(0xD)] ^ s6[X(0xF)] ^ s7[X(0xC)] ^ s8[X(0xE)] ^ s7[X(0x8)];
    z[1] = x[2] ^ s5[Z(0x0)] ^ s6[Z(0x2)] ^ s7[Z(0x1)] ^ s8[Z(0x3)] ^ s8[X(0xA)];
    z[2] = x[3] ^ s5[Z(0x7)] ^ s6[Z(0x6)] ^ s7[Z(0x5)] ^ s8[Z(0x4)] ^ s5[X(0x9)];
    z[3] = x[1] ^ s5[Z(0xA)] ^ s6[Z(0x9)] ^ s7[Z(0xB)] ^ s8[Z(0x8)] ^ s6[X(0xB)];
    t[0] = s5[Z(0x3)] ^ s6[Z(0x2)] ^ s7[Z(0xC)] ^ s8[Z(0xD)] ^ s5[Z(0x9)];
    t[1] = s5[Z(0x1)] ^ s6[Z(0x0)] ^ s7[Z(0xE)] ^ s8[Z(0xF)] ^ s6[Z(0xC)];
    t[2] = s5[Z(0x7)] ^ s6[Z(0x6)] ^ s7[Z(0x8)] ^ s8[Z(0x9)] ^ s7[Z(0x2)];
    t[3] = s5[Z(0x5)] ^ s6[Z(0x4)] ^ s7[Z(0xA)] ^ s8[Z(0xB)] ^ s8[Z(0x6)];
    for (int i = 0; i < 4; ++i)
        keys[8 + i] = t[i];

    x[0] = z[2] ^ s5[Z(0x5)] ^ s6[Z(0x7)] ^ s7[Z(0x4)] ^ s8[Z(0x6)] ^ s7[Z(0x0)];
    x[1] = z[0] ^ s5[X(0x0)] ^ s6[X(0x2)] ^ s7[X(0x1)] ^ s8[X(0x3)] ^ s8[Z(0x2)];
    x[2] = z[1] ^ s5[X(0x7)] ^ s6[X(0x6)] ^ s7[X(0x5)] ^ s8[X(0x4)] ^ s5[Z(0x1)];
    x[3] = z[3] ^ s5[X(0xA)] ^ s6[X(0x9)] ^ s7[X(0xB)] ^ s8[X(0x8)] ^ s6[Z(0x3)];
    t[0] = s5[X(0x8)] ^ s6[X(0x9)] ^ s7[X(0x7)] ^ s8[X(0x6)] ^ s5[X(0x3)];
    t[1] = s5[X(0xA)] ^ s6[X(0xB)] ^ s7[X(0x5)] ^ s8[X(0x4)] ^ s6[X(0x7)];
    t[2] = s5[X(0xC)] ^ s6[X(0xD)] ^ s7[X(0x3)] ^ s8[X(0x2)] ^ s7[X(0x8)];
    t[3] = s5[X(0xE)] ^ s6[X(0xF)] ^ s7[X(0x1)] ^ s8[X(0x0)] ^ s8[X(0xD)];
    for (int i = 0; i < 4; ++i)
        keys[12 + i] = t[i];
}

// Scrubs the three per-block working variables so no block-dependent value stays behind.
inline void scrubWorking(uint32_t& l, uint32_t& r, uint32_t& t) {
    ScrambleMemory(&l, sizeof l);
    ScrambleMemory(&r, sizeof r);
    ScrambleMemory(&t, sizeof t);
}

} // namespace

extern "C" {

void CAST_Init(const uint8_t* key, int32_t length) {
    const int32_t used = length < 0 ? 0 : (length > 16 ? 16 : length);
    uint32_t x[4] = {0, 0, 0, 0};
    uint32_t z[4];
    uint32_t t[4];
    LockMem(x, sizeof x);
    LockMem(z, sizeof z);
    LockMem(t, sizeof t);
    LockMem(CAST_xkey, sizeof CAST_xkey);

    // Missing key bytes count as zeros.
    for (int32_t n = 0; n < used; ++n)
        x[n >> 2] |= uint32_t(key[n]) << (24 - 8 * (n & 3));
    CAST_rounds = length <= 10 ? 12 : 16;

    castKeyHalf(x, z, t, CAST_xkey);
    castKeyHalf(x, z, t, CAST_xkey + 16);

    ScrambleMemory(x, sizeof x);
    ScrambleMemory(z, sizeof z);
    ScrambleMemory(t, sizeof t);
    UnlockMem(x, sizeof x);
    UnlockMem(z, sizeof z);
    UnlockMem(t, sizeof t);
}

void CAST_Encrypt(const uint8_t* in, uint8_t* out) {
    uint32_t l, r;
    vx::loadBlock(in, l, r);
    uint32_t t = 0;
    l ^= f1(t, r, 0);
    r ^= f2(t, l, 1);
    l ^= f3(t, r, 2);
    r ^= f1(t, l, 3);
    l ^= f2(t, r, 4);
    r ^= f3(t, l, 5);
    l ^= f1(t, r, 6);
    r ^= f2(t, l, 7);
    l ^= f3(t, r, 8);
    r ^= f1(t, l, 9);
    l ^= f2(t, r, 10);
    r ^= f3(t, l, 11);
    if (CAST_rounds > 12) {
        l ^= f1(t, r, 12);
        r ^= f2(t, l, 13);
        l ^= f3(t, r, 14);
        r ^= f1(t, l, 15);
    }
    vx::storeBlock(out, r, l);
    scrubWorking(l, r, t);
}

void CAST_Decrypt(const uint8_t* in, uint8_t* out) {
    uint32_t l, r;
    vx::loadBlock(in, l, r);
    uint32_t t = 0;
    if (CAST_rounds > 12) {
        l ^= f1(t, r, 15);
        r ^= f3(t, l, 14);
        l ^= f2(t, r, 13);
        r ^= f1(t, l, 12);
    }
    l ^= f3(t, r, 11);
    r ^= f2(t, l, 10);
    l ^= f1(t, r, 9);
    r ^= f3(t, l, 8);
    l ^= f2(t, r, 7);
    r ^= f1(t, l, 6);
    l ^= f3(t, r, 5);
    r ^= f2(t, l, 4);
    l ^= f1(t, r, 3);
    r ^= f3(t, l, 2);
    l ^= f2(t, r, 1);
    r ^= f1(t, l, 0);
    vx::storeBlock(out, r, l);
    scrubWorking(l, r, t);
}

void CAST_Kill(void) {
    ScrambleMemory(CAST_xkey, sizeof CAST_xkey);
    UnlockMem(CAST_xkey, sizeof CAST_xkey);
}

} // extern "C"
