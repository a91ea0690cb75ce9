// Extracted files through temporary files, and resource forks held until their data fork
// (see the header).
#include "archive/extract_file.h"

#include "engine_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "archive/archive_state.h"
#include "platform/catalog.h"
#include "platform/xattr.h"
#include "vornex/sdk.h"

namespace vx {

namespace {

struct HeldFork {
    bool held = false;
    std::string target;
    uint8_t* bytes = nullptr; // secure block
    uint32_t length = 0;
    EntryTimes times;
};

HeldFork g_held;
bool g_lost = false;

void dropHeld() {
    sfree(g_held.bytes);
    g_held.bytes = nullptr;
    g_held.length = 0;
    g_held.target.clear();
    g_held.held = false;
}

// Mode of a new file: what a plain create gives it.
mode_t newFileMode() {
    return 0644 & ~currentUmask();
}

// Sets the held fork on the regular file at the landed name; false when that fails.
bool setOnExisting(const Landing& at) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = openat(at.dirfd, at.leaf.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = openat(at.dirfd, at.leaf.c_str(), O_WRONLY | flags);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              writeResourceFork(fd, g_held.bytes, g_held.length) == 0;
    close(fd);
    return ok;
}

// Makes a new empty file at the landed name that carries the held fork.
bool setOnNewFile(const Landing& at) {
    TempFile file;
    if (!file.create(at.dirfd, at.leaf)) return false;
    return writeResourceFork(file.descriptor(), g_held.bytes, g_held.length) == 0 &&
           fchmod(file.descriptor(), newFileMode()) == 0 && file.commit();
}

} // namespace

int32_t checkDestination(const Landing& at, struct stat* existing, bool* exists) {
    *exists = false;
    if (fstatat(at.dirfd, at.leaf.c_str(), existing, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? kVxOK : kVxErrOpen;
    *exists = true;
    return S_ISREG(existing->st_mode) ? kVxOK : kVxErrOpen;
}

int32_t ExtractedFile::begin(const Landing& at, const std::string& target) {
    int32_t rc = checkDestination(at, &m_existing, &m_replaces);
    if (rc != 0) {
        noteFailure(target.c_str(), m_replaces ? "something other than a regular file is there"
                                               : std::strerror(errno));
        return rc;
    }
    if (!m_file.create(at.dirfd, at.leaf, true)) {
        noteFailure(target.c_str(), errno);
        return kVxErrOpen;
    }
    m_target = target;
    return kVxOK;
}

int32_t ExtractedFile::finish(const EntryTimes& times, const uint8_t* catalog) {
    const int fd = m_file.descriptor();
    if (fd < 0) return kVxErrWrite;
    // Set first, while the file is still the extracting user's and writable.
    if (resourceForkHeldFor(m_target)) {
        if (writeResourceFork(fd, g_held.bytes, g_held.length) != 0) g_lost = true;
        dropHeld();
    }
    mode_t mode = newFileMode();
    if (m_replaces) {
        (void)fchown(fd, m_existing.st_uid, m_existing.st_gid); // permitted to root only
        mode = m_existing.st_mode & 0777; // set-id bits never carry over to new content
    }
    if (fchmod(fd, mode) != 0) return kVxErrWrite;
    if (times.apply) {
        struct timespec t[2] = {{time_t(times.access), 0}, {time_t(times.modification), 0}};
        (void)futimens(fd, t);
    }
    if (catalog) (void)applyCatalogAt(m_file.folder(), m_file.name().c_str(), catalog);
    return m_file.commit() ? kVxOK : kVxErrWrite;
}

void holdResourceFork(const std::string& target, uint8_t* bytes, uint32_t length,
                      const EntryTimes& times) {
    dropHeld();
    g_held.held = true;
    g_held.target = target;
    g_held.bytes = bytes;
    g_held.length = length;
    g_held.times = times;
}

bool resourceForkHeldFor(const std::string& target) {
    return g_held.held && g_held.target == target;
}

void landResourceFork() {
    if (!g_held.held) return;
    Landing at;
    struct stat st;
    bool exists = false;
    bool ok = landEntry(g_held.target.c_str(), Archive_bDirStructure != 0, at) == kVxOK &&
              checkDestination(at, &st, &exists) == kVxOK &&
              (exists ? setOnExisting(at) : setOnNewFile(at));
    if (!ok) g_lost = true;
    if (ok && g_held.times.apply) {
        struct timespec t[2] = {{time_t(g_held.times.access), 0},
                                {time_t(g_held.times.modification), 0}};
        (void)utimensat(at.dirfd, at.leaf.c_str(), t, AT_SYMLINK_NOFOLLOW);
    }
    dropHeld();
}

void noteLostResourceFork() {
    g_lost = true;
}

void beginExtraction() {
    g_lost = false;
}

int32_t endExtraction(int32_t rc) {
    if (rc == kVxOK)
        landResourceFork();
    else
        dropHeld();
    if (rc == kVxOK && g_lost) rc = kVxErrWrite;
    g_lost = false;
    return rc;
}

void resetExtraction() {
    dropHeld();
    g_lost = false;
}

} // namespace vx
