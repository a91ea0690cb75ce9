// The file tree of an item list, the replacement names that keep backslashes out of stored
// names, the index file that pairs replacement and actual paths, the name map that holds those
// pairs while an archive is extracted, and the engine callbacks that use them.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"

#include <cstdint>

extern "C" {

typedef struct FTreeNode {
    char* name;    // one path component, byte for byte
    char* newName; // replacement name, or null
    int32_t childCount;
    struct FTreeNode** children; // in the order first met
    // Null for the nodes tree creation puts directly under the root (they are treated as
    // volume names); every deeper node points to its parent.
    struct FTreeNode* parent;
} FTreeNode;

typedef struct dict_entry {
    char* key;
    char* value;
} dict_entry;

typedef struct dict {
    int32_t count;
    dict_entry* entries; // insertion order
    int32_t ownsStrings; // when set, replaced and dropped keys and values are freed
} dict;

// The auxiliary-file callback's cookie.
typedef struct DecryptAuxCookie {
    dict* map;
    const char* destFolder; // ends in "/"
} DecryptAuxCookie;

VXF_API void AddPath2FTree(FTreeNode* root, const char* path);
VXF_API FTreeNode* Path2Node(FTreeNode* node, const char* path);
VXF_API int32_t FindAndRenameBackSlash(FTreeNode* node, FTreeNode* commonNode);
VXF_API int32_t RenameChildren(FTreeNode* parent);
VXF_API int32_t RenameVolume(FTreeNode* node);
// Writes the index to path, a name that must not exist yet (created mode 0600, never through a
// link).
VXF_API int32_t WriteFTreeToFile(FTreeNode* root, FTreeNode* commonNode, const char* path);
// actualPath and newPath hold kItemPathBuffer bytes; fork is an open file descriptor.
VXF_API void WritePath(FTreeNode* node, char* actualPath, char* newPath, int fork);
VXF_API void DisposeFTree(FTreeNode* node);

// Strings handed to dict_add must come from malloc (strdup) when the map owns them.
VXF_API void dict_init(dict* map, int32_t ownsStrings);
VXF_API void dict_add(dict* map, char* key, char* value);
VXF_API const char* dict_lookup(const dict* map, const char* key);
VXF_API dict_entry* dict_lookup_entry(const dict* map, const char* key);
VXF_API void dict_free(dict* map);

// In-filename slot of the archive writer; the cookie is the common folder's node. out may be
// the same memory as relativeName.
VXF_API int32_t EncryptInFnCallback(const char* relativeName, char* out, void* commonNode);
// Auxiliary-file slot of the archive reader; the cookie is a DecryptAuxCookie.
VXF_API int32_t DecryptAuxFnCallback(const char* auxPath, void* cookie);
// Out-filename slot of the archive reader; the cookie is the name map. A mapped name that is
// absolute or has a ".." component is not used: the reader's default conversion applies.
VXF_API int32_t DecryptOutFnCallback(const char* archiveName, char* out, void* map);
}

VXF_API FTreeNode* CreateFileTree(const PathList& list);

// RenameVolume against a given list of volume names (mount points).
VXF_API int32_t RenameVolumeAmong(FTreeNode* node, const QList<QByteArray>& volumes);
