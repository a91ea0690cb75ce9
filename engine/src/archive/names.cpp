// Stored names and host paths, both ways (see the header).
#include "archive/names.h"

#include <cstring>

#include "archive/archive_state.h"
#include "engine_state.h"
#include "vornex/archive.h"
#include "vornex/files.h"
#include "vornex/sdk.h"

namespace vx {

int32_t hostForm(const char* stored, uint32_t n, char* out, uint32_t* outLength) {
    char raw[VX_ARCHIVE_NAME_MAX + 1];
    std::memcpy(raw, stored, n);
    raw[n] = '\0';
    bool holdsZero = std::strlen(raw) != n || n >= VX_MAX_PATH;
    int32_t rc = SDKCvtOutPath(raw, out);
    if (rc != 0) return rc;
    *outLength = holdsZero ? n : uint32_t(std::strlen(out));
    return kVxOK;
}

int32_t destinationOf(const char* name, char* destination) {
    const char* folder = Archive_cSourceDir ? Archive_cSourceDir : "";
    if (Archive_bDirStructure && Archive_bRelativePaths)
        return AddTwoDir(destination, folder, name);
    if (Archive_bDirStructure) {
        if (std::strlen(name) >= VX_MAX_PATH) return kVxErrNameTooLong;
        std::strcpy(destination, name);
        return kVxOK;
    }
    const char* leaf = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == ':' || *p == '/') leaf = p + 1;
    return AddTwoDir(destination, folder, leaf);
}

} // namespace vx

extern "C" {

int32_t SDKCvtInPath(const char* source, char* destination) {
    if (source == nullptr || destination == nullptr) return kVxErrNullArgument;
    if (destination != source) {
        size_t n = strnlen(source, VX_MAX_PATH - 1);
        std::memmove(destination, source, n);
        destination[n] = '\0';
    }
    if (SDK_InFilenameCallback &&
        SDK_InFilenameCallback(destination, destination, SDK_InFilenameCookie) != 0) {
        destination[VX_MAX_PATH - 1] = '\0';
        return kVxOK;
    }
    replace_char(destination, '/', '\\');
    return kVxOK;
}

int32_t ArchiveInitFilename(const char* path, char* out) {
    if (path == nullptr || out == nullptr) return kVxErrNullArgument;
    std::memset(out, 0, VX_MAX_PATH);
    size_t len = std::strlen(path);
    const char* name = path;
    if (!Archive_bDirStructure) {
        for (size_t i = len; i-- > 1;) {
            if (path[i] == '\\' || path[i] == ':' || path[i] == '/') {
                name = path + i + 1;
                break;
            }
        }
    } else if (Archive_bRelativePaths) {
        if (len <= Archive_nDirLen || Archive_cSourceDir == nullptr ||
            std::memcmp(path, Archive_cSourceDir, Archive_nDirLen) != 0)
            return kVxErrFilename;
        name = path + Archive_nDirLen;
    }
    if (std::strlen(name) >= VX_MAX_PATH) return kVxErrNameTooLong;
    std::strcpy(out, name);
    return SDKCvtInPath(out, out);
}

int32_t SDKCvtOutPath(const char* stored, char* out) {
    if (stored == nullptr || out == nullptr) return kVxErrNullArgument;
    char buf[VX_MAX_PATH];
    size_t n = strnlen(stored, VX_MAX_PATH - 1);
    std::memcpy(buf, stored, n);
    buf[n] = '\0';
    if (SDK_OutFilenameCallback && vx::isMac9()) {
        char mapped[VX_MAX_PATH];
        std::memcpy(mapped, buf, n + 1);
        if (SDK_OutFilenameCallback(buf, mapped, SDK_OutFilenameCookie) != 0) {
            mapped[VX_MAX_PATH - 1] = '\0';
            std::strcpy(out, mapped);
            return kVxOK;
        }
    }
    const char* from = buf;
    if (Archive_nOsTag == VX_OSTAG_WIN) {
        const char* colon = std::strchr(buf, ':');
        if (colon) from = colon + 1;
    }
    std::memmove(out, from, std::strlen(from) + 1);
    replace_char(out, '\\', '/');
    return kVxOK;
}

int32_t AddTwoDir(char* out, const char* folder, const char* name) {
    if (out == nullptr || folder == nullptr || name == nullptr) return kVxErrNullArgument;
    auto sep = [](char c) { return c == '\\' || c == ':' || c == '/'; };
    size_t f = std::strlen(folder);
    bool addSlash = f == 0 || !sep(folder[f - 1]);
    const char* tail = sep(name[0]) ? name + 1 : name;
    size_t t = std::strlen(tail);
    if (f + (addSlash ? 1 : 0) + t >= VX_MAX_PATH) return kVxErrNameTooLong;
    char joined[VX_MAX_PATH];
    std::memcpy(joined, folder, f);
    size_t k = f;
    if (addSlash) joined[k++] = '/';
    std::memcpy(joined + k, tail, t + 1);
    std::strcpy(out, joined);
    return kVxOK;
}

// The application's own names, offered again once its out-filename callback is installed.
int32_t ArchiveRefreshFilenames(void) {
    if (!SDK_OutFilenameCallback || !vx::isMac9()) return kVxOK;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!vx::shouldContinue()) return kVxErrCancelled;
        char mapped[VX_MAX_PATH];
        std::strcpy(mapped, vx::tableGet(Archive_arrFilename, i));
        if (SDK_OutFilenameCallback(vx::tableGet(Archive_arrFilename, i), mapped,
                                    SDK_OutFilenameCookie) == 0)
            continue;
        mapped[VX_MAX_PATH - 1] = '\0';
        uint32_t n = uint32_t(std::strlen(mapped));
        char* fresh = vx::secureString(mapped, n);
        if (fresh == nullptr) return kVxErrMemory;
        sfree(vx::tableGet(Archive_arrFilename, i));
        vx::tableSet(Archive_arrFilename, i, fresh);
        Archive_arrFilenameLength[i] = n;
    }
    return kVxOK;
}

} // extern "C"
