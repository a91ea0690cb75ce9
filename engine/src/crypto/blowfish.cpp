// Blowfish: 16 rounds over two big-endian 32-bit halves, keys of 1 to 72 bytes.
#include "crypto/blowfish.h"

#include <cstring>

#include "crypto/block_io.h"
#include "engine_state.h"
#include "vornex/wipe.h"

extern "C" {
alignas(64) uint32_t Blowfish_S[4][256];
alignas(64) uint32_t Blowfish_P[18];
uint32_t Blowfish_Xl;
uint32_t Blowfish_Xr;
}

namespace {

inline uint32_t F(uint32_t x) {
    return ((Blowfish_S[0][x >> 24] + Blowfish_S[1][(x >> 16) & 0xff]) ^
            Blowfish_S[2][(x >> 8) & 0xff]) +
           Blowfish_S[3][x & 0xff];
}

// One encryption of the halves (l, r) in place: the Feistel rounds are written out without
// swaps, so l and r trade roles every round and the final undo-swap becomes the output order.
inline void encryptHalves(uint32_t& left, uint32_t& right) {
    const uint32_t* p = Blowfish_P;
    uint32_t l = left ^ p[0];
    uint32_t r = right;
    r ^= F(l) ^ p[1];
    l ^= F(r) ^ p[2];
    r ^= F(l) ^ p[3];
    l ^= F(r) ^ p[4];
    r ^= F(l) ^ p[5];
    l ^= F(r) ^ p[6];
    r ^= F(l) ^ p[7];
    l ^= F(r) ^ p[8];
    r ^= F(l) ^ p[9];
    l ^= F(r) ^ p[10];
    r ^= F(l) ^ p[11];
    l ^= F(r) ^ p[12];
    r ^= F(l) ^ p[13];
    l ^= F(r) ^ p[14];
    r ^= F(l) ^ p[15];
    l ^= F(r) ^ p[16];
    left = r ^ p[17];
    right = l;
}

inline void decryptHalves(uint32_t& left, uint32_t& right) {
    const uint32_t* p = Blowfish_P;
    uint32_t l = left ^ p[17];
    uint32_t r = right;
    r ^= F(l) ^ p[16];
    l ^= F(r) ^ p[15];
    r ^= F(l) ^ p[14];
    l ^= F(r) ^ p[13];
    r ^= F(l) ^ p[12];
    l ^= F(r) ^ p[11];
    r ^= F(l) ^ p[10];
    l ^= F(r) ^ p[9];
    r ^= F(l) ^ p[8];
    l ^= F(r) ^ p[7];
    r ^= F(l) ^ p[6];
    l ^= F(r) ^ p[5];
    r ^= F(l) ^ p[4];
    l ^= F(r) ^ p[3];
    r ^= F(l) ^ p[2];
    l ^= F(r) ^ p[1];
    left = r ^ p[0];
    right = l;
}

// The key schedule over any pair of tables, so a helper can prepare one in memory of its own.
inline uint32_t tableF(const uint32_t (*s)[256], uint32_t x) {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
}

// The key schedules of N keys at once. Each is one long chain of dependent encryptions (521 of
// them); N chains interleaved overlap their table look-ups, as blocks in bulk do.
template <int N>
void expandKeys(const uint8_t* const* key, const int32_t* length, uint32_t* const* p,
                uint32_t (*const* s)[256], uint32_t* xl, uint32_t* xr) {
    for (int b = 0; b < N; ++b) {
        std::memcpy(p[b], BlowfishTemp_P, sizeof Blowfish_P);
        std::memcpy(s[b], BlowfishTemp_S, sizeof Blowfish_S);
        // Empty material never reaches here through AlgorithmInit; if it does, the key XOR is
        // skipped rather than dividing by a zero length.
        if (key[b] != nullptr && length[b] > 0) {
            int32_t j = 0;
            for (int i = 0; i < 18; ++i) {
                uint32_t data = 0;
                for (int k = 0; k < 4; ++k) {
                    data = (data << 8) | key[b][j];
                    if (++j == length[b]) j = 0;
                }
                p[b][i] ^= data;
            }
        }
        xl[b] = 0;
        xr[b] = 0;
    }
    const auto encryptAll = [&] {
        uint32_t l[N], r[N];
        for (int b = 0; b < N; ++b) {
            l[b] = xl[b] ^ p[b][0];
            r[b] = xr[b];
        }
        for (int i = 1; i <= 15; i += 2) {
            for (int b = 0; b < N; ++b)
                r[b] ^= tableF(s[b], l[b]) ^ p[b][i];
            for (int b = 0; b < N; ++b)
                l[b] ^= tableF(s[b], r[b]) ^ p[b][i + 1];
        }
        for (int b = 0; b < N; ++b) {
            xl[b] = r[b] ^ p[b][17];
            xr[b] = l[b];
        }
    };
    for (int i = 0; i < 18; i += 2) {
        encryptAll();
        for (int b = 0; b < N; ++b) {
            p[b][i] = xl[b];
            p[b][i + 1] = xr[b];
        }
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; i += 2) {
            encryptAll();
            for (int b = 0; b < N; ++b) {
                s[b][box][i] = xl[b];
                s[b][box][i + 1] = xr[b];
            }
        }
    }
}

void expandKey(const uint8_t* key, int32_t length, uint32_t* p, uint32_t (*s)[256], uint32_t& xl,
               uint32_t& xr) {
    expandKeys<1>(&key, &length, &p, &s, &xl, &xr);
}

