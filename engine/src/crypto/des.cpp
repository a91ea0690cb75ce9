// DES (FIPS 46): 56-bit key in 8 bytes, big-endian block, 16 rounds over S-box/P tables that are
// combined so that each round costs eight table look-ups.
#include "crypto/des.h"

#include <cstring>

#include "crypto/block_io.h"
#include "engine_state.h"
#include "vornex/wipe.h"

extern "C" {

alignas(64) uint32_t DES_EncKey[32];
alignas(64) uint32_t DES_DecKey[32];

// PC-1 and PC-2, zero-based bit numbers of the key and of the rotated halves.
const uint8_t DES_pc1[56] = {56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17,
                             9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43, 35,
                             62, 54, 46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21,
                             13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3};
const uint8_t DES_pc2[48] = {13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,
                             25, 7,  15, 6,  26, 19, 12, 1,  40, 51, 30, 36, 46, 54, 29, 39,
                             50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31};
// Left rotation of both halves before round i, counted from the start.
const uint8_t DES_totrot[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
const uint8_t DES_bytebit[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const uint32_t DES_bigbyte[24] = {0x800000, 0x400000, 0x200000, 0x100000, 0x080000, 0x040000,
                                  0x020000, 0x010000, 0x008000, 0x004000, 0x002000, 0x001000,
                                  0x000800, 0x000400, 0x000200, 0x000100, 0x000080, 0x000040,
                                  0x000020, 0x000010, 0x000008, 0x000004, 0x000002, 0x000001};

// S-box k followed by the P permutation, rotated left by one bit as the halves are held during
// the rounds; indexed by the six expanded bits that feed S-box k.
const uint32_t DES_SP1[64] = {
    0x01010400, 0x00000000, 0x00010000, 0x01010404, 0x01010004, 0x00010404, 0x00000004, 0x00010000,
    0x00000400, 0x01010400, 0x01010404, 0x00000400, 0x01000404, 0x01010004, 0x01000000, 0x00000004,
    0x00000404, 0x01000400, 0x01000400, 0x00010400, 0x00010400, 0x01010000, 0x01010000, 0x01000404,
    0x00010004, 0x01000004, 0x01000004, 0x00010004, 0x00000000, 0x00000404, 0x00010404, 0x01000000,
    0x00010000, 0x01010404, 0x00000004, 0x01010000, 0x01010400, 0x01000000, 0x01000000, 0x00000400,
    0x01010004, 0x00010000, 0x00010400, 0x01000004, 0x00000400, 0x00000004, 0x01000404, 0x00010404,
    0x01010404, 0x00010004, 0x01010000, 0x01000404, 0x01000004, 0x00000404, 0x00010404, 0x01010400,
    0x00000404, 0x01000400, 0x01000400, 0x00000000, 0x00010004, 0x00010400, 0x00000000, 0x01010004,
};

const uint32_t DES_SP2[64] = {
    0x80108020, 0x80008000, 0x00008000, 0x00108020, 0x00100000, 0x00000020, 0x80100020, 0x80008020,
    0x80000020, 0x80108020, 0x80108000, 0x80000000, 0x80008000, 0x00100000, 0x00000020, 0x80100020,
    0x00108000, 0x00100020, 0x80008020, 0x00000000, 0x80000000, 0x00008000, 0x00108020, 0x80100000,
    0x00100020, 0x80000020, 0x00000000, 0x00108000, 0x00008020, 0x80108000, 0x80100000, 0x00008020,
    0x00000000, 0x00108020, 0x80100020, 0x00100000, 0x80008020, 0x80100000, 0x80108000, 0x00008000,
    0x80100000, 0x80008000, 0x00000020, 0x80108020, 0x00108020, 0x00000020, 0x00008000, 0x80000000,
    0x00008020, 0x80108000, 0x00100000, 0x80000020, 0x00100020, 0x80008020, 0x80000020, 0x00100020,
    0x00108000, 0x00000000, 0x80008000, 0x00008020, 0x80000000, 0x80100020, 0x80108020, 0x00108000,
};

const uint32_t DES_SP3[64] = {
    0x00000208, 0x08020200, 0x00000000, 0x08020008, 0x08000200, 0x00000000, 0x00020208, 0x08000200,
    0x00020008, 0x08000008, 0x08000008, 0x00020000, 0x08020208, 0x00020008, 0x08020000, 0x00000208,
    0x08000000, 0x00000008, 0x08020200, 0x00000200, 0x00020200, 0x08020000, 0x08020008, 0x00020208,
    0x08000208, 0x00020200, 0x00020000, 0x08000208, 0x00000008, 0x08020208, 0x00000200, 0x08000000,
    0x08020200, 0x08000000, 0x00020008, 0x00000208, 0x00020000, 0x08020200, 0x08000200, 0x00000000,
    0x00000200, 0x00020008, 0x08020208, 0x08000200, 0x08000008, 0x00000200, 0x00000000, 0x08020008,
    0x08000208, 0x00020000, 0x08000000, 0x08020208, 0x00000008, 0x00020208, 0x00020200, 0x08000008,
    0x08020000, 0x08000208, 0x00000208, 0x08020000, 0x00020208, 0x00000008, 0x08020008, 0x00020200,
};

const uint32_t DES_SP4[64] = {
    0x00802001, 0x00002081, 0x00002081, 0x00000080, 0x00802080, 0x00800081, 0x00800001, 0x00002001,
    0x00000000, 0x00802000, 0x00802000, 0x00802081, 0x00000081, 0x00000000, 0x00800080, 0x00800001,
    0x00000001, 0x00002000, 0x00800000, 0x00802001, 0x00000080, 0x00800000, 0x00002001, 0x00002080,
    0x00800081, 0x00000001, 0x00002080, 0x00800080, 0x00002000, 0x00802080, 0x00802081, 0x00000081,
    0x00800080, 0x00800001, 0x00802000, 0x00802081, 0x00000081, 0x00000000, 0x00000000, 0x00802000,
    0x00002080, 0x00800080, 0x00800081, 0x00000001, 0x00802001, 0x00002081, 0x00002081, 0x00000080,
    0x00802081, 0x00000081, 0x00000001, 0x00002000, 0x00800001, 0x00002001, 0x00802080, 0x00800081,
    0x00002001, 0x00002080, 0x00800000, 0x00802001, 0x00000080, 0x00800000, 0x00002000, 0x00802080,
};

const uint32_t DES_SP5[64] = {
    0x00000100, 0x02080100, 0x02080000, 0x42000100, 0x00080000, 0x00000100, 0x40000000, 0x02080000,
    0x40080100, 0x00080000, 0x02000100, 0x40080100, 0x42000100, 0x42080000, 0x00080100, 0x40000000,
    0x02000000, 0x40080000, 0x40080000, 0x00000000, 0x40000100, 0x42080100, 0x42080100, 0x02000100,
    0x42080000, 0x40000100, 0x00000000, 0x42000000, 0x02080100, 0x02000000, 0x42000000, 0x00080100,
    0x00080000, 0x42000100, 0x00000100, 0x02000000, 0x40000000, 0x02080000, 0x42000100, 0x40080100,
    0x02000100, 0x40000000, 0x42080000, 0x02080100, 0x40080100, 0x00000100, 0x02000000, 0x42080000,
    0x42080100, 0x00080100, 0x42000000, 0x42080100, 0x02080000, 0x00000000, 0x40080000, 0x42000000,
    0x00080100, 0x02000100, 0x40000100, 0x00080000, 0x00000000, 0x40080000, 0x02080100, 0x40000100,
};

const uint32_t DES_SP6[64] = {
    0x20000010, 0x20400000, 0x00004000, 0x20404010, 0x20400000, 0x00000010, 0x20404010, 0x00400000,
    0x20004000, 0x00404010, 0x00400000, 0x20000010, 0x00400010, 0x20004000, 0x20000000, 0x00004010,
    0x00000000, 0x00400010, 0x20004010, 0x00004000, 0x00404000, 0x20004010, 0x00000010, 0x20400010,
    0x20400010, 0x00000000, 0x00404010, 0x20404000, 0x00004010, 0x00404000, 0x20404000, 0x20000000,
    0x20004000, 0x00000010, 0x20400010, 0x00404000, 0x20404010, 0x00400000, 0x00004010, 0x20000010,
    0x00400000, 0x20004000, 0x20000000, 0x00004010, 0x20000010, 0x20404010, 0x00404000, 0x20400000,
    0x00404010, 0x20404000, 0x00000000, 0x20400010, 0x00000010, 0x00004000, 0x20400000, 0x00404010,
    0x00004000, 0x00400010, 0x20004010, 0x00000000, 0x20404000, 0x20000000, 0x00400010, 0x20004010,
};

const uint32_t DES_SP7[64] = {
    0x00200000, 0x04200002, 0x04000802, 0x00000000, 0x00000800, 0x04000802, 0x00200802, 0x04200800,
    0x04200802, 0x00200000, 0x00000000, 0x04000002, 0x00000002, 0x04000000, 0x04200002, 0x00000802,
    0x04000800, 0x00200802, 0x00200002, 0x04000800, 0x04000002, 0x04200000, 0x04200800, 0x00200002,
    0x04200000, 0x00000800, 0x00000802, 0x04200802, 0x00200800, 0x00000002, 0x04000000, 0x00200800,
    0x04000000, 0x00200800, 0x00200000, 0x04000802, 0x04000802, 0x04200002, 0x04200002, 0x00000002,
    0x00200002, 0x04000000, 0x04000800, 0x00200000, 0x04200800, 0x00000802, 0x00200802, 0x04200800,
    0x00000802, 0x04000002, 0x04200802, 0x04200000, 0x00200800, 0x00000000, 0x00000002, 0x04200802,
    0x00000000, 0x00200802, 0x04200000, 0x00000800, 0x04000002, 0x04000800, 0x00000800, 0x00200002,
};

const uint32_t DES_SP8[64] = {
    0x10001040, 0x00001000, 0x00040000, 0x10041040, 0x10000000, 0x10001040, 0x00000040, 0x10000000,
    0x00040040, 0x10040000, 0x10041040, 0x00041000, 0x10041000, 0x00041040, 0x00001000, 0x00000040,
    0x10040000, 0x10000040, 0x10001000, 0x00001040, 0x00041000, 0x00040040, 0x10040040, 0x10041000,
    0x00001040, 0x00000000, 0x00000000, 0x10040040, 0x10000040, 0x10001000, 0x00041040, 0x00040000,
    0x00041040, 0x00040000, 0x10041000, 0x00001000, 0x00000040, 0x10040040, 0x00001000, 0x00041040,
    0x10001000, 0x00000040, 0x10000040, 0x10040000, 0x10040040, 0x10000000, 0x00040000, 0x10001040,
    0x00000000, 0x10041040, 0x00040040, 0x10000040, 0x10040000, 0x10001000, 0x10001040, 0x00000000,
    0x10041040, 0x00041000, 0x00041000, 0x00001040, 0x00001040, 0x00040040, 0x10000000, 0x10041000,
};

} // extern "C"

namespace {

// The initial permutation, 16 rounds and the final permutation over two big-endian words.
// The halves stay rotated left by one bit through the rounds, so that each 6-bit group of
// the expansion sits at a byte boundary of the right half or of its 4-bit rotation.
inline void desRounds(uint32_t block[2], const uint32_t* keys) {
    uint32_t left = block[0];
    uint32_t right = block[1];
    uint32_t work;

    work = ((left >> 4) ^ right) & 0x0f0f0f0fu;
    right ^= work;
    left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000ffffu;
    right ^= work;
    left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333u;
    left ^= work;
    right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00ff00ffu;
    left ^= work;
    right ^= work << 8;
    right = (right << 1) | (right >> 31);
    work = (left ^ right) & 0xaaaaaaaau;
    left ^= work;
    right ^= work;
    left = (left << 1) | (left >> 31);

    for (int round = 0; round < 8; ++round) {
        work = ((right << 28) | (right >> 4)) ^ keys[0];
        uint32_t f = DES_SP7[work & 0x3f] | DES_SP5[(work >> 8) & 0x3f] |
                     DES_SP3[(work >> 16) & 0x3f] | DES_SP1[(work >> 24) & 0x3f];
        work = right ^ keys[1];
        f |= DES_SP8[work & 0x3f] | DES_SP6[(work >> 8) & 0x3f] | DES_SP4[(work >> 16) & 0x3f] |
             DES_SP2[(work >> 24) & 0x3f];
        left ^= f;

        work = ((left << 28) | (left >> 4)) ^ keys[2];
        f = DES_SP7[work & 0x3f] | DES_SP5[(work >> 8) & 0x3f] | DES_SP3[(work >> 16) & 0x3f] |
            DES_SP1[(work >> 24) & 0x3f];
        work = left ^ keys[3];
        f |= DES_SP8[work & 0x3f] | DES_SP6[(work >> 8) & 0x3f] | DES_SP4[(work >> 16) & 0x3f] |
             DES_SP2[(work >> 24) & 0x3f];
        right ^= f;
        keys += 4;
    }

    right = (right << 31) | (right >> 1);
    work = (left ^ right) & 0xaaaaaaaau;
    left ^= work;
    right ^= work;
    left = (left << 31) | (left >> 1);
    work = ((left >> 8) ^ right) & 0x00ff00ffu;
    right ^= work;
    left ^= work << 8;
    work = ((left >> 2) ^ right) & 0x33333333u;
    right ^= work;
    left ^= work << 2;
    work = ((right >> 16) ^ left) & 0x0000ffffu;
    left ^= work;
    right ^= work << 16;
    work = ((right >> 4) ^ left) & 0x0f0f0f0fu;
    left ^= work;
    right ^= work << 4;

    block[0] = right;
    block[1] = left;
}

} // namespace

extern "C" {

void DES_scrunch(const uint8_t* bytes, uint32_t* words) {
    words[0] = vx::loadBE32(bytes);
    words[1] = vx::loadBE32(bytes + 4);
}

void DES_unscrun(const uint32_t* words, uint8_t* bytes) {
    vx::storeBE32(bytes, words[0]);
    vx::storeBE32(bytes + 4, words[1]);
}

void DES_usekey(const uint32_t* words, uint32_t* schedule) {
    std::memcpy(schedule, words, 32 * sizeof(uint32_t));
}

// Raw round keys hold the 48 bits of PC-2 as two 24-bit words (groups 1-4 and 5-8); the
// rounds want groups 1, 3, 5, 7 in the bytes of the first word and 2, 4, 6, 8 in the second.
void DES_cookey(const uint32_t* raw, uint32_t* schedule) {
    uint32_t dough[32];
    for (int i = 0; i < 16; ++i) {
        const uint32_t raw0 = raw[2 * i];
        const uint32_t raw1 = raw[2 * i + 1];
        dough[2 * i] = ((raw0 & 0x00fc0000u) << 6) | ((raw0 & 0x00000fc0u) << 10) |
                       ((raw1 & 0x00fc0000u) >> 10) | ((raw1 & 0x00000fc0u) >> 6);
        dough[2 * i + 1] = ((raw0 & 0x0003f000u) << 12) | ((raw0 & 0x0000003fu) << 16) |
                           ((raw1 & 0x0003f000u) >> 4) | (raw1 & 0x0000003fu);
    }
    DES_usekey(dough, schedule);
    ScrambleMemory(dough, sizeof dough);
}

void DES_Init(const uint8_t* key, int32_t /*length: always 8 bytes*/) {
    uint8_t pc1m[56];
    uint8_t pcr[56];
    uint32_t raw[32];

    LockMem(DES_EncKey, sizeof DES_EncKey);
    LockMem(DES_DecKey, sizeof DES_DecKey);

    for (int j = 0; j < 56; ++j) {
        const int bit = DES_pc1[j];
        pc1m[j] = (key[bit >> 3] & DES_bytebit[bit & 7]) ? 1 : 0;
    }
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 56; ++j) {
            // Each 28-bit half rotates within itself.
            const int half = j < 28 ? 0 : 28;
            int from = j + DES_totrot[i];
            if (from >= half + 28) from -= 28;
            pcr[j] = pc1m[from];
        }
        raw[2 * i] = 0;
        raw[2 * i + 1] = 0;
        for (int j = 0; j < 24; ++j) {
            if (pcr[DES_pc2[j]]) raw[2 * i] |= DES_bigbyte[j];
            if (pcr[DES_pc2[j + 24]]) raw[2 * i + 1] |= DES_bigbyte[j];
        }
    }
    DES_cookey(raw, DES_EncKey);
    for (int i = 0; i < 16; ++i) {
        DES_DecKey[2 * i] = DES_EncKey[30 - 2 * i];
        DES_DecKey[2 * i + 1] = DES_EncKey[31 - 2 * i];
    }

    ScrambleMemory(pc1m, sizeof pc1m);
    ScrambleMemory(pcr, sizeof pcr);
    ScrambleMemory(raw, sizeof raw);
}

void DES_Encrypt(const uint8_t* in, uint8_t* out) {
    uint32_t block[2];
    vx::loadBlock(in, block[0], block[1]);
    desRounds(block, DES_EncKey);
    vx::storeBlock(out, block[0], block[1]);
}

void DES_Decrypt(const uint8_t* in, uint8_t* out) {
    uint32_t block[2];
    vx::loadBlock(in, block[0], block[1]);
    desRounds(block, DES_DecKey);
    vx::storeBlock(out, block[0], block[1]);
}

void DES_Kill(void) {
    ScrambleMemory(DES_EncKey, sizeof DES_EncKey);
    ScrambleMemory(DES_DecKey, sizeof DES_DecKey);
    UnlockMem(DES_EncKey, sizeof DES_EncKey);
    UnlockMem(DES_DecKey, sizeof DES_DecKey);
}

} // extern "C"
