// Temporary files beside their final names (see the header).
#include "archive/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "archive/forks.h"
#include "engine_state.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace vx {

namespace {

// Decrypted data of an unfinished extraction is overwritten with the disk passes before its
// name goes, like every temporary file of the suite. The operation has already failed or been
// cancelled, so no callback is asked on the way. Closes the fork.
void overwriteQuietly(int32_t& fork) {
    const SDKProgressCallback progress = SDK_ProgressCallback;
    void* const progressCookie = SDK_ProgressCookie;
    const SDKContinueCallback keepGoing = SDK_ContinueCallback;
    void* const continueCookie = SDK_ContinueCookie;
    SDK_ProgressCallback = nullptr;
    SDK_ContinueCallback = nullptr;
    struct statvfs volume;
    const int fd = forkDescriptor(fork);
    const uint32_t block = fd >= 0 && fstatvfs(fd, &volume) == 0 ? uint32_t(volume.f_frsize) : 0;
    if (WipeFileHandle(fork, "", block) != kVxErrMemory) fork = -1;
    SDK_ProgressCallback = progress;
    SDK_ProgressCookie = progressCookie;
    SDK_ContinueCallback = keepGoing;
    SDK_ContinueCookie = continueCookie;
}

// Room in a name for ".", ".", 12 hexadecimal digits and ".vxtmp".
constexpr size_t kNameMax = 255;
constexpr size_t kDecoration = 1 + 1 + 12 + 6;

// Names only need to be new and hard to guess (O_EXCL makes them safe): one secret seed per
// process, stepped and mixed for each name (SplitMix64), instead of a system call per file.
std::string randomTag() {
    static uint64_t state = [] {
        uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed))
            memrand(&seed, sizeof seed);
        return seed;
    }();
    static std::mutex guard;
    uint64_t z;
    {
        std::lock_guard<std::mutex> hold(guard);
        z = (state += 0x9E3779B97F4A7C15ull);
    }
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    static const char kHex[] = "0123456789abcdef";
    std::string tag(12, '0');
    for (size_t i = 0; i < tag.size(); ++i)
        tag[i] = kHex[(z >> (4 * i)) & 15];
    return tag;
}

// The user's name of a folder's entry, for a question: the folder as the kernel names it.
std::string shownNameOf(int dirfd, const std::string& leaf) {
    char link[64], path[VX_MAX_PATH];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return leaf;
    std::string shown(path, size_t(n));
    if (shown.back() != '/') shown += '/';
    return shown + leaf;
}

// A rename that never replaces: renameat2's flag, else a hard link (which fails on a taken
// name) and the old name's removal, else (no hard links: FAT, some network file systems) a
// check just before a plain rename.
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    if (linkat(fromDir, from, toDir, to, 0) == 0) {
        (void)unlinkat(fromDir, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;
    struct stat st;
    if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return renameat(fromDir, from, toDir, to);
}

// Wipes and closes a plain temporary file that is not going to be published.
void wipeQuietly(int32_t fork) {
    if (fork >= 0) overwriteQuietly(fork);
    if (fork >= 0) File_Close(fork);
}

} // namespace

mode_t currentUmask() {
    // umask() can only be read by setting it, which would race with other threads creating
    // files; the kernel shows it in the process status instead.
    mode_t mask = 077;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value & 0777);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

FolderHandle::~FolderHandle() {
    if (m_fd >= 0) close(m_fd);
}

bool FolderHandle::device(dev_t* out) {
    if (!m_known) {
        struct stat st;
        if (fstat(m_fd, &st) != 0) return false;
        m_device = st.st_dev;
        m_known = true;
    }
    *out = m_device;
    return true;
}

TempFile::~TempFile() {
    discard();
}

int TempFile::descriptor() const {
    return forkDescriptor(m_fork);
}

bool TempFile::create(int dirfd, const std::string& leaf, bool plain) {
    discard();
    int folder = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) return false;
    return create(std::make_shared<FolderHandle>(folder), leaf, plain);
}

