#include "files/ftree.h"

#include "files/file_utils.h"

#include <QFile>
#include <QStorageInfo>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetSize = 36;
constexpr int kPositions = 255; // longest file name
constexpr int kNameBuffer = 256;

FTreeNode* newNode(const char* name, size_t len, FTreeNode* parent) {
    auto* n = static_cast<FTreeNode*>(std::calloc(1, sizeof(FTreeNode)));
    n->name = static_cast<char*>(std::malloc(len + 1));
    std::memcpy(n->name, name, len);
    n->name[len] = '\0';
    n->parent = parent;
    return n;
}

FTreeNode* findChild(const FTreeNode* node, const char* name, size_t len) {
    for (int32_t i = 0; i < node->childCount; ++i) {
        const char* c = node->children[i]->name;
        if (std::strlen(c) == len && std::memcmp(c, name, len) == 0) return node->children[i];
    }
    return nullptr;
}

FTreeNode* appendChild(FTreeNode* node, const char* name, size_t len, FTreeNode* parent) {
    auto** grown = static_cast<FTreeNode**>(
        std::realloc(node->children, sizeof(FTreeNode*) * size_t(node->childCount + 1)));
    node->children = grown;
    FTreeNode* child = newNode(name, len, parent);
    node->children[node->childCount++] = child;
    return child;
}

// Calls fn(component, length) for each non-empty component of path.
template <class Fn> void forEachComponent(const char* path, Fn fn) {
    const char* p = path;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        if (p > start && !fn(start, size_t(p - start))) return;
    }
}

const char* shownName(const FTreeNode* n) {
    return n->newName ? n->newName : n->name;
}

// Appends text at *len in a kItemPathBuffer buffer; false (and nothing changed) when it does
// not fit.
bool appendBounded(char* buffer, size_t* len, const char* text) {
    const size_t n = std::strlen(text);
    if (*len + n >= size_t(kItemPathBuffer)) return false;
    std::memcpy(buffer + *len, text, n + 1);
    *len += n;
    return true;
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Mount points of the volumes a file could be restored onto (pseudo file systems have no size).
QList<QByteArray> mountedVolumeNames() {
    QList<QByteArray> names;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.bytesTotal() > 0) names.append(QFile::encodeName(v.rootPath()));
    return names;
}

// A relative path that stays inside the destination: not absolute, no ".." component.
bool isContainedRelativePath(const char* path) {
    if (path[0] == '/') return false;
    bool escapes = false;
    forEachComponent(path, [&escapes](const char* c, size_t len) {
        if (len == 2 && c[0] == '.' && c[1] == '.') escapes = true;
        return !escapes;
    });
    return !escapes;
}

} // namespace

FTreeNode* CreateFileTree(const PathList& list) {
    const QByteArray first = list.isEmpty() ? QByteArray() : list.first();
    const bool absolute = first.size() < kItemPathBuffer && first.startsWith('/');
    FTreeNode* root = newNode(absolute ? "/" : "", absolute ? 1 : 0, nullptr);
    for (const QByteArray& path : list) {
        if (path.size() >= kItemPathBuffer) continue;
        FTreeNode* current = root;
        forEachComponent(path.constData(), [&](const char* c, size_t len) {
            FTreeNode* child = findChild(current, c, len);
            if (!child) child = appendChild(current, c, len, current == root ? nullptr : current);
            current = child;
            return true;
        });
    }
    return root;
}

int32_t RenameVolumeAmong(FTreeNode* node, const QList<QByteArray>& volumes) {
    static const char kForms[] = "_0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string name = node->name;
    std::string form;
    for (const char c : std::string(kForms)) {
        form = name;
        for (char& ch : form)
            if (ch == '\\') ch = c;
        // A first-level folder is the path "/" + its name; it clashes with a volume mounted there.
        if (!volumes.contains(QByteArray::fromStdString("/" + form)) &&
            !volumes.contains(QByteArray::fromStdString(form))) {
            std::free(node->newName);
            node->newName = strdup(form.c_str());
            return 1;
        }
    }
    std::free(node->newName);
    node->newName = strdup(form.c_str());
    return 0;
}

extern "C" {

void AddPath2FTree(FTreeNode* root, const char* path) {
    if (!root || !path) return;
    FTreeNode* current = root;
    forEachComponent(path, [&](const char* c, size_t len) {
        FTreeNode* child = findChild(current, c, len);
        if (!child) child = appendChild(current, c, len, current);
        current = child;
        return true;
    });
}

FTreeNode* Path2Node(FTreeNode* node, const char* path) {
    if (!node || !path) return nullptr;
    if (std::strcmp(path, "/") == 0) return node;
    FTreeNode* current = node;
    forEachComponent(path, [&](const char* c, size_t len) {
        current = findChild(current, c, len);
        return current != nullptr;
    });
    return current;
}

int32_t FindAndRenameBackSlash(FTreeNode* node, FTreeNode* commonNode) {
    if (!node) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < node->childCount; ++i)
        count += FindAndRenameBackSlash(node->children[i], commonNode);
    if (node->newName || !std::strchr(node->name, '\\')) return count;
    if (commonNode && node != commonNode) {
        if (!node->parent) return count;
        for (FTreeNode* up = node->parent; up; up = up->parent) {
            if (up == commonNode) {
                RenameChildren(node->parent);
                return count + 1;
            }
        }
        return count;
    }
    if (!node->parent)
        RenameVolume(node);
    else
        RenameChildren(node->parent);
    return count + 1;
}

