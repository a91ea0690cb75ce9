/* Encrypted streams inside an open fork: salt, CBC vector, then chunks encrypted on their
   own. Also the engine's zlib wrappers. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

VX_API int32_t FileIOWriteInit(int32_t fork, int32_t algorithm, const void* passphrase,
                               uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits);
VX_API int32_t FileIOWrite(int32_t fork, const void* data, uint32_t n);
VX_API int32_t FileIOWriteCBC(int32_t fork, const void* data, uint32_t n);
VX_API int32_t FileIOReadInit(int32_t fork, int32_t algorithm, const void* passphrase,
                              uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits);
VX_API int32_t FileIORead(int32_t fork, void* out, uint32_t n);
VX_API int32_t FileIOReadCBC(int32_t fork, void* out, uint32_t n);
VX_API int32_t FileIOKill(void);

VX_API int32_t SDK_compress(void* destination, uint32_t* destinationLength, const void* source,
                            uint32_t n);
VX_API int32_t SDK_uncompress(void* destination, uint32_t* destinationLength, const void* source,
                              uint32_t n);

VX_END_DECLS
