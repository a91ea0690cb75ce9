// DES state and constant tables, visible to the engine's other modules and its tests.
// Nothing here is exported.
#pragma once

#include <cstdint>

#include "vornex/ciphers.h"

extern "C" {
extern uint32_t DES_EncKey[32];
extern uint32_t DES_DecKey[32];
extern const uint8_t DES_pc1[56];
extern const uint8_t DES_pc2[48];
extern const uint8_t DES_totrot[16];
extern const uint8_t DES_bytebit[8];
extern const uint32_t DES_bigbyte[24];
extern const uint32_t DES_SP1[64];
extern const uint32_t DES_SP2[64];
extern const uint32_t DES_SP3[64];
extern const uint32_t DES_SP4[64];
extern const uint32_t DES_SP5[64];
extern const uint32_t DES_SP6[64];
extern const uint32_t DES_SP7[64];
extern const uint32_t DES_SP8[64];
}
