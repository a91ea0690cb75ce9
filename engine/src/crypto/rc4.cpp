// Placeholder until the cipher lands.
#include "vornex/ciphers.h"

extern "C" {
void RC4_Init(const uint8_t*, int32_t) {}
void RC4_Encrypt(uint8_t*, int32_t) {}
void RC4_Decrypt(uint8_t*, int32_t) {}
void RC4_Kill(void) {}
void RC4_221_Init(const uint8_t*, int32_t) {}
void RC4_221_Encrypt(uint8_t*, int32_t) {}
void RC4_221_Decrypt(uint8_t*, int32_t) {}
void RC4_221_Kill(void) {}
}