bool TempFile::create(const Folder& folder, const std::string& leaf, bool plain) {
    if (!createSettled(folder, leaf, plain, false)) return false;
    struct stat st;
    m_replace = fstatat(folder->fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return true;
}

bool TempFile::createSettled(const Folder& folder, const std::string& leaf, bool plain,
                             bool replace) {
    discard();
    m_plain = plain;
    if (leaf.empty() || folder == nullptr) {
        errno = EINVAL;
        return false;
    }
    // A long leaf is shortened in the temporary name only: the final name is unchanged.
    std::string base = leaf.substr(0, kNameMax - kDecoration);
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string name = "." + base + "." + randomTag() + ".vxtmp";
        int fd = openat(folder->fd(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        int32_t fork = adoptFork(fd, VX_FILE_WRITE);
        if (fork < 0) {
            int err = errno;
            unlinkat(folder->fd(), name.c_str(), 0);
            errno = err;
            return false;
        }
        m_folder = folder;
        m_fork = fork;
        m_leaf = leaf;
        m_temp = name;
        m_replace = replace;
        m_shown.clear();
        return true;
    }
    errno = EEXIST;
    return false;
}

bool TempFile::commit() {
    if (!active()) {
        errno = EBADF;
        return false;
    }
    int err = 0;
    if (int rc = File_commit(m_fork); rc != 0) err = rc;
    if (File_Close(m_fork) != 0 && err == 0) err = errno ? errno : EIO;
    m_fork = -1;
    const int dirfd = m_folder->fd();
    FinishedFile named{m_folder, m_temp, m_leaf, m_plain, -1, m_replace, m_shown};
    if (err == 0 && !takeFinalName(named)) err = errno;
    if (err != 0) {
        const std::string shown = m_shown.empty() ? shownNameOf(dirfd, m_leaf) : m_shown;
        if (err == EEXIST)
            noteFailure(shown.c_str(), "a file of this name appeared meanwhile; it was kept");
        else if (err == ECANCELED)
            noteFailure(shown.c_str(), "a file of this name appeared meanwhile; it was kept, "
                                       "and the new one was not written");
        else
            noteFailure(shown.c_str(), err);
        discard();
        errno = err;
        return false;
    }
    m_temp.clear();
    // The new name must survive a crash too. File systems that cannot sync a folder say so
    // with EINVAL; that is not a failure of this file.
    if (fsync(dirfd) != 0 && errno != EINVAL) err = errno;
    m_folder.reset();
    m_leaf.clear();
    errno = err;
    return err == 0;
}

bool TempFile::finishLater(FinishedFile* out, bool keepOpen) {
    if (!active()) {
        errno = EBADF;
        return false;
    }
    int fd = -1;
    bool ok;
    if (keepOpen) {
        fd = releaseFork(m_fork);
        ok = fd >= 0;
    } else {
        ok = File_Close(m_fork) == 0;
    }
    const int err = errno ? errno : EIO;
    m_fork = -1;
    FinishedFile done{std::move(m_folder), std::move(m_temp), std::move(m_leaf), m_plain, fd,
                      m_replace,           std::move(m_shown)};
    m_folder.reset();
    m_temp.clear();
    m_leaf.clear();
    if (!ok) {
        noteFailure(done.leaf.c_str(), err);
        removeFinished(done);
        errno = err;
        return false;
    }
    *out = std::move(done);
    return true;
}

void TempFile::discard() {
    if (m_fork >= 0 && m_plain) overwriteQuietly(m_fork);
    if (m_fork >= 0) File_Close(m_fork);
    m_fork = -1;
    if (m_folder && !m_temp.empty()) unlinkat(m_folder->fd(), m_temp.c_str(), 0);
    m_folder.reset();
    m_temp.clear();
    m_leaf.clear();
    m_shown.clear();
}

bool takeFinalName(FinishedFile& file) {
    const int dirfd = file.folder->fd();
    if (file.replace) return renameat(dirfd, file.temp.c_str(), dirfd, file.leaf.c_str()) == 0;
    int toDir = dirfd;
    std::string to = file.leaf;
    // Each answer naming another taken name is asked about again, a few times.
    for (int asked = 0;; ++asked) {
        if (renameNoReplace(dirfd, file.temp.c_str(), toDir, to.c_str()) == 0) return true;
        if (errno != EEXIST) return false;
        if (SDK_OverwriteCallback == nullptr || asked == 8) {
            errno = EEXIST;
            return false;
        }
        std::string shown = toDir != dirfd       ? to
                            : file.shown.empty() ? shownNameOf(dirfd, file.leaf)
                                                 : file.shown;
        if (shown.size() >= VX_MAX_PATH) {
            errno = ENAMETOOLONG;
            return false;
        }
        char answer[VX_MAX_PATH];
        std::memcpy(answer, shown.c_str(), shown.size() + 1);
        if (SDK_OverwriteCallback(shown.c_str(), answer, SDK_OverwriteCookie) == 0) {
            errno = ECANCELED;
            return false;
        }
        answer[VX_MAX_PATH - 1] = '\0';
        if (shown == answer) return renameat(dirfd, file.temp.c_str(), toDir, to.c_str()) == 0;
        toDir = AT_FDCWD;
        to = answer;
    }
}

void removeFinished(FinishedFile& file) {
    if (file.folder == nullptr || file.temp.empty()) {
        if (file.fd >= 0) close(file.fd);
        file.fd = -1;
        return;
    }
    if (file.plain) {
        if (file.fd < 0)
            file.fd = openat(file.folder->fd(), file.temp.c_str(),
                             O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (file.fd >= 0) wipeQuietly(adoptFork(file.fd, VX_FILE_WRITE));
    } else if (file.fd >= 0) {
        close(file.fd);
    }
    file.fd = -1;
    unlinkat(file.folder->fd(), file.temp.c_str(), 0);
}

} // namespace vx
