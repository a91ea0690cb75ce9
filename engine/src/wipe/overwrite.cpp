// Secure deletion of one file: every pass of the cycle over both forks, then the unlink.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <vector>

#include "engine_state.h"
#include "platform/volume.h"
#include "platform/work_pool.h"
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

} // namespace

PassSeen passSeen = nullptr;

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

int32_t ForkPasses::failWrite() {
    m_fork.close();
    return kVxErrWrite;
}

int32_t ForkPasses::begin(uint32_t blockSize) {
    if (!m_fork.length(&m_length)) return failWrite();
    if (blockSize != 0) m_length = (m_length + blockSize - 1) / blockSize * blockSize;
    m_chunk = chunkSizeFor(m_length);
    m_done = 0;
    return kVxOK;
}

int32_t ForkPasses::write(int32_t pass) {
    auto* grown = static_cast<uint8_t*>(srealloc(Wipe_buffer, m_chunk));
    if (grown == nullptr) return kVxErrMemory;
    Wipe_buffer = grown;
    fillPattern(Wipe_buffer, m_chunk, pass);
    const int64_t wholeChunks = m_length / m_chunk;
    const uint32_t rest = uint32_t(m_length % m_chunk);
    const int64_t total = m_length * Wipe_nDiskPasses;
    int64_t offset = 0;
    for (int64_t i = 0; i < wholeChunks; ++i, offset += m_chunk) {
        if (!m_fork.writeAt(offset, Wipe_buffer, m_chunk)) return failWrite();
        reportProgress(m_done, total, m_name);
        m_done += m_chunk;
        if (!shouldContinue()) return cancel();
    }
    if (!m_fork.writeAt(offset, Wipe_buffer, rest)) return failWrite();
    return kVxOK;
}

// A pass that does not reach the medium ends the wipe: nothing may be reported as overwritten
// that was not.
int32_t ForkPasses::flush() {
    return m_fork.flush() ? kVxOK : failWrite();
}

int32_t ForkPasses::flushed(int error) {
    if (error == 0) return kVxOK;
    failWrite();
    errno = error;
    return kVxErrWrite;
}

namespace {

// The flushes of one pass, shared by the threads that take them.
class Flushes {
  public:
    explicit Flushes(const std::vector<Fork*>& forks) : m_forks(forks), m_errors(forks.size()) {}

    // Takes forks until none is left.
    void run() {
        size_t i;
        while (take(i)) {
            errno = 0;
            const bool ok = m_forks[i]->flush();
            done(i, ok ? 0 : (errno != 0 ? errno : EIO));
        }
    }

    // Once run() returned on the caller's thread: waits for the flushes still under way.
    std::vector<int> errors() VX_EXCLUDES(m_mutex) {
        MutexLock hold(m_mutex);
        while (m_busy != 0)
            m_mutex.wait(m_idle);
        return m_errors;
    }

  private:
    bool take(size_t& i) VX_EXCLUDES(m_mutex) {
        MutexLock hold(m_mutex);
        if (m_next == m_forks.size()) return false;
        i = m_next++;
        ++m_busy;
        return true;
    }

    void done(size_t i, int error) VX_EXCLUDES(m_mutex) {
        MutexLock hold(m_mutex);
        m_errors[i] = error;
        if (--m_busy == 0) m_idle.notify_all();
    }

    const std::vector<Fork*> m_forks;
    Mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<int> m_errors VX_GUARDED_BY(m_mutex);
    size_t m_next VX_GUARDED_BY(m_mutex) = 0;
    size_t m_busy VX_GUARDED_BY(m_mutex) = 0;
};

} // namespace

std::vector<int> flushTogether(const std::vector<Fork*>& forks) {
    auto flushes = std::make_shared<Flushes>(forks);
    const size_t helpers =
        forks.empty() ? 0 : std::min<size_t>(workPool().helpers(), forks.size() - 1);
    for (size_t h = 0; h < helpers; ++h)
        workPool().post([flushes] { flushes->run(); });
    flushes->run();
    return flushes->errors();
}

void ForkPasses::finish() {
    m_fork.setLength(0);
    m_fork.close();
}

int32_t ForkPasses::cancel() {
    m_fork.close();
    return kVxErrCancelled;
}

int32_t overwriteFork(Fork& fork, const char* name, uint32_t blockSize) {
    ForkPasses passes(fork, name);
    if (int32_t rc = passes.begin(blockSize); rc != kVxOK) return rc;
    for (int32_t pass = 0; pass < Wipe_nDiskPasses; ++pass) {
        if (int32_t rc = passes.write(pass); rc != kVxOK) return rc;
        if (int32_t rc = passes.flush(); rc != kVxOK) return rc;
    }
    passes.finish();
    return kVxOK;
}

namespace {

// One file of a group, from its open to its removal.
struct Member {
    VxWipeItem* item;
    struct stat st {};
    std::unique_ptr<Fork> data, resource;
    uint32_t blockSize = 0;
    bool live = false;

