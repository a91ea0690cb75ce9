// Secure deletion of one file: every pass of the cycle over both forks, then the unlink.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_state.h"
#include "platform/volume.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {
namespace {

uint32_t chunkSizeFor(int64_t length) {
    if (length > 1000000000) return 10000000;
    if (length > 10000000) return 1000000;
    if (length >= 1000) return uint32_t(length / 10);
    return 10;
}

int32_t failWrite(Fork& fork) {
    fork.close();
    return kVxErrWrite;
}

} // namespace

static int64_t nanoseconds(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether the open file st is the one expected, in the respects compare asks for.
static bool sameFile(const struct stat& st, const VxFileIdentity& expected, uint32_t compare) {
    if ((compare & VX_SAME_NODE) &&
        (uint64_t(st.st_dev) != expected.device || uint64_t(st.st_ino) != expected.inode))
        return false;
    if ((compare & VX_SAME_CONTENT) &&
        (int64_t(st.st_size) != expected.size || nanoseconds(st.st_mtim) != expected.mtimeNs ||
         nanoseconds(st.st_ctim) != expected.ctimeNs))
        return false;
    return true;
}

int32_t overwriteFork(Fork& fork, const char* name, uint32_t blockSize) {
    int64_t length = 0;
    if (!fork.length(&length)) return failWrite(fork);
    if (blockSize != 0) length = (length + blockSize - 1) / blockSize * blockSize;

    const uint32_t chunk = chunkSizeFor(length);
    auto* grown = static_cast<uint8_t*>(srealloc(Wipe_buffer, chunk));
    if (grown == nullptr) return kVxErrMemory;
    Wipe_buffer = grown;

    const int64_t wholeChunks = length / chunk;
    const uint32_t rest = uint32_t(length % chunk);
    const int64_t total = length * Wipe_nDiskPasses;
    int64_t done = 0;

    // A pass that does not reach the medium ends the wipe: nothing may be reported as
    // overwritten that was not.
    for (int32_t pass = 0; pass < Wipe_nDiskPasses; ++pass) {
        fillPattern(Wipe_buffer, chunk, pass);
        int64_t offset = 0;
        for (int64_t i = 0; i < wholeChunks; ++i, offset += chunk) {
            if (!fork.writeAt(offset, Wipe_buffer, chunk)) return failWrite(fork);
            reportProgress(done, total, name);
            done += chunk;
            if (!shouldContinue()) {
                fork.close();
                return kVxErrCancelled;
            }
        }
        if (!fork.writeAt(offset, Wipe_buffer, rest) || !fork.flush()) return failWrite(fork);
    }
    fork.setLength(0);
    fork.close();
    return kVxOK;
}

} // namespace vx::wipe

extern "C" {

int32_t WipeFile(const char* path) {
    if (!vx::shouldContinue()) return kVxErrCancelled;
    vx::reportProgress(0, 100, path);

    // A link is deleted as a link: the file it points to was not named.
    struct stat st;
    if (path != nullptr && lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (unlink(path) != 0) return kVxErrSecureDelete;
        vx::reportProgress(0, 0, path);
        return kVxOK;
    }

    int32_t status = kVxOK;
    const int fd = vx::wipe::openRegularFile(path, &st, &status);
    if (fd < 0) return status;
    auto data = vx::wipe::dataForkOf(fd);
    const uint32_t blockSize = vx::volume::blockSizeOfOpen(fd, &status);
    if (status != kVxOK) return status;
    // The attribute holding the resource fork lives outside the file's blocks, so it is
    // overwritten at its own length. It is reached through the same open file.
    auto resource = vx::wipe::resourceForkOf(fd);
    if (!resource) return kVxErrOpen;

    if (int32_t rc = vx::wipe::overwriteFork(*data, path, blockSize); rc != kVxOK) return rc;
    if (int32_t rc = vx::wipe::overwriteFork(*resource, path, 0); rc != kVxOK) return rc;

    // Only the file that was overwritten is removed: should the name have been given to
    // something else meanwhile, that stays.
    struct stat now;
    if (lstat(path, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
        unlink(path) != 0)
        return kVxErrSecureDelete;
    vx::reportProgress(0, 0, path);
    return kVxOK;
}

int32_t WipeFileAt(int32_t folderFd, const char* name, const VxFileIdentity* expected,
                   uint32_t compare, const char* label) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) {
        errno = EINVAL;
        return kVxErrFilename;
    }
    if (label == nullptr) label = name;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    vx::reportProgress(0, 100, label);

    // O_NONBLOCK: a pipe or device put at the name must not make the open wait; fstat turns
    // it away.
    int fd;
    do {
        fd = openat(folderFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return kVxErrFilename;
        if (errno == ELOOP) errno = EINVAL;
        return kVxErrOpen;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return kVxErrOpen;
    }
    if (expected != nullptr && !vx::wipe::sameFile(st, *expected, compare)) {
        close(fd);
        errno = ESTALE;
        return kVxErrOpen;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    int32_t status = kVxOK;
    auto data = vx::wipe::dataForkOf(fd);
    const uint32_t blockSize = vx::volume::blockSizeOfOpen(fd, &status);
    if (status != kVxOK) return status;
    auto resource = vx::wipe::resourceForkOf(fd);
    if (!resource) return kVxErrOpen;
    if (int32_t rc = vx::wipe::overwriteFork(*data, label, blockSize); rc != kVxOK) return rc;
    if (int32_t rc = vx::wipe::overwriteFork(*resource, label, 0); rc != kVxOK) return rc;

    // The name goes only while it still names the file overwritten.
    struct stat now;
    if (fstatat(folderFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino || unlinkat(folderFd, name, 0) != 0)
        return kVxErrSecureDelete;
    vx::reportProgress(0, 0, label);
    return kVxOK;
}
}
