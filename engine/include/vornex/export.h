/* Export and linkage macros of the Vornex engine's C interface. */
#pragma once

#if defined(VORNEX_BUILDING_ENGINE)
#define VX_API __attribute__((visibility("default")))
#else
#define VX_API
#endif

#ifdef __cplusplus
#define VX_BEGIN_DECLS extern "C" {
#define VX_END_DECLS }
#else
#define VX_BEGIN_DECLS
#define VX_END_DECLS
#endif
