// Placeholder until the cipher lands.
#include "vornex/ciphers.h"

extern "C" {
void DES_Init(const uint8_t*, int32_t) {}
void DES_Encrypt(const uint8_t*, uint8_t*) {}
void DES_Decrypt(const uint8_t*, uint8_t*) {}
void DES_Kill(void) {}
void DES_usekey(const uint32_t*, uint32_t*) {}
void DES_cookey(const uint32_t*, uint32_t*) {}
void DES_scrunch(const uint8_t*, uint32_t*) {}
void DES_unscrun(const uint32_t*, uint8_t*) {}
}
