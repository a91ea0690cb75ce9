#include "files/file_utils.h"

#include "vornex/sdk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QList<QByteArray> components(const QByteArray& path) {
    QList<QByteArray> out;
    if (path.startsWith('/')) out.append(QByteArrayLiteral("/"));
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty()) out.append(part);
    return out;
}

// A folder itself, not a link to one.
bool isRealFolder(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Everything below the open folder dirfd (path dir), a folder before its contents, names
// sorted byte-wise so the order does not depend on the file system. Links are listed, never
// followed. The type readdir gives saves a look at each entry (a tree of thousands of small
// files spent a tenth of its encryption there); a file system that gives none is asked.
void enumerate(int dirfd, const QByteArray& relative, PathList& out, QList<uint8_t>* types) {
    DIR* d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return;
    }
    std::vector<std::pair<QByteArray, uint8_t>> names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(QByteArray(e->d_name), uint8_t(e->d_type));
    }
    std::sort(names.begin(), names.end());
    for (auto& [name, type] : names) {
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        out.push_back(rel);
        if (types) types->push_back(type);
        if (type != DT_DIR) continue;
        const int below =
            ::openat(::dirfd(d), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) enumerate(below, rel, out, types);
    }
    ::closedir(d);
}

} // namespace

bool IsSubPath(const QByteArray& folder, const QByteArray& path) {
    const QList<QByteArray> f = components(folder);
    const QList<QByteArray> p = components(path);
    if (p.size() <= f.size()) return false;
    for (qsizetype i = 0; i < f.size(); ++i)
        if (f[i] != p[i]) return false;
    return true;
}

void DeleteSubFiles(PathList& list) {
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (i >= list.size() || !isRealFolder(list[i])) continue;
        for (qsizetype j = list.size() - 1; j >= 0; --j) {
            if (j == i) continue;
            if (list[j] == list[i] || IsSubPath(list[i], list[j])) {
                list.removeAt(j);
                if (j < i) --i;
            }
        }
    }
}

void DeleteNotExistFiles(PathList& list) {
    list.removeIf([](const QByteArray& path) {
        struct stat st;
        return ::stat(path.constData(), &st) != 0;
    });
}

QByteArray GetCommonPath(const PathList& list) {
    if (list.isEmpty()) return QByteArrayLiteral("/");
    QList<QByteArray> common = components(list.first());
    if (common.size() > 1 || (common.size() == 1 && common[0] != "/")) common.removeLast();
    for (qsizetype e = 1; e < list.size(); ++e) {
        const QList<QByteArray> other = components(list[e]);
        const qsizetype n = std::min(common.size(), other.size());
        qsizetype k = 0;
        while (k < n && common[k] == other[k])
            ++k;
        common = common.mid(0, k);
    }
    QByteArray path;
    if (!common.isEmpty() && common[0] == "/") {
        common.removeFirst();
        path = '/' + common.join('/');
    } else {
        path = common.join('/');
    }
    if (!path.endsWith('/')) path += '/';
    return path;
}

void AddSubFiles(PathList& list, QList<uint8_t>* types) {
    const qsizetype n = list.size();
    if (types) types->fill(DT_UNKNOWN, n);
    for (qsizetype i = 0; i < n; ++i) {
        if (!isRealFolder(list[i])) continue;
        const QByteArray base = list[i].endsWith('/') ? list[i] : list[i] + '/';
        const int fd = ::open(list[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        PathList below;
        enumerate(fd, QByteArray(), below, types);
        for (const QByteArray& rel : below)
            list.append(base + rel);
    }
}

void AddSubFiles(PathList& list) {
    AddSubFiles(list, nullptr);
}

extern "C" {

char* GenerateIndexFile(const char* folder, const char* format, char* out) {
    if (!folder || !format || !out) return nullptr;
    SDK_srand();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint8_t bytes[8];
        memrand(bytes, sizeof bytes);
        unsigned long long value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | bytes[i];
        char name[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int nameLen = std::snprintf(name, sizeof name, format, value);
#pragma GCC diagnostic pop
        if (nameLen < 0 || size_t(nameLen) >= sizeof name) return nullptr;
        const int len = std::snprintf(out, kItemPathBuffer, "%s%s", folder, name);
        if (len < 0 || len >= kItemPathBuffer) return nullptr;
        // A dangling link is an existing object too: writing through it would create its target.
        struct stat st;
        if (::lstat(out, &st) != 0 && errno == ENOENT) return out;
    }
    return nullptr;
}

void ReplaceChar(char* text, char from, char to) {
    if (!text) return;
    for (char* p = text; *p; ++p)
        if (*p == from) *p = to;
}

int32_t GetUnixFileType(const char* path) {
    struct stat st;
    if (!path || ::lstat(path, &st) != 0) return 4;
    if (S_ISREG(st.st_mode)) return 0;
    if (S_ISDIR(st.st_mode)) return 1;
    if (S_ISLNK(st.st_mode)) return 2;
    return 3;
}
}
