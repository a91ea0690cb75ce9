/* The ciphers behind the engine's block and stream dispatch. Keys are the material
   AlgorithmInit prepared; each cipher uses as many bytes as it documents. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

VX_API void Blowfish_Init(const uint8_t* key, int32_t length);
VX_API void Blowfish_Encrypt(const uint8_t* in, uint8_t* out);
VX_API void Blowfish_Decrypt(const uint8_t* in, uint8_t* out);
VX_API void Blowfish_Kill(void);

/* DES uses the first 8 key bytes; length is not used. */
VX_API void DES_Init(const uint8_t* key, int32_t length);
VX_API void DES_Encrypt(const uint8_t* in, uint8_t* out);
VX_API void DES_Decrypt(const uint8_t* in, uint8_t* out);
VX_API void DES_Kill(void);
VX_API void DES_usekey(const uint32_t* words, uint32_t* schedule);
VX_API void DES_cookey(const uint32_t* raw, uint32_t* schedule);
VX_API void DES_scrunch(const uint8_t* bytes, uint32_t* words);
VX_API void DES_unscrun(const uint32_t* words, uint8_t* bytes);

VX_API void CAST_Init(const uint8_t* key, int32_t length);
VX_API void CAST_Encrypt(const uint8_t* in, uint8_t* out);
VX_API void CAST_Decrypt(const uint8_t* in, uint8_t* out);
VX_API void CAST_Kill(void);

/* NewDES uses the first 15 key bytes; length is not used. */
VX_API void NewDES_Init(const uint8_t* key, int32_t length);
VX_API void NewDES_Encrypt(const uint8_t* in, uint8_t* out);
VX_API void NewDES_Decrypt(const uint8_t* in, uint8_t* out);
VX_API void NewDES_Kill(void);

/* SAFER SK-128 uses the first 16 key bytes; length is not used. */
VX_API void Safer_Init(const uint8_t* key, int32_t length);
VX_API int32_t Safer_Expand_Userkey(const uint8_t* key1, const uint8_t* key2, uint8_t* expandedKey);
VX_API void Safer_Encrypt(const uint8_t* in, uint8_t* out);
VX_API void Safer_Decrypt(const uint8_t* in, uint8_t* out);
VX_API void Safer_Kill(void);

VX_API void RC4_Init(const uint8_t* key, int32_t length);
VX_API void RC4_Encrypt(uint8_t* data, int32_t n);
VX_API void RC4_Decrypt(uint8_t* data, int32_t n);
VX_API void RC4_Kill(void);

/* The read-only variant whose exchanges zero a byte that is swapped with itself. */
VX_API void RC4_221_Init(const uint8_t* key, int32_t length);
VX_API void RC4_221_Encrypt(uint8_t* data, int32_t n);
VX_API void RC4_221_Decrypt(uint8_t* data, int32_t n);
VX_API void RC4_221_Kill(void);

VX_END_DECLS
