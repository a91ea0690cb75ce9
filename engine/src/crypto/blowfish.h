// Blowfish state, visible to the engine's other modules and its tests. Nothing here is exported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vornex/ciphers.h"

extern "C" {
extern const uint32_t BlowfishTemp_P[18];
extern const uint32_t BlowfishTemp_S[4][256];
extern uint32_t Blowfish_P[18];
extern uint32_t Blowfish_S[4][256];
// Running block of the key schedule; the block functions keep their halves in registers.
extern uint32_t Blowfish_Xl;
extern uint32_t Blowfish_Xr;
}

namespace vx {
// Independent blocks in bulk (block-by-block mode, CBC decryption); in and out may be equal.
void blowfishEncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks);
void blowfishDecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks);
// CBC encryption of whole blocks from the chaining value, which is left at the last block.
void blowfishEncryptChain(const uint8_t* in, uint8_t* out, size_t blocks, uint8_t chain[8]);

struct BlowfishTables {
    uint32_t P[18];
    uint32_t S[4][256];
};
// The key schedules of n keys into tables of the caller's, up to four at a time (their chains
// overlap); a helper may run it: it touches nothing else. Then one of them made the current key.
void blowfishSchedules(const uint8_t* const* keys, const int32_t* lengths,
                       BlowfishTables* const* out, int n);
void blowfishInstall(const BlowfishTables& tables);
} // namespace vx
