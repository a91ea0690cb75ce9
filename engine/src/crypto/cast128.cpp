// Placeholder until the cipher lands.
#include "vornex/ciphers.h"

extern "C" {
void CAST_Init(const uint8_t*, int32_t) {}
void CAST_Encrypt(const uint8_t*, uint8_t*) {}
void CAST_Decrypt(const uint8_t*, uint8_t*) {}
void CAST_Kill(void) {}
}
