// Placeholder until the cipher lands.
#include "vornex/ciphers.h"

extern "C" {
void Safer_Init(const uint8_t*, int32_t) {}
void Safer_Encrypt(const uint8_t*, uint8_t*) {}
void Safer_Decrypt(const uint8_t*, uint8_t*) {}
void Safer_Kill(void) {}
int32_t Safer_Expand_Userkey(const uint8_t*, const uint8_t*, uint8_t*) { return 0; }
}