int32_t RenameChildren(FTreeNode* parent) {
    if (!parent) return 0;
    // counts[p]: names with an alphabet character at p; used[k][p]: some name has k at p.
    int counts[kPositions] = {};
    bool used[kAlphabetSize][kPositions] = {};
    size_t maxLen = 0;
    for (int32_t i = 0; i < parent->childCount; ++i) {
        const char* name = parent->children[i]->name;
        const size_t len = std::strlen(name);
        maxLen = std::max(maxLen, len);
        for (size_t p = 0; p < len && p < size_t(kPositions); ++p) {
            const char* hit =
                std::strchr(kAlphabet, std::tolower(static_cast<unsigned char>(name[p])));
            if (!hit || *hit == '\0') continue;
            ++counts[p];
            used[hit - kAlphabet][p] = true;
        }
    }
    size_t length = maxLen <= 254 ? maxLen + 1 : maxLen;
    if (length > 255) return 0;

    std::vector<FTreeNode*> renamed;
    for (int32_t i = 0; i < parent->childCount; ++i)
        if (std::strchr(parent->children[i]->name, '\\')) renamed.push_back(parent->children[i]);
    std::vector<std::string> candidates(renamed.size());

    bool done = false;
    for (; length < size_t(kNameBuffer) && !done; ++length) {
        int c[kPositions];
        bool u[kAlphabetSize][kPositions];
        std::memcpy(c, counts, sizeof c);
        std::memcpy(u, used, sizeof u);
        done = true;
        for (size_t r = 0; r < renamed.size(); ++r) {
            const char* name = renamed[r]->name;
            const size_t nameLen = std::strlen(name);
            std::string candidate(length, '_');
            for (size_t p = 0; p < nameLen && p < length; ++p)
                candidate[p] = name[p] == '\\' ? '_' : name[p];
            bool placed = false;
            for (size_t p = length; p-- > 0 && !placed;) {
                if (p < nameLen && name[p] == '\\') continue;
                if (p >= size_t(kPositions) || c[p] >= kAlphabetSize) continue;
                for (int k = 0; k < kAlphabetSize; ++k) {
                    if (u[k][p]) continue;
                    candidate[p] = kAlphabet[k];
                    ++c[p];
                    u[k][p] = true;
                    placed = true;
                    break;
                }
            }
            candidates[r] = candidate;
            if (!placed) done = false;
        }
        if (done) break;
    }
    // On failure every name keeps the candidate of the last attempt.
    for (size_t r = 0; r < renamed.size(); ++r) {
        std::free(renamed[r]->newName);
        renamed[r]->newName = strdup(candidates[r].c_str());
    }
    return done ? 1 : 0;
}

int32_t RenameVolume(FTreeNode* node) {
    if (!node) return 0;
    return RenameVolumeAmong(node, mountedVolumeNames());
}

void WritePath(FTreeNode* node, char* actualPath, char* newPath, int fork) {
    size_t actualLen = std::strlen(actualPath);
    size_t newLen = std::strlen(newPath);
    const size_t savedActual = actualLen;
    const size_t savedNew = newLen;
    // A path that would not fit its buffer is left out, with everything below it.
    if (appendBounded(actualPath, &actualLen, node->name) &&
        appendBounded(newPath, &newLen, shownName(node))) {
        if (std::strcmp(actualPath, newPath) != 0) {
            std::string record = newPath;
            for (char& ch : record)
                if (ch == '/') ch = '\\';
            record += '\n';
            record += actualPath;
            record += '\n';
            writeAll(fork, record.data(), record.size());
        }
        if (node->childCount > 0 && appendBounded(actualPath, &actualLen, "/") &&
            appendBounded(newPath, &newLen, "/")) {
            for (int32_t i = 0; i < node->childCount; ++i)
                WritePath(node->children[i], actualPath, newPath, fork);
        }
    }
    actualPath[savedActual] = '\0';
    newPath[savedNew] = '\0';
}

