// SHA-1 over the engine's single process-wide context, locked while in use.
#include <cstring>

#include "engine_state.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

extern "C" {
uint32_t SHA1state[5];
uint32_t SHA1count[2]; // bit count: [0] low word, [1] high word
uint8_t SHA1buffer[64];
}

namespace {

inline uint32_t rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void transform(uint32_t st[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = vx::loadBE32(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    ScrambleMemory(w, sizeof w);
}

void lockContext(bool lock) {
    auto op = lock ? LockMem : UnlockMem;
    op(SHA1state, sizeof SHA1state);
    op(SHA1count, sizeof SHA1count);
    op(SHA1buffer, sizeof SHA1buffer);
}

} // namespace

extern "C" {

void SHA1Init(void) {
    lockContext(true);
    SHA1state[0] = 0x67452301;
    SHA1state[1] = 0xEFCDAB89;
    SHA1state[2] = 0x98BADCFE;
    SHA1state[3] = 0x10325476;
    SHA1state[4] = 0xC3D2E1F0;
    SHA1count[0] = SHA1count[1] = 0;
}

void SHA1Update(const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (p == nullptr || length == 0) return;
    uint32_t used = (SHA1count[0] >> 3) & 63;
    uint32_t bits = length << 3;
    SHA1count[0] += bits;
    if (SHA1count[0] < bits) ++SHA1count[1];
    SHA1count[1] += length >> 29;
    uint32_t i = 0;
    if (used + length >= 64) {
        i = 64 - used;
        std::memcpy(SHA1buffer + used, p, i);
        transform(SHA1state, SHA1buffer);
        for (; i + 63 < length; i += 64)
            transform(SHA1state, p + i);
        used = 0;
    }
    std::memcpy(SHA1buffer + used, p + i, length - i);
}

void SHA1Final(uint8_t digest[20]) {
    // Beside the context, like it: its page stays locked while the engine runs.
    static uint8_t lengthBlock[8];
    LockMem(lengthBlock, sizeof lengthBlock);
    vx::storeBE32(lengthBlock, SHA1count[1]);
    vx::storeBE32(lengthBlock + 4, SHA1count[0]);
    static const uint8_t kPad[64] = {0x80};
    uint32_t used = (SHA1count[0] >> 3) & 63;
    SHA1Update(kPad, used < 56 ? 56 - used : 120 - used);
    SHA1Update(lengthBlock, 8);
    if (digest != nullptr)
        for (int i = 0; i < 5; ++i)
            vx::storeBE32(digest + 4 * i, SHA1state[i]);
    ScrambleMemory(SHA1state, sizeof SHA1state);
    ScrambleMemory(SHA1count, sizeof SHA1count);
    ScrambleMemory(SHA1buffer, sizeof SHA1buffer);
    ScrambleMemory(lengthBlock, sizeof lengthBlock);
    lockContext(false);
    UnlockMem(lengthBlock, sizeof lengthBlock);
}
}
