/* Wiping engine: pass counts, the pattern cycle and memory scrubbing. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

VX_API void SetDiskPasses(int32_t n);
VX_API void SetMemPasses(int32_t n);
VX_API int32_t GetDiskPasses(void);
VX_API int32_t GetMemPasses(void);
VX_API void* ScrambleMemory(void* area, uint32_t length);
VX_API int32_t LockMem(const void* area, uint32_t length);
VX_API int32_t UnlockMem(const void* area, uint32_t length);

VX_END_DECLS
