// Item lists: the selection an operation starts from, reduced, expanded and classified.
// Paths are absolute; their file-system form is UTF-8 (QFile::encodeName).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Longest path, in bytes with its terminating NUL, that the item-list and tree buffers hold.
constexpr int kItemPathBuffer = 4096;

// True when path lies strictly inside folder, compared component by component.
bool IsSubPath(const QString& folder, const QString& path);
// Removes every entry that equals, or lies inside, another entry naming an existing folder.
void DeleteSubFiles(QStringList& list);
// Removes every entry whose path does not exist (links are followed).
void DeleteNotExistFiles(QStringList& list);
// The folder common to all entries, ending in "/". The list must not be empty.
QString GetCommonPath(const QStringList& list);
// Appends everything below each folder entry, a folder before its contents, links to
// folders not followed. Entries appended are not expanded again.
void AddSubFiles(QStringList& list);
// Tells the desktop that the folder at path (or everything, for an empty path) changed.
// Linux file managers watch the file system themselves, so there is nothing to send.
bool RefreshFileSystem(const QString& path = QString());

extern "C" {
// Puts folder + a random name made with format (which takes one unsigned 64-bit number)
// into out (kItemPathBuffer bytes) and returns out, or null when 1000 names all exist or
// the path does not fit. The name returned never names an existing file, folder or link.
char* GenerateIndexFile(const char* folder, const char* format, char* out);
// Replaces every byte equal to from by to, in place.
void ReplaceChar(char* text, char from, char to);
// 0 regular file, 1 folder, 2 symbolic link, 3 anything else, 4 cannot be examined.
// The path itself is examined, not the target of a link.
int32_t GetUnixFileType(const char* path);
}
