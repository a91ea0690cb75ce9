// CAST-128 state and S-boxes, visible to the engine's other modules and its tests.
// Nothing here is exported.
#pragma once

#include <cstdint>

#include "vornex/ciphers.h"

extern "C" {
// 16 masking keys, then 16 rotation keys (low 5 bits used).
extern uint32_t CAST_xkey[32];
extern int32_t CAST_rounds;
extern const uint32_t cast_sbox1[256];
extern const uint32_t cast_sbox2[256];
extern const uint32_t cast_sbox3[256];
extern const uint32_t cast_sbox4[256];
extern const uint32_t cast_sbox5[256];
extern const uint32_t cast_sbox6[256];
extern const uint32_t cast_sbox7[256];
extern const uint32_t cast_sbox8[256];
}
