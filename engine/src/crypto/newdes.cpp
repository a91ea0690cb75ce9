// Placeholder until the cipher lands.
#include "vornex/ciphers.h"

extern "C" {
void NewDES_Init(const uint8_t*, int32_t) {}
void NewDES_Encrypt(const uint8_t*, uint8_t*) {}
void NewDES_Decrypt(const uint8_t*, uint8_t*) {}
void NewDES_Kill(void) {}
}
