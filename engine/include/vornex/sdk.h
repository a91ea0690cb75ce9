/* Engine lifecycle, algorithm registry, secure memory, generator, checksums, SHA-1, errors. */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

/* Algorithm identifiers. */
enum {
    kVxBlowfish = 1,
    kVxDES = 2,
    kVxUnimplemented = 3,
    kVxNewDES = 4,
    kVxSaferSK128 = 5,
    kVxRC4_221 = 6,
    kVxCAST128 = 7,
    kVxNoEncryption = 8,
    kVxRC4 = 9
};

/* Error codes (GetErrorText gives their messages). */
enum {
    kVxOK = 0,
    kVxErrOpen = 1,
    kVxErrPassphrase = 2,
    kVxErrNeedsIndex = 3,
    kVxErrBlockOnly = 4,
    kVxErrNewerVersion = 5,
    kVxErrFilename = 6,
    kVxErrVolume = 7,
    kVxErrSecureDelete = 8,
    kVxErrDestDir = 9,
    kVxErrNullArgument = 10,
    kVxErrResize = 11,
    kVxErrNeedsCheck = 12,
    kVxErrCancelled = 13,
    kVxErrNoMarker = 14,
    kVxErrMemory = 15,
    kVxErrCorrupt = 16,
    kVxErrWrite = 17,
    kVxErrBufferSpace = 18,
    kVxErrBadIndex = 19,
    kVxErrInternal = 20,
    kVxErrKeyMaterial = 21,
    kVxErrUnsupportedAlgorithm = 23,
    kVxErrNameTooLong = 24,
    kVxErrInUse = 25,  /* a file open in another program, left as it was */
    kVxErrNotHeld = 26 /* a file that could not be held against other programs' writes */
};

/* Longest path the engine handles (code 24 beyond it). */
#define VX_MAX_PATH 4096

/* Lifecycle and version. */
VX_API int32_t InitVornexSDK(void);
VX_API void KillVornexSDK(void);
VX_API int32_t GetSDKVersion(void);
VX_API const char* GetSDKDate(void);

/* Registry. */
VX_API int32_t NumAlgorithms(void);
VX_API const char* GetAlgorithmName(int32_t id);
VX_API int32_t GetMaxKeyLength(int32_t id);
VX_API int32_t GetMinKeyLength(int32_t id);
VX_API int32_t IsBlockAlgorithm(int32_t id);
VX_API int32_t IsStreamAlgorithm(int32_t id);
VX_API int32_t IsImplementedAlgorithm(int32_t id);
VX_API int32_t IsImplementedEncryptionAlgorithm(int32_t id);
/* Tag 0-5 to identifier; -1 for a tag out of range. */
VX_API int32_t convertTagToVornexAlgorithm(int32_t tag);
VX_API int32_t convertVornexAlgorithmToTag(int32_t id);

/* Current algorithm and dispatch. */
VX_API void SetAlgorithm(int32_t id);
VX_API int32_t GetAlgorithm(void);
VX_API int32_t AlgorithmInit(const void* key, int32_t keyLength, const void* salt,
                             int32_t saltLength, int32_t hashKey, uint16_t maxKeyBits);
VX_API void AlgorithmKill(void);
VX_API void BlockEncrypt(const void* in, void* out);
VX_API void BlockDecrypt(const void* in, void* out);
VX_API void StreamEncrypt(void* data, int32_t length);
VX_API void StreamDecrypt(void* data, int32_t length);

/* Secure blocks: 4-byte capacity prefix, locked, scrubbed on release. */
VX_API void* smalloc(uint32_t n);
VX_API void sfree(void* p);
VX_API void* srealloc(void* p, uint32_t n);

/* Generator and byte utilities. */
VX_API void SDK_srand(void);
VX_API void* memrand(void* area, uint32_t n);
VX_API int32_t SecureRand(void);
VX_API uint32_t memcrc(const void* area, uint32_t n);
VX_API void notmem(void* area, uint32_t n);
VX_API void xormem(void* dst, const void* src, uint32_t n);
VX_API int64_t fsize(FILE* stream);
VX_API void print_hexarray(FILE* stream, const void* bytes, uint32_t n);

/* SHA-1 over the single process-wide context. */
VX_API void SHA1Init(void);
VX_API void SHA1Update(const void* data, uint32_t length);
VX_API void SHA1Final(uint8_t digest[20]);

/* Errors. */
VX_API const char* GetErrorText(int32_t code);

VX_END_DECLS
