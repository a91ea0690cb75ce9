// Placeholder until the cipher lands.
#include "vornex/ciphers.h"

extern "C" {
void Blowfish_Init(const uint8_t*, int32_t) {}
void Blowfish_Encrypt(const uint8_t*, uint8_t*) {}
void Blowfish_Decrypt(const uint8_t*, uint8_t*) {}
void Blowfish_Kill(void) {}
}
