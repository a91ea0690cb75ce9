// The overwrite-permission table of an extraction: each settled destination and where its
// data goes. Strings are secure copies. Names are compared byte for byte: on this system
// "A.txt" and "a.txt" are two files.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "archive/archive_state.h"
#include "vornex/files.h"
#include "vornex/sdk.h"

extern "C" {
char** Archive_FileOverwriteFrom = nullptr;
char** Archive_FileOverwriteTo = nullptr;
int32_t Archive_FileOverwritePermitted = 0;
}

namespace {

int32_t g_capacity = 0;

// Where each name is in the table, by a hash of the name (not the name, which stays in secure
// memory only): an extraction settles one destination per file, and a search through every
// pair settled before would make it quadratic.
std::unordered_map<uint64_t, std::vector<int32_t>> g_byHash;

uint64_t hashOf(const char* name) {
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (const char* p = name; *p; ++p)
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    return h;
}

char* secureCopy(const char* s) {
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s);
    if (n >= UINT32_MAX) return nullptr;
    auto* copy = static_cast<char*>(smalloc(uint32_t(n + 1)));
    if (copy) std::memcpy(copy, s, n + 1);
    return copy;
}

int32_t find(const char* name) {
    if (name == nullptr) return -1;
    const auto it = g_byHash.find(hashOf(name));
    if (it == g_byHash.end()) return -1;
    for (int32_t i : it->second) // in table order: the first match counts
        if (i < Archive_FileOverwritePermitted && vx::tableGet(Archive_FileOverwriteFrom, i) &&
            std::strcmp(vx::tableGet(Archive_FileOverwriteFrom, i), name) == 0)
            return i;
    return -1;
}

} // namespace

extern "C" {

void InitFileOverwritePermissions(void) {
    Archive_FileOverwritePermitted = 0;
    g_byHash.clear();
}

void KillFileOverwritePermissions(void) {
    for (int32_t i = 0; i < g_capacity; ++i) {
        if (Archive_FileOverwriteFrom) sfree(vx::tableGet(Archive_FileOverwriteFrom, i));
        if (Archive_FileOverwriteTo) sfree(vx::tableGet(Archive_FileOverwriteTo, i));
    }
    sfree(Archive_FileOverwriteFrom);
    sfree(Archive_FileOverwriteTo);
    Archive_FileOverwriteFrom = Archive_FileOverwriteTo = nullptr;
    Archive_FileOverwritePermitted = 0;
    g_capacity = 0;
    g_byHash.clear();
}

void PermitFileOverwrite(const char* from, const char* to) {
    if (from == nullptr) return;
    int32_t i = find(from);
    if (i >= 0 && vx::tableGet(Archive_FileOverwriteTo, i) != nullptr) return;
    if (Archive_FileOverwritePermitted == g_capacity) {
        if (g_capacity > INT32_MAX / 2 - 8) return;
        int32_t cap = g_capacity ? g_capacity * 2 : 16;
        auto bytes = uint32_t(size_t(cap) * sizeof(char*));
        auto* f = static_cast<char**>(srealloc(Archive_FileOverwriteFrom, bytes));
        if (f == nullptr) return;
        Archive_FileOverwriteFrom = f;
        auto* t = static_cast<char**>(srealloc(Archive_FileOverwriteTo, bytes));
        if (t == nullptr) return;
        Archive_FileOverwriteTo = t;
        for (int32_t k = g_capacity; k < cap; ++k) {
            vx::tableSet(f, k, static_cast<char*>(nullptr));
            vx::tableSet(t, k, static_cast<char*>(nullptr));
        }
        g_capacity = cap;
    }
    int32_t k = Archive_FileOverwritePermitted;
    // Slots past the count may still hold strings of an earlier use of the table.
    sfree(vx::tableGet(Archive_FileOverwriteFrom, k));
    sfree(vx::tableGet(Archive_FileOverwriteTo, k));
    vx::tableSet(Archive_FileOverwriteFrom, k, secureCopy(from));
    vx::tableSet(Archive_FileOverwriteTo, k, secureCopy(to));
    if (vx::tableGet(Archive_FileOverwriteFrom, k) == nullptr) return;
    Archive_FileOverwritePermitted = k + 1;
    g_byHash[hashOf(from)].push_back(k);
}

const char* FileOverwritePermitted(const char* name) {
    int32_t i = find(name);
    return i >= 0 ? vx::tableGet(Archive_FileOverwriteTo, i) : nullptr;
}

} // extern "C"
