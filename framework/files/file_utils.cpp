#include "files/file_utils.h"

#include "vornex/sdk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

QStringList components(const QString& path) {
    QStringList out;
    if (path.startsWith('/')) out.append(QStringLiteral("/"));
    out.append(path.split('/', Qt::SkipEmptyParts));
    return out;
}

bool isExistingFolder(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Everything below dir, a folder before its contents, names sorted byte-wise so the order
// does not depend on the file system. Links are listed, never followed.
void enumerate(const std::string& dir, const std::string& relative, std::vector<std::string>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const std::string full = dir + "/" + name;
        out.push_back(rel);
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) enumerate(full, rel, out);
    }
}

} // namespace

bool IsSubPath(const QString& folder, const QString& path) {
    const QStringList f = components(folder);
    const QStringList p = components(path);
    if (p.size() <= f.size()) return false;
    for (qsizetype i = 0; i < f.size(); ++i)
        if (f[i] != p[i]) return false;
    return true;
}

void DeleteSubFiles(QStringList& list) {
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (i >= list.size() || !isExistingFolder(list[i])) continue;
        for (qsizetype j = list.size() - 1; j >= 0; --j) {
            if (j == i) continue;
            if (list[j] == list[i] || IsSubPath(list[i], list[j])) {
                list.removeAt(j);
                if (j < i) --i;
            }
        }
    }
}

void DeleteNotExistFiles(QStringList& list) {
    list.removeIf([](const QString& path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) != 0;
    });
}

QString GetCommonPath(const QStringList& list) {
    if (list.isEmpty()) return QStringLiteral("/");
    QStringList common = components(list.first());
    if (common.size() > 1 || (common.size() == 1 && common[0] != "/")) common.removeLast();
    for (qsizetype e = 1; e < list.size(); ++e) {
        const QStringList other = components(list[e]);
        const qsizetype n = std::min(common.size(), other.size());
        qsizetype k = 0;
        while (k < n && common[k] == other[k])
            ++k;
        common = common.mid(0, k);
    }
    QString path;
    if (!common.isEmpty() && common[0] == "/") {
        common.removeFirst();
        path = "/" + common.join('/');
    } else {
        path = common.join('/');
    }
    if (!path.endsWith('/')) path += '/';
    return path;
}

void AddSubFiles(QStringList& list) {
    const qsizetype n = list.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isExistingFolder(list[i])) continue;
        const QString base = list[i].endsWith('/') ? list[i] : list[i] + '/';
        std::vector<std::string> below;
        enumerate(QFile::encodeName(list[i]).toStdString(), std::string(), below);
        for (const std::string& rel : below)
            list.append(base + QFile::decodeName(rel.c_str()));
    }
}

bool RefreshFileSystem(const QString&) {
    return true;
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
