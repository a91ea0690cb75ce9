// Trash discovery, counting the files a wipe will meet, and the record of a running fill file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

extern "C" {
// The path of the object a trash look-up or a count is looking at.
char wu_filenameBuf[65536];
}

namespace {

constexpr size_t kFetch = 20;

WipeRecordSaveHandler g_saveRecord = nullptr;
WipeRecordDeleteHandler g_deleteRecord = nullptr;

bool endsWith(const char* text, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return length > n && std::memcmp(text + length - n, suffix, n) == 0;
}

bool isFolder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool setBuffer(const std::string& path) {
    if (path.size() >= sizeof wu_filenameBuf) return false;
    std::memcpy(wu_filenameBuf, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

extern "C" {

int32_t FindUserTrasheDir(const char* folder, char* out) {
    if (folder == nullptr || out == nullptr || !setBuffer(folder)) return 0;
    const size_t length = std::strlen(wu_filenameBuf);
    const std::string uid = std::to_string(getuid());

    // The user's own freedesktop trash at a volume's top is already the user's folder.
    if (endsWith(wu_filenameBuf, length, ("/.Trash-" + uid).c_str())) {
        if (!isFolder(wu_filenameBuf) || length >= VX_MAX_PATH) return 0;
        std::memmove(out, wu_filenameBuf, length + 1);
        return 1;
    }
    if (!endsWith(wu_filenameBuf, length, "/.Trashes") &&
        !endsWith(wu_filenameBuf, length, "/.Trash"))
        return 0;
    const int n = std::snprintf(wu_filenameBuf + length, sizeof wu_filenameBuf - length, "/%i",
                                int(getuid()));
    if (n < 0 || length + size_t(n) >= VX_MAX_PATH || !isFolder(wu_filenameBuf)) return 0;
    std::memmove(out, wu_filenameBuf, length + size_t(n) + 1);
    return 1;
}

uint32_t CountFiles(const char* folder) {
    if (!vx::shouldContinue() || folder == nullptr) return 0;
    char own[VX_MAX_PATH];
    if (FindUserTrasheDir(folder, own)) return CountFiles(own);

    DIR* dir = opendir(folder);
    if (dir == nullptr) return 0;
    const std::string prefix =
        std::string(folder) + (folder[std::strlen(folder) - 1] == '/' ? "" : "/");
    uint32_t count = 0;
    bool more = true;
    while (more) {
        // Entries come in fetches of twenty; the continue slot is asked after each one.
        size_t fetched = 0;
        while (fetched < kFetch) {
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                more = false;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            ++fetched;
            const std::string path = prefix + entry->d_name;
            bool folderEntry = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                folderEntry = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (folderEntry) {
                count += CountFiles(path.c_str());
                if (!vx::shouldContinue()) {
                    closedir(dir);
                    return count;
                }
            } else if (setBuffer(path) && access(wu_filenameBuf, W_OK) == 0 &&
                       entry->d_name[0] != '.') {
                ++count;
            }
        }
        if (fetched > 0 && !vx::shouldContinue()) break;
    }
    closedir(dir);
    return count;
}

void SetWipeRecordHandlers(WipeRecordSaveHandler save, WipeRecordDeleteHandler remove) {
    g_saveRecord = save;
    g_deleteRecord = remove;
}

void SaveWipeFileName(const char* path, const char* name) {
    if (g_saveRecord && path && name) g_saveRecord(path, name);
}

void DeleteSavedFile(const char* name) {
    if (g_deleteRecord && name) g_deleteRecord(name);
}
}
