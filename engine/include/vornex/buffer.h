/* Buffer encryption: block-by-block or CBC for block algorithms, keystream for stream ones. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

VX_API int32_t BufferInit(int32_t id, const void* key, int32_t keyLength, const void* salt,
                          int32_t saltLength, int32_t hashKey, uint16_t maxKeyBits);
VX_API int32_t BufferInitCBC(int32_t id, const void* key, int32_t keyLength, const void* salt,
                             int32_t saltLength, const void* iv, int32_t hashKey,
                             uint16_t maxKeyBits);
VX_API int32_t BufferKill(void);
VX_API int32_t BufferEncrypt(void* out, const uint32_t* capacity, const void* in, uint32_t n);
VX_API int32_t BufferDecrypt(void* out, const uint32_t* plainLength, const void* in,
                             uint32_t inLength);
VX_API int32_t BufferEncryptCBC(void* out, const uint32_t* capacity, const void* in, uint32_t n);
VX_API int32_t BufferDecryptCBC(void* out, const uint32_t* plainLength, const void* in,
                                uint32_t inLength);
VX_API uint32_t GetEncryptedSize(int32_t id, uint32_t n);

VX_END_DECLS
