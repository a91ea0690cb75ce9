/* Encrypted streams in memory: the very bytes FileIOWriteInit, FileIOWrite and FileIOWriteCBC
   put into a fork (a plain head of salt and CBC vector, then records encrypted and padded on
   their own), made and read in the caller's own buffers, for data that must never reach a file
   system. Also whole buffers compressed as archive pieces are: a zlib stream any zlib reads. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

/* Bytes of the stream's plain head: the key salt, then the vector in CBC mode. */
VX_API uint32_t MemIOHeadSize(int32_t cbc);
/* Draws a head into head (MemIOHeadSize bytes) and sets the key up from it. */
VX_API int32_t MemIOWriteInit(void* head, int32_t algorithm, const void* passphrase,
                              uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits);
/* Sets the key up from a stream's head. */
VX_API int32_t MemIOReadInit(const void* head, int32_t algorithm, const void* passphrase,
                             uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits);
/* One record encrypted in place: data holds its n plain bytes in a buffer of capacity bytes,
   at least GetEncryptedSize(algorithm, n). */
VX_API int32_t MemIOWrite(void* data, uint32_t n, uint32_t capacity);
VX_API int32_t MemIOWriteCBC(void* data, uint32_t n, uint32_t capacity);
/* One record decrypted in place: data holds available bytes of which the record takes
   GetEncryptedSize(algorithm, n); its first n bytes become the plain record. */
VX_API int32_t MemIORead(void* data, uint32_t n, uint32_t available);
VX_API int32_t MemIOReadCBC(void* data, uint32_t n, uint32_t available);

/* Room a compressed buffer of n bytes needs. */
VX_API uint32_t MemIOPackRoom(uint32_t n);
/* Compresses n bytes into out (MemIOPackRoom(n) bytes); *packedLength is the compressed length,
   or 0 when it would not be shorter than n. 0, or 15 when memory is refused. */
VX_API int32_t MemIOPack(const void* in, uint32_t n, void* out, uint32_t* packedLength);
/* Expands n bytes into exactly expected bytes at out: 0, 15, 18 (more than expected) or 16. */
VX_API int32_t MemIOUnpack(const void* in, uint32_t n, void* out, uint32_t expected);

VX_END_DECLS
