// Process-wide engine state shared between the engine's modules. Nothing here is exported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vornex/callbacks.h"

extern "C" {

// Registry and lifecycle.
extern int32_t nCurAlgorithm;
extern char* pszNameBuffer;
extern char* pszErrBuffer;
extern char* pszVersion;
extern char dir_seps[4];
extern int32_t mapTagsToVornexAlgorithms[6];

// Generator.
extern uint32_t salt;
extern uint32_t mult;

// SHA-1 context.
extern uint32_t SHA1state[5];
extern uint32_t SHA1count[2];
extern uint8_t SHA1buffer[64];

// Buffer modes.
extern int32_t Buffer_nAlgorithm;
extern int32_t Buffer_IsStream;
extern uint8_t Buffer_CurCBC[8];

// Shared work buffers (secure blocks, null until first use).
extern uint8_t* Archive_buffer;
extern uint8_t* Archive_newbuf;
extern uint8_t* File_buffer;
extern uint8_t* Wipe_buffer;

// Pass counts.
extern int32_t Wipe_nDiskPasses;
extern int32_t Wipe_nMemPasses;

// Callback slots.
extern SDKProgressCallback SDK_ProgressCallback;
extern void* SDK_ProgressCookie;
extern SDKContinueCallback SDK_ContinueCallback;
extern void* SDK_ContinueCookie;
extern SDKOverwriteCallback SDK_OverwriteCallback;
extern void* SDK_OverwriteCookie;
extern SDKVersionCallback SDK_VersionCallback;
extern void* SDK_VersionCookie;
extern SDKCompressFilenameCallback SDK_CompressFilenameCallback;
extern void* SDK_CompressFilenameCookie;
extern SDKResFilenameCallback SDK_ResFilenameCallback;
extern void* SDK_ResFilenameCookie;
extern SDKInFilenameCallback SDK_InFilenameCallback;
extern void* SDK_InFilenameCookie;
extern SDKOutFilenameCallback SDK_OutFilenameCallback;
extern void* SDK_OutFilenameCookie;
extern SDKAuxFileCallback SDK_AuxFileCallback;
extern void* SDK_AuxFileCookie;
}

namespace vx {

// Empties all nine callback slots.
void clearCallbackSlots();

// Notes the file and the reason of a failure for GetFailureDetail (errno, or a text).
void noteFailure(const char* path, int error);
void noteFailure(const char* path, const char* reason);

// Calls the continue slot; false means the user asked to stop (code 13).
bool shouldContinue();

// Reports progress through the progress slot, if any.
void reportProgress(int64_t done, int64_t total, const char* text);

// The block function of a cipher, for loops that dispatch once per buffer; null for
// identifiers without a block cipher.
using BlockFn = void (*)(const uint8_t* in, uint8_t* out);
BlockFn blockEncryptFn(int32_t id);
BlockFn blockDecryptFn(int32_t id);
// A cipher's bulk form for independent blocks (in may equal out), or null when it has none.
using BlocksFn = void (*)(const uint8_t* in, uint8_t* out, size_t blocks);
BlocksFn blocksEncryptFn(int32_t id);
BlocksFn blocksDecryptFn(int32_t id);
// A cipher's CBC encryption of whole blocks, the chaining value (updated) kept in registers from
// block to block; null when it has none.
using ChainFn = void (*)(const uint8_t* in, uint8_t* out, size_t blocks, uint8_t chain[8]);
ChainFn chainEncryptFn(int32_t id);

// Writes pass k of the overwrite cycle over an area: zeros, ones, random, complement.
void fillPattern(void* area, uint32_t length, int32_t pass);

// Big-endian and little-endian word access, independent of the host.
inline uint32_t loadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void storeBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint32_t loadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void storeLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace vx