// N independent blocks at a time: their table look-ups overlap, which one chain of rounds
// cannot do. Eight measured fastest (twice one at a time); sixteen run out of registers.
template <int N, bool Encrypt> inline void someBlocks(const uint8_t* in, uint8_t* out) {
    const uint32_t* p = Blowfish_P;
    uint32_t l[N], r[N];
    const uint32_t first = p[Encrypt ? 0 : 17];
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) {
        vx::loadBlock(in + 8 * b, l[b], r[b]);
        l[b] ^= first;
    }
#pragma GCC unroll 8
    for (int i = 1; i <= 15; i += 2) {
        const uint32_t k1 = p[Encrypt ? i : 17 - i], k2 = p[Encrypt ? i + 1 : 16 - i];
#pragma GCC unroll 8
        for (int b = 0; b < N; ++b)
            r[b] ^= F(l[b]) ^ k1;
#pragma GCC unroll 8
        for (int b = 0; b < N; ++b)
            l[b] ^= F(r[b]) ^ k2;
    }
    const uint32_t last = p[Encrypt ? 17 : 0];
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b)
        vx::storeBlock(out + 8 * b, r[b] ^ last, l[b]);
}

template <bool Encrypt> void manyBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    size_t k = 0;
    for (; k + 8 <= blocks; k += 8)
        someBlocks<8, Encrypt>(in + 8 * k, out + 8 * k);
    for (; k + 4 <= blocks; k += 4)
        someBlocks<4, Encrypt>(in + 8 * k, out + 8 * k);
    for (; k + 2 <= blocks; k += 2)
        someBlocks<2, Encrypt>(in + 8 * k, out + 8 * k);
    if (k < blocks) (Encrypt ? Blowfish_Encrypt : Blowfish_Decrypt)(in + 8 * k, out + 8 * k);
}

} // namespace

namespace vx {

void blowfishEncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    manyBlocks<true>(in, out, blocks);
}

void blowfishDecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    manyBlocks<false>(in, out, blocks);
}

// One dependent chain: the halves stay in registers, where a block's trip through memory
// between two encryptions would lengthen every link.
void blowfishEncryptChain(const uint8_t* in, uint8_t* out, size_t blocks, uint8_t chain[8]) {
    uint32_t l, r;
    vx::loadBlock(chain, l, r);
    for (size_t k = 0; k < blocks; ++k) {
        uint32_t a, b;
        vx::loadBlock(in + 8 * k, a, b);
        l ^= a;
        r ^= b;
        encryptHalves(l, r);
        vx::storeBlock(out + 8 * k, l, r);
    }
    vx::storeBlock(chain, l, r);
}

void blowfishSchedules(const uint8_t* const* keys, const int32_t* lengths,
                       BlowfishTables* const* out, int n) {
    constexpr int kMost = 4; // measured: 2.3 times one by one (two at a time: 1.3)
    uint32_t xl[kMost], xr[kMost];
    uint32_t* p[kMost];
    uint32_t(*s[kMost])[256];
    for (int done = 0; done < n;) {
        const int now = n - done >= 4 ? 4 : n - done >= 2 ? 2 : 1;
        for (int b = 0; b < now; ++b) {
            p[b] = out[done + b]->P;
            s[b] = out[done + b]->S;
        }
        if (now == 4)
            expandKeys<4>(keys + done, lengths + done, p, s, xl, xr);
        else if (now == 2)
            expandKeys<2>(keys + done, lengths + done, p, s, xl, xr);
        else
            expandKeys<1>(keys + done, lengths + done, p, s, xl, xr);
        done += now;
    }
    // Not ScrambleMemory: its passes draw from the generator, which is the caller's thread's.
    explicit_bzero(xl, sizeof xl);
    explicit_bzero(xr, sizeof xr);
}

void blowfishInstall(const BlowfishTables& tables) {
    LockMem(Blowfish_P, sizeof Blowfish_P);
    LockMem(Blowfish_S, sizeof Blowfish_S);
    std::memcpy(Blowfish_P, tables.P, sizeof Blowfish_P);
    std::memcpy(Blowfish_S, tables.S, sizeof Blowfish_S);
}

} // namespace vx

extern "C" {

void Blowfish_Init(const uint8_t* key, int32_t length) {
    LockMem(Blowfish_P, sizeof Blowfish_P);
    LockMem(Blowfish_S, sizeof Blowfish_S);
    expandKey(key, length, Blowfish_P, Blowfish_S, Blowfish_Xl, Blowfish_Xr);
    // The running block ends as the last two S-box words: key-dependent, and not locked.
    ScrambleMemory(&Blowfish_Xl, sizeof Blowfish_Xl);
    ScrambleMemory(&Blowfish_Xr, sizeof Blowfish_Xr);
}

void Blowfish_Encrypt(const uint8_t* in, uint8_t* out) {
    uint32_t l, r;
    vx::loadBlock(in, l, r);
    encryptHalves(l, r);
    vx::storeBlock(out, l, r);
}

void Blowfish_Decrypt(const uint8_t* in, uint8_t* out) {
    uint32_t l, r;
    vx::loadBlock(in, l, r);
    decryptHalves(l, r);
    vx::storeBlock(out, l, r);
}

void Blowfish_Kill(void) {
    ScrambleMemory(Blowfish_S, sizeof Blowfish_S);
    ScrambleMemory(Blowfish_P, sizeof Blowfish_P);
    UnlockMem(Blowfish_S, sizeof Blowfish_S);
    UnlockMem(Blowfish_P, sizeof Blowfish_P);
}

} // extern "C"
