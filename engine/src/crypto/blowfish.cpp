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

// Two independent blocks at a time: their table look-ups overlap, which one chain of
// rounds cannot do.
template <bool Encrypt> inline void twoBlocks(const uint8_t* in, uint8_t* out) {
    const uint32_t* p = Blowfish_P;
    uint32_t l0, r0, l1, r1;
    vx::loadBlock(in, l0, r0);
    vx::loadBlock(in + 8, l1, r1);
    const uint32_t first = p[Encrypt ? 0 : 17];
    l0 ^= first;
    l1 ^= first;
#pragma GCC unroll 8
    for (int i = 1; i <= 15; i += 2) {
        const uint32_t k1 = p[Encrypt ? i : 17 - i], k2 = p[Encrypt ? i + 1 : 16 - i];
        r0 ^= F(l0) ^ k1;
        r1 ^= F(l1) ^ k1;
        l0 ^= F(r0) ^ k2;
        l1 ^= F(r1) ^ k2;
    }
    const uint32_t last = p[Encrypt ? 17 : 0];
    vx::storeBlock(out, r0 ^ last, l0);
    vx::storeBlock(out + 8, r1 ^ last, l1);
}

template <bool Encrypt> void manyBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    size_t k = 0;
    for (; k + 2 <= blocks; k += 2)
        twoBlocks<Encrypt>(in + 8 * k, out + 8 * k);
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

} // namespace vx

extern "C" {

void Blowfish_Init(const uint8_t* key, int32_t length) {
    std::memcpy(Blowfish_P, BlowfishTemp_P, sizeof Blowfish_P);
    std::memcpy(Blowfish_S, BlowfishTemp_S, sizeof Blowfish_S);
    LockMem(Blowfish_P, sizeof Blowfish_P);
    LockMem(Blowfish_S, sizeof Blowfish_S);

    // Empty material never reaches here through AlgorithmInit; if it does, the key XOR is
    // skipped rather than dividing by a zero length.
    if (key != nullptr && length > 0) {
        int32_t j = 0;
        for (uint32_t& word : Blowfish_P) {
            uint32_t data = 0;
            for (int k = 0; k < 4; ++k) {
                data = (data << 8) | key[j];
                if (++j == length) j = 0;
            }
            word ^= data;
        }
    }

    Blowfish_Xl = 0;
    Blowfish_Xr = 0;
    for (int i = 0; i < 18; i += 2) {
        encryptHalves(Blowfish_Xl, Blowfish_Xr);
        Blowfish_P[i] = Blowfish_Xl;
        Blowfish_P[i + 1] = Blowfish_Xr;
    }
    for (auto& box : Blowfish_S) {
        for (int i = 0; i < 256; i += 2) {
            encryptHalves(Blowfish_Xl, Blowfish_Xr);
            box[i] = Blowfish_Xl;
            box[i + 1] = Blowfish_Xr;
        }
    }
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
