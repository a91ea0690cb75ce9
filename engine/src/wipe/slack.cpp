// Slack wiping: the bytes between the end of a file and the end of its last block. The wipe
// writes past the end and then cuts the file back, which would cut away anything another
// program appended meanwhile: so it runs only under a write lease, which no other program's
// open can pass without the wipe seeing it.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "engine_state.h"
#include "platform/volume.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {
namespace {

// What the kernel gives a lease holder to let go once another open asks (fs.lease-break-time).
int leaseBreakSeconds() {
    int seconds = 45;
    if (FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "re")) {
        if (std::fscanf(f, "%d", &seconds) != 1) seconds = 45;
        std::fclose(f);
    }
    return seconds;
}

double secondsSince(const struct timespec& then) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - then.tv_sec) + double(now.tv_nsec - then.tv_nsec) / 1e9;
}

// A write lease on one open file for the time of its wipe. The kernel announces a break with
// SIGIO to the lease's owner: the owner is set to this thread, which blocks SIGIO while it holds
// the lease and asks F_GETLEASE instead, so no signal handler (a process-wide concern) is
// involved; a SIGIO left pending for this thread is taken away when the lease goes.
class WriteLease {
  public:
    explicit WriteLease(int fd) : m_fd(fd) {}
    ~WriteLease() { release(); }
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;

    // 0, or the code of a file that cannot be held (its reason noted for name).
    int32_t take(const char* name) {
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        m_masked = pthread_sigmask(SIG_BLOCK, &io, &m_savedMask) == 0;
        m_ownerSaved = fcntl(m_fd, F_GETOWN_EX, &m_savedOwner) == 0;
        struct f_owner_ex self {
            F_OWNER_TID, gettid()
        };
        if (!m_masked || fcntl(m_fd, F_SETOWN_EX, &self) != 0 ||
            fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0) {
            const int err = errno;
            release();
            if (err == EAGAIN || err == EBUSY) {
                noteFailure(name, "it is open in another program: left as it was");
                return kVxErrInUse;
            }
            noteFailure(name, err == EACCES || err == EPERM
                                  ? "only its owner or the superuser may hold it against other "
                                    "programs' writes: left as it was"
                                  : "its file system cannot hold it against other programs' "
                                    "writes: left as it was");
            return kVxErrNotHeld;
        }
        m_held = true;
        m_breakSeconds = leaseBreakSeconds();
        clock_gettime(CLOCK_MONOTONIC, &m_confirmed);
        return kVxOK;
    }

    // True while no other program has asked to open the file.
    bool intact() {
        if (!m_held || m_broken) return false;
        if (fcntl(m_fd, F_GETLEASE) == F_WRLCK) {
            clock_gettime(CLOCK_MONOTONIC, &m_confirmed);
            return true;
        }
        m_broken = true;
        return false;
    }

    // True while the file is certainly still this wipe's alone: intact, or broken so recently
    // that the kernel is still holding the other program back (half its break time).
    bool stillOurs() {
        return intact() || (m_held && secondsSince(m_confirmed) < m_breakSeconds / 2.0);
    }

    void release() {
        if (m_held) (void)fcntl(m_fd, F_SETLEASE, F_UNLCK);
        m_held = false;
        if (m_ownerSaved) (void)fcntl(m_fd, F_SETOWN_EX, &m_savedOwner);
        m_ownerSaved = false;
        if (!m_masked) return;
        m_masked = false;
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        const struct timespec zero {};
        if (!sigismember(&m_savedMask, SIGIO))
            while (sigtimedwait(&io, nullptr, &zero) == SIGIO) {
            }
        (void)pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
    }

  private:
    int m_fd;
    bool m_held = false, m_broken = false, m_masked = false, m_ownerSaved = false;
    sigset_t m_savedMask{};
    struct f_owner_ex m_savedOwner {};
    int m_breakSeconds = 45;
    struct timespec m_confirmed {};
};

} // namespace

int32_t overwriteSlackLeased(int fd, Fork& fork, const char* name, uint32_t blockSize) {
    WriteLease lease(fd);
    // The lease goes before the fork is closed: fd may be the fork's own.
    auto end = [&](int32_t rc) {
        lease.release();
        fork.close();
        return rc;
    };
    if (const int32_t rc = lease.take(name); rc != kVxOK) return end(rc);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return end(kVxErrOpen);
    const int64_t length = st.st_size;
    const uint32_t slack = blockSize == 0 || !fork.occupiesBlocks()
                               ? 0
                               : uint32_t((blockSize - length % blockSize) % blockSize);
    if (slack == 0) return end(kVxOK);

    auto* grown = static_cast<uint8_t*>(srealloc(Wipe_buffer, slack));
    if (grown == nullptr) return end(kVxErrMemory);
    Wipe_buffer = grown;

    bool written = true;
    for (int32_t pass = 0; pass < Wipe_nDiskPasses && written && lease.intact(); ++pass) {
        fillPattern(Wipe_buffer, slack, pass);
        written = fork.writeAt(length, Wipe_buffer, slack) && fork.flush();
    }
    const bool interrupted = !lease.intact();
    // Cutting the file back is safe only while no other program can have written to it.
    if (!lease.stillOurs()) {
        noteFailure(name, "another program opened it during the wipe before its length could be "
                          "restored: the pattern may remain at its end");
        return end(kVxErrResize);
    }
    if (!fork.setLength(length)) return end(kVxErrResize);
    // Its times are its own again only while nobody else can have changed it.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (lease.stillOurs()) (void)futimens(fd, times);
    if (interrupted) {
        noteFailure(name, "another program opened it during the wipe: the wipe ended there and "
                          "the file was left as it was");
        return end(kVxErrInUse);
    }
    // Slack that could not be overwritten is not reported as wiped.
    return end(written ? kVxOK : kVxErrWrite);
}

int32_t wipeSlackOfOpenFile(int fd, const char* name) {
    if (!shouldContinue()) return kVxErrCancelled;
    int32_t status = kVxOK;
    const uint32_t blockSize = volume::blockSizeOfOpen(fd, &status);
    if (status != kVxOK) {
        ::close(fd);
        return status;
    }
    auto data = dataForkOf(fd);
    // Only the file's bytes have slack: the resource-fork attribute has no block tail.
    return overwriteSlackLeased(fd, *data, name, blockSize);
}

} // namespace vx::wipe

extern "C" {

int32_t WipeFileSlack(const char* path) {
    if (!vx::shouldContinue()) return kVxErrCancelled;
    // Only a regular file reached without a link is opened; anything else is left as it is.
    struct stat st;
    int32_t status = kVxOK;
    const int fd = vx::wipe::openRegularFile(path, &st, &status);
    if (fd < 0) return status;
    return vx::wipe::wipeSlackOfOpenFile(fd, path);
}

int32_t WipeFileSlackAt(int dirfd, const char* name, const char* shownName) {
    if (name == nullptr) return kVxErrNullArgument;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    // O_NONBLOCK: a pipe or device in the file's place must not make the open wait.
    int fd;
    do {
        fd = openat(dirfd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT ? kVxErrFilename : kVxErrOpen;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return kVxErrOpen;
    }
    return vx::wipe::wipeSlackOfOpenFile(fd, shownName ? shownName : name);
}

int32_t WipeFileSlackFd(int fd, const char* shownName) {
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return kVxErrOpen;
    // The caller keeps its descriptor; the wipe works on a duplicate of it (the same open
    // file, so the same lease).
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return kVxErrOpen;
    return vx::wipe::wipeSlackOfOpenFile(own, shownName ? shownName : "");
}
}
