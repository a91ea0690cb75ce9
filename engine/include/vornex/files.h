/* File primitives with the engine's own open flags, forks (data and resource), catalog
   information and the overwrite-permission table of an extraction. */
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <utime.h>

#include "vornex/export.h"

VX_BEGIN_DECLS

/* Open flags, combined by OR. 0x0020, 0x4000 and 0x8000 are accepted and have no effect. */
#define VX_FILE_WRITE 0x0001
#define VX_FILE_READWRITE 0x0002
#define VX_FILE_APPEND 0x0008
#define VX_FILE_CREATE 0x0100
#define VX_FILE_TRUNCATE 0x0200
#define VX_FILE_EXCLUSIVE 0x0400
#define VX_FILE_RESOURCE 0x10000
#define VX_FILE_READ_DATA 0x8020
#define VX_FILE_WRITE_DATA 0x8321
#define VX_FILE_WRITE_RESOURCE 0x18321

/* The extended attribute that holds a file's resource fork. */
#define VX_RESOURCE_FORK_XATTR "user.com.apple.ResourceFork"
/* Size of a catalog-information record. */
#define VX_CATALOG_INFO_SIZE 144

/* Opens regular files only: a folder, FIFO, socket or device gives -1 at once (errno EISDIR or
   ENXIO), without blocking and before anything is truncated. */
VX_API int32_t File_Open(const char* path, int32_t flags);
VX_API int32_t File_SOpen(const char* path, int32_t flags, int32_t mode);
VX_API int32_t File_Close(int32_t fork);
VX_API int32_t File_WritePlaintext(int32_t fork, const void* data, uint32_t n);
VX_API int32_t File_ReadPlaintext(int32_t fork, void* data, uint32_t n);
VX_API int32_t File_lseek(int32_t fork, int32_t offset, int32_t whence);
VX_API int64_t File_lseeki64(int32_t fork, int64_t offset, int32_t whence);
VX_API int32_t File_length(int32_t fork);
VX_API int64_t File_lengthi64(int32_t fork);
VX_API int32_t File_tell(int32_t fork);
VX_API int64_t File_telli64(int32_t fork);
VX_API int32_t File_eof(int32_t fork);
VX_API int32_t File_commit(int32_t fork);
VX_API int32_t File_chsize(int32_t fork, int64_t length);

VX_API int32_t File_remove(const char* path);
VX_API int32_t File_rmdir(const char* path);
VX_API int32_t File_mkdir(const char* path);
VX_API int32_t File_chdir(const char* path);
VX_API char* File_getcwd(char* buffer, uint32_t size);
VX_API int32_t File_stat(const char* path, struct stat* info);
VX_API int32_t File_utime(const char* path, const struct utimbuf* times);
VX_API int32_t File_IsFolder(const char* path);
VX_API int32_t SDKFileExists(const char* path);
VX_API int32_t SDKDirExists(const char* path);

/* Catalog information: 144 bytes in the host's byte order (see catalog notes in the source). */
VX_API int32_t get_file_info(const char* path, void* record);
VX_API int32_t set_file_info(const char* path, const void* record);

VX_API void File_getCreatorTypeDefaults(uint32_t* creator, uint32_t* type);
VX_API void File_setCreatorTypeDefaults(uint32_t creator, uint32_t type);

/* "path: reason" of the last file that could not be opened, created, written or replaced (by the
   file primitives, an extraction or an archive's creation), or null when none was noted since
   ClearFailureDetail or InitVornexSDK. The text lives until the next failure or clearing. */
VX_API const char* GetFailureDetail(void);
VX_API void ClearFailureDetail(void);

VX_API void replace_char(char* text, char from, char to);
VX_API void prepend_char(char* text, char c);

/* Overwrite permissions of the running extraction: from (compared byte for byte) -> to. */
VX_API void InitFileOverwritePermissions(void);
VX_API void KillFileOverwritePermissions(void);
VX_API void PermitFileOverwrite(const char* from, const char* to);
VX_API const char* FileOverwritePermitted(const char* name);

VX_END_DECLS