    const char* label() const { return item->label ? item->label : item->name; }
    void end(int32_t code, int error) {
        item->result = code;
        item->error = error;
        live = false;
    }
};

// Opens the item as WipeFileAt does: relative to its folder, never through a link, only a
// regular file, and only the one expected. Nothing is written on any failure.
void open(Member& m) {
    const VxWipeItem& item = *m.item;
    // O_NONBLOCK: a pipe or device put at the name must not make the open wait; fstat turns
    // it away.
    int fd;
    do {
        fd = openat(item.folderFd, item.name,
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return m.end(kVxErrFilename, errno);
        return m.end(kVxErrOpen, errno == ELOOP ? EINVAL : errno);
    }
    if (fstat(fd, &m.st) != 0 || !S_ISREG(m.st.st_mode)) {
        close(fd);
        return m.end(kVxErrOpen, EINVAL);
    }
    if (item.expected != nullptr && !sameFile(m.st, *item.expected, item.compare)) {
        close(fd);
        return m.end(kVxErrOpen, ESTALE);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    m.data = dataForkOf(fd);
    int32_t status = kVxOK;
    m.blockSize = vx::volume::blockSizeOfOpen(fd, &status);
    if (status != kVxOK) return m.end(status, errno);
    // The attribute holding the resource fork lives outside the file's blocks, so it is
    // overwritten at its own length. It is reached through the same open file.
    m.resource = resourceForkOf(fd);
    if (!m.resource) return m.end(kVxErrOpen, errno);
    m.live = true;
}

// Every pass of one fork of each live member: pass p written into all of them, then durable in
// all of them, before pass p + 1 is written. False after a cancel.
bool overwriteForks(std::vector<Member>& group, bool resource) {
    struct Step {
        Member* member;
        ForkPasses passes;
    };
    std::vector<Step> steps;
    steps.reserve(group.size());
    for (Member& m : group) {
        if (!m.live) continue;
        Step& step =
            steps.emplace_back(Step{&m, ForkPasses(resource ? *m.resource : *m.data, m.label())});
        if (int32_t rc = step.passes.begin(resource ? 0 : m.blockSize); rc != kVxOK)
            m.end(rc, errno);
    }
    for (int32_t pass = 0; pass < Wipe_nDiskPasses; ++pass) {
        size_t written = 0;
        for (Step& step : steps) {
            if (!step.member->live) continue;
            const int32_t rc = step.passes.write(pass);
            if (rc == kVxErrCancelled) {
                // Every file still being overwritten is kept, as the one the cancel came in.
                for (Step& other : steps) {
                    if (!other.member->live) continue;
                    if (&other != &step) other.passes.cancel();
                    other.member->end(kVxErrCancelled, ECANCELED);
                }
                return false;
            }
            if (rc != kVxOK) {
                step.member->end(rc, errno);
                continue;
            }
            ++written;
            if (passSeen) passSeen(step.member->label(), resource, pass, false);
        }
        // Every file's writeback under way first, then every flush at once: the volume takes
        // the writes together and one cache flush may serve several files.
        std::vector<Step*> flushing;
        std::vector<Fork*> forks;
        for (Step& step : steps)
            if (step.member->live) {
                if (written > 1) step.passes.startFlush();
                flushing.push_back(&step);
                forks.push_back(&step.passes.fork());
            }
        const std::vector<int> errors = flushTogether(forks);
        for (size_t i = 0; i < flushing.size(); ++i) {
            Step& step = *flushing[i];
            if (int32_t rc = step.passes.flushed(errors[i]); rc != kVxOK) {
                step.member->end(rc, errno);
                continue;
            }
            if (passSeen) passSeen(step.member->label(), resource, pass, true);
        }
    }
    for (Step& step : steps)
        if (step.member->live) step.passes.finish();
    return true;
}

} // namespace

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
    VxWipeItem item{folderFd, name, expected, compare, label, kVxOK, 0};
    WipeFilesAt(&item, 1);
    errno = item.error;
    return item.result;
}

int32_t WipeFilesAt(VxWipeItem* items, uint32_t count) {
    if (items == nullptr || count > VX_WIPE_GROUP_MAX) return kVxErrNullArgument;
    std::vector<vx::wipe::Member> group;
    group.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        vx::wipe::Member& m = group.emplace_back();
        m.item = &items[i];
        m.item->result = kVxOK;
        m.item->error = 0;
        const char* name = m.item->name;
        if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr)
            m.end(kVxErrFilename, EINVAL);
        else
            m.live = true;
    }
    if (!vx::shouldContinue()) {
        for (vx::wipe::Member& m : group)
            if (m.live) m.end(kVxErrCancelled, ECANCELED);
        return kVxErrCancelled;
    }
    for (vx::wipe::Member& m : group) {
        if (!m.live) continue;
        vx::reportProgress(0, 100, m.label());
        vx::wipe::open(m);
    }
    if (!vx::wipe::overwriteForks(group, false) || !vx::wipe::overwriteForks(group, true))
        return kVxErrCancelled;

    // A name goes only while it still names the file overwritten.
    for (vx::wipe::Member& m : group) {
        if (!m.live) continue;
        struct stat now;
        if (fstatat(m.item->folderFd, m.item->name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != m.st.st_dev || now.st_ino != m.st.st_ino ||
            unlinkat(m.item->folderFd, m.item->name, 0) != 0) {
            m.end(kVxErrSecureDelete, errno);
            continue;
        }
        vx::reportProgress(0, 0, m.label());
        m.end(kVxOK, 0);
    }
    return kVxOK;
}
}
