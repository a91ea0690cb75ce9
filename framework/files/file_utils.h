// Item lists: the selection an operation starts from, reduced, expanded and classified.
// Paths are absolute and travel as the bytes the file system stores: a name need not be valid
// UTF-8. Text is made of them only for display (files/path_text.h).
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// An item list: absolute paths, byte for byte.
using PathList = QList<QByteArray>;

// Longest path, in bytes with its terminating NUL, that the item-list and tree buffers hold.
constexpr int kItemPathBuffer = 4096;

// True when path lies strictly inside folder, compared component by component.
VXF_API bool IsSubPath(const QByteArray& folder, const QByteArray& path);
// Removes every entry that equals, or lies inside, another entry naming an existing folder. A
// link to a folder is not a folder: it contains nothing.
VXF_API void DeleteSubFiles(PathList& list);
// Removes every entry whose path does not exist (links are followed).
VXF_API void DeleteNotExistFiles(PathList& list);
// The folder common to all entries, ending in "/". The list must not be empty.
VXF_API QByteArray GetCommonPath(const PathList& list);
// Appends everything below each folder entry, a folder before its contents. Links are listed,
// never followed: neither a link among the entries nor one met below a folder is expanded.
// Entries appended are not expanded again.
VXF_API void AddSubFiles(PathList& list);
// The same, and types gets one value per entry of the list afterwards: the dirent type
// (DT_REG, DT_DIR, ...) of each entry appended, DT_UNKNOWN for the entries given. Only a hint:
// the entry may change before it is used.
VXF_API void AddSubFiles(PathList& list, QList<uint8_t>* types);

extern "C" {
// Puts folder + a random name made with format (which takes one unsigned 64-bit number)
// into out (kItemPathBuffer bytes) and returns out, or null when 1000 names all exist or
// the path does not fit. The name returned never names an existing file, folder or link.
VXF_API char* GenerateIndexFile(const char* folder, const char* format, char* out);
// Replaces every byte equal to from by to, in place.
VXF_API void ReplaceChar(char* text, char from, char to);
// 0 regular file, 1 folder, 2 symbolic link, 3 anything else, 4 cannot be examined.
// The path itself is examined, not the target of a link.
VXF_API int32_t GetUnixFileType(const char* path);
}
