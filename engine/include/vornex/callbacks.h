/* The engine's nine callback slots. Each slot is a function and a cookie handed back
   unchanged; an empty slot gets the engine's documented default behaviour. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

/* Path buffers handed to callbacks hold this many bytes. */
#define VX_CALLBACK_BUFFER 4096

typedef int32_t (*SDKProgressCallback)(int64_t done, int64_t total, const char* text, void* cookie);
typedef int32_t (*SDKContinueCallback)(void* cookie);
typedef int32_t (*SDKOverwriteCallback)(const char* proposedPath, char* pathBuffer, void* cookie);
typedef int32_t (*SDKVersionCallback)(int32_t reason, int32_t version, const char* archivePath,
                                      void* cookie);
typedef int32_t (*SDKCompressFilenameCallback)(const char* sourcePath, void* cookie);
typedef int32_t (*SDKResFilenameCallback)(const char* dataPath, char* resPathBuffer, void* cookie);
typedef int32_t (*SDKInFilenameCallback)(const char* name, char* outBuffer, void* cookie);
typedef int32_t (*SDKOutFilenameCallback)(const char* storedName, char* outBuffer, void* cookie);
typedef int32_t (*SDKAuxFileCallback)(const char* path, void* cookie);

VX_API int32_t SetProgressCallback(SDKProgressCallback fn, void* cookie);
VX_API int32_t SetContinueCallback(SDKContinueCallback fn, void* cookie);
VX_API int32_t SetOverwriteCallback(SDKOverwriteCallback fn, void* cookie);
VX_API int32_t SetVersionCallback(SDKVersionCallback fn, void* cookie);
VX_API int32_t SetCompressFilenameCallback(SDKCompressFilenameCallback fn, void* cookie);
VX_API int32_t SetResFilenameCallback(SDKResFilenameCallback fn, void* cookie);
VX_API int32_t SetInFilenameCallback(SDKInFilenameCallback fn, void* cookie);
VX_API int32_t SetOutFilenameCallback(SDKOutFilenameCallback fn, void* cookie);
VX_API int32_t SetAuxFileCallback(SDKAuxFileCallback fn, void* cookie);

/* Empties all nine slots, so none keeps pointing at a window or an object of an operation that
   has ended. InitVornexSDK does the same. */
VX_API int32_t ClearCallbacks(void);

VX_END_DECLS