int32_t WriteFTreeToFile(FTreeNode* root, FTreeNode* commonNode, const char* path) {
    if (!root || !path) return -1;
    int fd;
    do {
        // A name taken meanwhile, or a link put there, is never written through.
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    char actualPath[kItemPathBuffer] = "";
    char newPath[kItemPathBuffer] = "";
    FTreeNode* from = commonNode;
    if (!commonNode) {
        from = root;
        if (std::strcmp(root->name, "/") == 0) {
            std::strcpy(actualPath, "/");
            std::strcpy(newPath, "/");
        }
    }
    for (int32_t i = 0; i < from->childCount; ++i)
        WritePath(from->children[i], actualPath, newPath, fd);
    ::close(fd);
    return 0;
}

void DisposeFTree(FTreeNode* node) {
    if (!node) return;
    for (int32_t i = 0; i < node->childCount; ++i)
        DisposeFTree(node->children[i]);
    std::free(node->children);
    std::free(node->name);
    std::free(node->newName);
    std::free(node);
}

void dict_init(dict* map, int32_t ownsStrings) {
    if (!map) return;
    map->count = 0;
    map->entries = nullptr;
    map->ownsStrings = ownsStrings;
}

dict_entry* dict_lookup_entry(const dict* map, const char* key) {
    if (!map || !key) return nullptr;
    for (int32_t i = 0; i < map->count; ++i)
        if (std::strcmp(map->entries[i].key, key) == 0) return &map->entries[i];
    return nullptr;
}

const char* dict_lookup(const dict* map, const char* key) {
    const dict_entry* e = dict_lookup_entry(map, key);
    return e ? e->value : nullptr;
}

void dict_add(dict* map, char* key, char* value) {
    if (!map || !key) return;
    if (dict_entry* e = dict_lookup_entry(map, key)) {
        if (map->ownsStrings) {
            if (e->key != key) std::free(e->key);
            if (e->value != value) std::free(e->value);
        }
        e->key = key;
        e->value = value;
        return;
    }
    auto* grown = static_cast<dict_entry*>(
        std::realloc(map->entries, sizeof(dict_entry) * size_t(map->count + 1)));
    map->entries = grown;
    map->entries[map->count++] = dict_entry{key, value};
}

void dict_free(dict* map) {
    if (!map) return;
    if (map->ownsStrings) {
        for (int32_t i = 0; i < map->count; ++i) {
            std::free(map->entries[i].key);
            std::free(map->entries[i].value);
        }
    }
    std::free(map->entries);
    map->count = 0;
    map->entries = nullptr;
    map->ownsStrings = 0;
}

int32_t EncryptInFnCallback(const char* relativeName, char* out, void* cookie) {
    auto* commonNode = static_cast<FTreeNode*>(cookie);
    if (!relativeName || !out) return 0;
    // out may be relativeName itself.
    const std::string relative = relativeName;
    std::memmove(out, relative.c_str(), std::min(relative.size() + 1, size_t(kItemPathBuffer)));
    out[kItemPathBuffer - 1] = '\0';
    FTreeNode* node = Path2Node(commonNode, relative.c_str());
    if (!node) return 0;
    std::string name = shownName(node);
    for (FTreeNode* up = node->parent; up && up != commonNode; up = up->parent)
        name = std::string(shownName(up)) + "\\" + name;
    if (std::strcmp(commonNode->name, "/") == 0) name = "\\" + name;
    if (name.size() >= size_t(kItemPathBuffer)) return 0;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 1;
}

int32_t DecryptAuxFnCallback(const char* auxPath, void* cookie) {
    auto* aux = static_cast<DecryptAuxCookie*>(cookie);
    if (!auxPath || !aux || !aux->map) return 0;
    std::string path;
    if (auxPath[0] == '/')
        path = auxPath;
    else
        path = std::string(aux->destFolder ? aux->destFolder : "") + (*auxPath ? auxPath + 1 : "");
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char key[kItemPathBuffer];
    char value[kItemPathBuffer];
    // Removes one trailing line feed; false when there was none.
    auto chomp = [](char* s) {
        const size_t n = std::strlen(s);
        if (n == 0 || s[n - 1] != '\n') return false;
        s[n - 1] = '\0';
        return true;
    };
    while (std::fgets(key, sizeof key, f)) {
        // A value cut short by the end of the file is not used.
        if (!std::fgets(value, sizeof value, f) || !chomp(value)) break;
        chomp(key);
        dict_add(aux->map, strdup(key), strdup(value));
    }
    std::fclose(f);
    return 1;
}

int32_t DecryptOutFnCallback(const char* archiveName, char* out, void* cookie) {
    auto* map = static_cast<dict*>(cookie);
    if (!archiveName || !out || !map) return 0;
    std::string key = archiveName;
    for (char& ch : key)
        if (ch == '/') ch = '\\';
    const char* value = dict_lookup(map, key.c_str());
    if (!value || !isContainedRelativePath(value)) return 0;
    const size_t n = std::strlen(value);
    if (n >= size_t(kItemPathBuffer)) return 0;
    std::memcpy(out, value, n + 1);
    return 1;
}
}
