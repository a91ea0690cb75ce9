// Extraction destinations. A stored name has already been turned into its host form (and
// through every name callback) when it arrives here; what is checked is exactly the path
// that is then created, component by component, below an open descriptor of the
// destination folder.
#include "archive/extract_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/archive_state.h"
#include "engine_state.h"
#include "vornex/sdk.h"

namespace vx {

void Landing::reset() {
    folder.reset();
    dirfd = -1;
    leaf.clear();
}

namespace {

// The folder of the last entry landed: its walk (root, components, link rule) and the open
// folder it led to.
struct LastLanding {
    std::string walk;
    Folder folder;
};
LastLanding g_last;

bool splitComponents(const char* rest, std::vector<std::string>& parts) {
    const char* p = rest;
    for (;;) {
        const char* slash = std::strchr(p, '/');
        size_t n = slash ? size_t(slash - p) : std::strlen(p);
        if (n == 0) return false;
        std::string part(p, n);
        if (part == "." || part == "..") return false;
        parts.push_back(std::move(part));
        if (!slash) return true;
        p = slash + 1;
    }
}

int openFolder(const char* path) {
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Creates the destination folder itself and its missing parents; the caller chose it, so its
// own links are followed.
bool makeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string prefix = path.substr(0, i);
            if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// The destination rules of a path: where its walk starts (root) and the components below.
int32_t splitEntryPath(const char* path, std::string& root, std::vector<std::string>& parts) {
    if (path == nullptr || *path == '\0') return kVxErrFilename;
    if (std::strlen(path) >= VX_MAX_PATH) return kVxErrNameTooLong;
    const char* rest;
    if (Archive_bDirStructure && !Archive_bRelativePaths) {
        if (!Archive_bAllowAbsolute || path[0] != '/') return kVxErrFilename;
        root = "/";
        rest = path + 1;
    } else {
        if (Archive_cSourceDir == nullptr || Archive_nDirLen == 0) return kVxErrFilename;
        root.assign(Archive_cSourceDir, Archive_nDirLen);
        if (std::strncmp(path, root.c_str(), root.size()) != 0) return kVxErrFilename;
        rest = path + root.size();
        if (root.back() != '/') {
            if (*rest != '/') return kVxErrFilename;
            ++rest;
        }
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
    }
    return splitComponents(rest, parts) ? kVxOK : kVxErrFilename;
}

} // namespace

int32_t checkEntryPath(const char* path) {
    std::string root;
    std::vector<std::string> parts;
    return splitEntryPath(path, root, parts);
}

int32_t landEntry(const char* path, bool create, Landing& out) {
    out.reset();
    const bool absolute = Archive_bDirStructure && !Archive_bRelativePaths;
    std::string root;
    std::vector<std::string> parts;
    int32_t rc = splitEntryPath(path, root, parts);
    if (rc != 0) return rc;

    // Entries of one folder follow each other: the folder walked to last serves again.
    std::string walk = root;
    walk += absolute ? '\1' : '\0';
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        walk += '/';
        walk += parts[i];
    }
    if (g_last.folder && g_last.walk == walk) {
        out.folder = g_last.folder;
        out.dirfd = out.folder->fd();
        out.leaf = parts.back();
        return kVxOK;
    }

    int fd = openFolder(root.c_str());
    if (fd < 0 && errno == ENOENT && create) {
        if (!makeFolders(root)) {
            noteFailure(root.c_str(), errno);
            return errno == EACCES || errno == EPERM ? kVxErrDestDir : kVxErrOpen;
        }
        fd = openFolder(root.c_str());
    }
    if (fd < 0) {
        noteFailure(root.c_str(), errno);
        return kVxErrOpen;
    }
    // Inside the destination no link is followed; absolute names (an explicit opt-in to
    // restore in place) take the host's folders as they are.
    const int follow = absolute ? 0 : O_NOFOLLOW;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* c = parts[i].c_str();
        int next = openat(fd, c, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(fd, c, 0777) != 0 && errno != EEXIST) {
                int err = errno;
                noteFailure(path, err);
                close(fd);
                return err == EACCES || err == EPERM || err == EROFS ? kVxErrDestDir : kVxErrOpen;
            }
            next = openat(fd, c, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
        }
        if (next < 0)
            noteFailure(path, errno == ENOTDIR || errno == ELOOP
                                  ? "a part of the path is not a folder"
                                  : std::strerror(errno));
        close(fd);
        if (next < 0) return kVxErrOpen;
        fd = next;
    }
    out.folder = std::make_shared<FolderHandle>(fd);
    out.dirfd = fd;
    out.leaf = parts.back();
    g_last = LastLanding{std::move(walk), out.folder};
    return kVxOK;
}

void forgetLandings() {
    g_last = LastLanding();
}

} // namespace vx
