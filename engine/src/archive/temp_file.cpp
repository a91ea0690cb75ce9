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

std::string randomTag() {
    uint8_t bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes))
        memrand(bytes, sizeof bytes); // the name only needs to be new; O_EXCL makes it safe
    char hex[13];
    for (size_t i = 0; i < sizeof bytes; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return std::string(hex, 12);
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

TempFile::~TempFile() {
    discard();
}

int TempFile::descriptor() const {
    return forkDescriptor(m_fork);
}

bool TempFile::create(int dirfd, const std::string& leaf, bool plain) {
    discard();
    m_plain = plain;
    if (leaf.empty()) {
        errno = EINVAL;
        return false;
    }
    int folder = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) return false;
    // A long leaf is shortened in the temporary name only: the final name is unchanged.
    std::string base = leaf.substr(0, kNameMax - kDecoration);
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string name = "." + base + "." + randomTag() + ".vxtmp";
        int fd = openat(folder, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            int err = errno;
            close(folder);
            errno = err;
            return false;
        }
        int32_t fork = adoptFork(fd, VX_FILE_WRITE);
        if (fork < 0) {
            int err = errno;
            unlinkat(folder, name.c_str(), 0);
            close(folder);
            errno = err;
            return false;
        }
        m_dirfd = folder;
        m_fork = fork;
        m_leaf = leaf;
        m_temp = name;
        return true;
    }
    close(folder);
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
    if (err == 0 && renameat(m_dirfd, m_temp.c_str(), m_dirfd, m_leaf.c_str()) != 0) err = errno;
    if (err != 0) {
        noteFailure(m_leaf.c_str(), err);
        discard();
        errno = err;
        return false;
    }
    m_temp.clear();
    // The new name must survive a crash too. File systems that cannot sync a folder say so
    // with EINVAL; that is not a failure of this file.
    if (fsync(m_dirfd) != 0 && errno != EINVAL) err = errno;
    close(m_dirfd);
    m_dirfd = -1;
    errno = err;
    return err == 0;
}

void TempFile::discard() {
    if (m_fork >= 0 && m_plain) overwriteQuietly(m_fork);
    if (m_fork >= 0) File_Close(m_fork);
    m_fork = -1;
    if (m_dirfd >= 0) {
        if (!m_temp.empty()) unlinkat(m_dirfd, m_temp.c_str(), 0);
        close(m_dirfd);
    }
    m_dirfd = -1;
    m_temp.clear();
    m_leaf.clear();
}

} // namespace vx
