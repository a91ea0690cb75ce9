// File primitives: forks named by small integers, the engine's own open flags, and the
// folder and path helpers the archive and wiping engines use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/forks.h"
#include "engine_state.h"
#include "platform/xattr.h"
#include "vornex/files.h"
#include "vornex/sdk.h"

extern "C" {
// File_ReadPlaintext zeroes this at the start of a call and stores the errno value of a failed
// read here, so a short count can be told apart from a plain end of file.
int32_t _last_error = 0;
uint32_t File_creator = 0;
uint32_t File_type = 0;
}

namespace {

// A data fork is a descriptor. A resource fork is held in a secure block while open and
// stored back into its attribute when it is closed after a change.
struct Fork {
    // False marks a free slot, which slotFor hands out again.
    bool used = false;
    int fd = -1;
    bool resource = false;
    bool dirty = false;
    // Owned by the slot: growResource enlarges it with srealloc, File_Close gives it back with
    // sfree.
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    // Position in a resource fork, and it may lie beyond length. A data fork's position is kept by
    // its descriptor, adjusted by the buffer fields below.
    uint64_t pos = 0;
    uint64_t offered = 0; // bytes handed to File_WritePlaintext, written or not
    // A data fork may buffer: small writes wait in memory until the buffer is full, or reads
    // fetch a buffer's worth at a time, so that the archive's many small chunks do not cost a
    // system call each. The buffer holds [0, end) from file offset `base`; a reader is at
    // `base + start`, a writer's pending bytes go to the file's current position.
    std::shared_ptr<uint8_t[]> buffer;
    // A writer uses end alone, as the count of pending bytes; a reader has start <= end, with
    // start at the next byte to hand out.
    uint32_t bufferSize = 0, start = 0, end = 0;
    bool writeBuffer = false;
    uint64_t base = 0;
    uint64_t sinceWriteback = 0; // a buffered writer's bytes written since writeback last began
};

// Indexed by fork number. Closed slots stay in place, so the numbers of other open forks never
// shift.
std::vector<Fork> g_forks;

// The pointer leads into g_forks and is good only until slotFor adds an element, which may move
// the whole vector.
Fork* lookup(int32_t fork) {
    if (fork < 0 || size_t(fork) >= g_forks.size() || !g_forks[size_t(fork)].used) {
        errno = EBADF;
        return nullptr;
    }
    return &g_forks[size_t(fork)];
}

// The lowest free slot is taken first, so the number of a closed fork soon names another one; a
// number must not be used after its close.
int32_t slotFor(const Fork& f) {
    for (size_t i = 0; i < g_forks.size(); ++i) {
        if (!g_forks[i].used) {
            g_forks[i] = f;
            return int32_t(i);
        }
    }
    if (g_forks.size() >= size_t(INT32_MAX)) return -1;
    g_forks.push_back(f);
    return int32_t(g_forks.size() - 1);
}

// Writes all of n bytes (restarting after signals); false with errno set when that fails.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that takes nothing sets no errno, so one is supplied; looping on it instead
            // might never end.
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// An archive being written starts its way to the disk every few megabytes, so the sync before
// it takes its name finds little left to write.
constexpr uint64_t kWritebackEvery = 8ull << 20;

// Counts bytes up to 8388608 and then starts writeback for the whole file (offset 0, length 0
// means up to its end). The call does not make anything durable, so its result is ignored and a
// real sync is still needed.
void noteWritten(Fork& f, uint64_t n) {
    f.sinceWriteback += n;
    if (f.sinceWriteback < kWritebackEvery) return;
    f.sinceWriteback = 0;
    (void)sync_file_range(f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Hands a writer's pending bytes to the system; they are dropped either way.
bool flushWrites(Fork& f) {
    if (!f.writeBuffer || f.end == 0) return true;
    const uint32_t n = f.end;
    // Cleared before the write, so a failed flush is reported once: the next call finds nothing
    // pending and returns true. Callers have to pass the first false on.
    f.end = 0;
    if (!writeAll(f.fd, f.buffer.get(), n)) return false;
    noteWritten(f, n);
    return true;
}

// Forgets a reader's buffered bytes, leaving the system's position where the reader is.
bool dropReadAhead(Fork& f) {
    if (f.writeBuffer || f.buffer == nullptr || f.start == f.end) {
        f.start = f.end = 0;
        return true;
    }
    // The system's position is at the end of what was read ahead, not where the reader is. With
    // base 4096, start 100 and end 1000 the descriptor stands at 5096 and is moved back to 4196.
    const uint64_t at = f.base + f.start;
    f.start = f.end = 0;
    if (lseek(f.fd, off_t(at), SEEK_SET) < 0) return false;
    f.base = at;
    return true;
}

// Before the descriptor is used directly: pending writes out, the position where the caller
// believes it to be.
bool settle(Fork& f) {
    if (f.buffer == nullptr) return true;
    return f.writeBuffer ? flushWrites(f) : dropReadAhead(f);
}

// Makes room for need bytes and leaves length alone. Capacity doubles from 256 and is cut to the
// maximum: a need of 1000 on an empty fork goes 256, 512, 1024. On failure the old block and its
// contents remain in the fork.
bool growResource(Fork& f, uint64_t need) {
    if (need > vx::kResourceForkMax) {
        errno = EFBIG;
        return false;
    }
    if (need <= f.capacity) return true;
    uint32_t cap = f.capacity ? f.capacity : 256;
    while (cap < need)
        cap *= 2;
    if (cap > vx::kResourceForkMax) cap = vx::kResourceForkMax;
    auto* grown = static_cast<uint8_t*>(srealloc(f.data, cap));
    if (grown == nullptr) {
        errno = ENOMEM;
        return false;
    }
    f.data = grown;
    f.capacity = cap;
    return true;
}

// Moves a fork's position and returns the new one, or -1. whence is 0 from the start, 1 from the
// current position, 2 from the end. There are three cases: a reader with a buffer, other data
// forks, and resource forks, whose position is just a number.
int64_t seekTo(Fork& f, int64_t offset, int32_t whence) {
    if (!f.resource && f.buffer && !f.writeBuffer && whence != 2) {
        // Within what has been read ahead, only the reader's place moves.
        const uint64_t here = f.base + f.start;
        const int64_t target = whence == 0 ? offset : int64_t(here) + offset;
        // The far edge counts as inside: start then equals end and the next read refills from
        // there. With base 1000, start 200 and end 500, a move of -150 gives target 1050, so start
        // becomes 50 without a system call.
        if (target >= int64_t(f.base) && target <= int64_t(f.base + f.end)) {
            f.start = uint32_t(uint64_t(target) - f.base);
            return target;
        }
        if (target < 0) {
            errno = EINVAL;
            return -1;
        }
        // The target lies outside the buffer, so its bytes are dropped and base follows the
        // descriptor to the new place.
        f.start = f.end = 0;
        off_t r = lseek(f.fd, off_t(target), SEEK_SET);
        if (r >= 0) f.base = uint64_t(r);
        return r < 0 ? -1 : int64_t(r);
    }
    if (!f.resource) {
        // Pending writes belong at the old position, so they must go out before the descriptor
        // moves.
        if (!settle(f)) return -1;
        off_t r = lseek(f.fd, off_t(offset),
                        whence == 0   ? SEEK_SET
                        : whence == 1 ? SEEK_CUR
                                      : SEEK_END);
        if (r >= 0) f.base = uint64_t(r);
        return r < 0 ? -1 : int64_t(r);
    }
    // The sum is tested for overflow before it is formed. Since the starting point is not
    // negative, only a positive offset can overflow.
    int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(f.pos) : int64_t(f.length);
    if (whence < 0 || whence > 2 || (offset > 0 && base > INT64_MAX - offset) ||
        base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    // A place past the end is accepted without growing the fork; a later write there fills the gap
    // with zeros.
    f.pos = uint64_t(base + offset);
    return int64_t(f.pos);
}

} // namespace

namespace vx {

// Takes over fd and returns its fork number; when it returns -1 the descriptor has been closed, so
// the caller must not close it again. Append is a single move to the end here, not a mode of the
// descriptor. Append and truncate given together cancel out: the contents stay and the position is
// 0.
int32_t adoptFork(int fd, int32_t flags) {
    Fork f;
    f.used = true;
    f.fd = fd;
    f.resource = (flags & VX_FILE_RESOURCE) != 0;
    bool append = (flags & VX_FILE_APPEND) != 0, truncate = (flags & VX_FILE_TRUNCATE) != 0;
    if (f.resource) {
        if (truncate && !append) {
            // The old attribute is not read at all. Marking the fork dirty makes the close store
            // it even if nothing is ever written.
            f.dirty = true; // the attribute is replaced by an empty fork on close
        } else if (readResourceFork(fd, &f.data, &f.length) != 0) {
            // close may change errno, so the error that matters is saved around it.
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        f.capacity = f.length;
        if (append && !truncate) f.pos = f.length;
    } else {
        if (append && !truncate && lseek(fd, 0, SEEK_END) < 0) {
            close(fd);
            return -1;
        }
        if (truncate && !append && ftruncate(fd, 0) != 0) {
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
    }
    int32_t ref = slotFor(f);
    if (ref < 0) {
        sfree(f.data);
        close(fd);
        errno = EMFILE;
    }
    return ref;
}

// The fork still owns the descriptor returned here. Settling first puts pending writes into the
// file and the position at the caller's place.
int forkDescriptor(int32_t fork) {
    Fork* f = lookup(fork);
    if (f == nullptr || !settle(*f)) return -1;
    return f->fd;
}

// Meant for reads at an explicit offset, which neither use nor move the descriptor's position, so
// read-ahead can stay. A buffering writer is refused because its pending bytes are not in the file
// yet.
int positionedReadDescriptor(int32_t fork) {
    Fork* f = lookup(fork);
    return f == nullptr || f->writeBuffer ? -1 : f->fd;
}

// Ends the fork without closing its descriptor, which then belongs to the caller. If pending
// writes cannot be flushed, the descriptor is closed and -1 returned with the write's errno; the
// slot is freed in both cases. Resource forks are refused and stay open, as their bytes live in
// memory.
int releaseFork(int32_t fork) {
    Fork* f = lookup(fork);
    if (f == nullptr || f->resource) return -1;
    int fd = f->fd;
    if (f->writeBuffer && !flushWrites(*f)) {
        const int err = errno;
        close(fd);
        fd = -1;
        errno = err;
    }
    *f = Fork();
    return fd;
}

// Sets up a read or write buffer, replacing an earlier one. The old buffer is settled before the
// position is asked for, so base starts at the place the caller believes it is at.
bool bufferFork(int32_t fork, uint32_t bytes, bool forWriting) {
    Fork* f = lookup(fork);
    if (f == nullptr || f->resource || bytes == 0 || !settle(*f)) return false;
    const off_t at = lseek(f->fd, 0, SEEK_CUR);
    if (at < 0) return false;
    f->buffer.reset(new (std::nothrow) uint8_t[bytes]);
    if (f->buffer == nullptr) return false;
    f->bufferSize = bytes;
    f->start = f->end = 0;
    f->writeBuffer = forWriting;
    f->base = uint64_t(at);
    return true;
}

// Checks the number itself instead of calling lookup, so errno stays as it was; an unknown fork
// counts as 0.
uint64_t forkBytesOffered(int32_t fork) {
    if (fork < 0 || size_t(fork) >= g_forks.size() || !g_forks[size_t(fork)].used) return 0;
    return g_forks[size_t(fork)].offered;
}

} // namespace vx

extern "C" {

int32_t File_Open(const char* path, int32_t flags) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    bool resource = (flags & VX_FILE_RESOURCE) != 0;
    // Non-blocking until the type is known: opening a FIFO would otherwise wait for a peer.
    int oflags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (flags & VX_FILE_CREATE) oflags |= O_CREAT;
    // O_EXCL is passed only along with O_CREAT, since open leaves it undefined without.
    if ((flags & VX_FILE_CREATE) && (flags & VX_FILE_EXCLUSIVE)) oflags |= O_EXCL;
    if (resource)
        oflags |= O_RDONLY; // attributes are read and written through any descriptor
    else if (flags & VX_FILE_READWRITE)
        oflags |= O_RDWR;
    else if (flags & VX_FILE_WRITE)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    int fd = open(path, oflags, 0644);
    // A file that may be written but not read is tried once more write-only, as a resource fork is
    // reached through the attribute and not through the file's bytes.
    if (fd < 0 && resource && errno == EACCES)
        fd = open(path, (oflags & ~O_RDONLY) | O_WRONLY, 0644);
    if (fd < 0) {
        vx::noteFailure(path, errno);
        return -1;
    }
    // Only regular files are forks: a folder, FIFO, socket or device is refused before a byte
    // is read, written or truncated.
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = ENXIO;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    if (err != 0) {
        const char* what = S_ISFIFO(st.st_mode)   ? "a pipe (FIFO), not a regular file"
                           : S_ISSOCK(st.st_mode) ? "a socket, not a regular file"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
                               ? "a device, not a regular file"
                               : "not a regular file";
        vx::noteFailure(path, err == ENXIO ? what : std::strerror(err));
        close(fd);
        // Noting the failure and closing may both change errno, so the reason is put back for the
        // caller.
        errno = err;
        return -1;
    }
    // Truncation is not among the open flags above; adoptFork does it, after the type check has
    // passed.
    return vx::adoptFork(fd, flags);
}

int32_t File_SOpen(const char* path, int32_t flags, int32_t /*mode*/) {
    return File_Open(path, flags);
}

// Each step runs even when an earlier one failed, and the slot is freed regardless: a result of 1
// means that data may be lost, not that the fork is still open.
int32_t File_Close(int32_t fork) {
    Fork* f = lookup(fork);
    if (f == nullptr) return 1;
    int32_t rc = 0;
    if (f->resource) {
        if (f->dirty && vx::writeResourceFork(f->fd, f->data, f->length) != 0) rc = 1;
        sfree(f->data);
    }
    if (f->writeBuffer && !flushWrites(*f)) rc = 1;
    if (close(f->fd) != 0) rc = 1;
    *f = Fork();
    return rc;
}

// Returns the count accepted, which for a buffered fork does not mean written: an error can
// surface in a later write, seek, length query, commit or close. Sizes above INT32_MAX are refused
// because the count is returned signed.
int32_t File_WritePlaintext(int32_t fork, const void* data, uint32_t n) {
    Fork* f = lookup(fork);
    if (f == nullptr || (data == nullptr && n > 0) || n > uint32_t(INT32_MAX)) return -1;
    f->offered += n;
    if (f->resource) {
        uint64_t end = f->pos + n;
        if (!growResource(*f, end)) return -1;
        // After a seek past the end the gap is zeroed, since the block may hold leftover bytes
        // there. With length 4 and position 10, bytes 4 to 9 are cleared.
        if (f->pos > f->length) std::memset(f->data + f->length, 0, size_t(f->pos - f->length));
        if (n) std::memcpy(f->data + f->pos, data, n);
        f->pos = end;
        if (end > f->length) f->length = uint32_t(end);
        f->dirty = true;
        return int32_t(n);
    }
    const auto* p = static_cast<const uint8_t*>(data);
    // With a 64-byte buffer holding 50 bytes, 10 more join them; 20 more flush the 50 and then
    // wait alone; 64 or more flush the 50 and go straight to the file. Flushing first keeps the
    // bytes in order.
    if (f->writeBuffer) {
        // Small writes gather in the buffer; a large one goes straight after what waits.
        if (f->end + uint64_t(n) <= f->bufferSize && n < f->bufferSize) {
            std::memcpy(f->buffer.get() + f->end, p, n);
            f->end += n;
            return int32_t(n);
        }
        if (!flushWrites(*f)) return -1;
        if (n < f->bufferSize) {
            std::memcpy(f->buffer.get(), p, n);
            f->end = n;
            return int32_t(n);
        }
    }
    uint32_t done = 0;
    while (done < n) {
        ssize_t w = write(f->fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Bytes already written are reported as a short count, and -1 is left for a call that
            // wrote nothing.
            return done ? int32_t(done) : -1;
        }
        if (w == 0) break;
        done += uint32_t(w);
    }
    // Only the direct bytes are counted here; flushWrites has already counted the pending ones.
    if (f->writeBuffer) noteWritten(*f, done);
    return int32_t(done);
}

int32_t File_ReadPlaintext(int32_t fork, void* data, uint32_t n) {
    Fork* f = lookup(fork);
    _last_error = 0;
    if (f == nullptr || (data == nullptr && n > 0) || n > uint32_t(INT32_MAX)) {
        _last_error = EBADF;
        return -1;
    }
    if (f->resource) {
        // A position at or past the end gives 0 bytes, not an error.
        uint32_t avail = f->pos < f->length ? uint32_t(f->length - f->pos) : 0;
        uint32_t take = n < avail ? n : avail;
        if (take) std::memcpy(data, f->data + f->pos, take);
        f->pos += take;
        return int32_t(take);
    }
    auto* p = static_cast<uint8_t*>(data);
    uint32_t done = 0;
    // With a 100-byte buffer and 30 bytes left in it, a read of 50 takes the 30, refills and takes
    // 20 more; a read of 200 takes the 30 and reads the other 170 directly.
    if (f->buffer && !f->writeBuffer) {
        const uint32_t here = std::min(n, f->end - f->start);
        std::memcpy(p, f->buffer.get() + f->start, here);
        f->start += here;
        done = here;
        if (done == n) return int32_t(n);
        // What is left: straight into the caller's memory when large, else a buffer's worth.
        f->base += f->end;
        // The buffer is used up, and base now equals the descriptor's position, where the next
        // read begins.
        f->start = f->end = 0;
        if (n - done < f->bufferSize) {
            uint32_t got = 0;
            // Every read asks for all the room left in the buffer, but the loop ends once the
            // caller's share is there, so it does not insist on a full buffer.
            while (got < n - done) {
                ssize_t r = read(f->fd, f->buffer.get() + got, f->bufferSize - got);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    _last_error = errno;
                    break;
                }
                if (r == 0) break;
                got += uint32_t(r);
            }
            f->end = got;
            const uint32_t more = std::min(n - done, got);
            std::memcpy(p + done, f->buffer.get(), more);
            f->start = more;
            done += more;
            // An error after some bytes were delivered still returns those bytes, with _last_error
            // set.
            return done == 0 && _last_error ? -1 : int32_t(done);
        }
    }
    // Bytes that came from the buffer are already included in base, so only those read after this
    // point are added to it: in the example of 200, base grows by 170.
    const uint32_t direct = done;
    while (done < n) {
        ssize_t r = read(f->fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            _last_error = errno;
            return done ? int32_t(done) : -1;
        }
        if (r == 0) break;
        done += uint32_t(r);
    }
    if (f->buffer && !f->writeBuffer) f->base += done - direct;
    return int32_t(done);
}

int64_t File_lseeki64(int32_t fork, int64_t offset, int32_t whence) {
    Fork* f = lookup(fork);
    if (f == nullptr) return -1;
    if (whence < 0 || whence > 2) {
        errno = EINVAL;
        return -1;
    }
    return seekTo(*f, offset, whence);
}

// A position above INT32_MAX does not fit the result and comes back as -1; File_lseeki64 reports
// it in full.
int32_t File_lseek(int32_t fork, int32_t offset, int32_t whence) {
    int64_t r = File_lseeki64(fork, offset, whence);
    return r > INT32_MAX ? -1 : int32_t(r);
}

int64_t File_lengthi64(int32_t fork) {
    Fork* f = lookup(fork);
    if (f == nullptr) return -1;
    if (f->resource) return f->length;
    // fstat does not see bytes still waiting in the buffer, so they are written out first.
    if (f->writeBuffer && !flushWrites(*f)) return -1;
    struct stat st;
    return fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

int32_t File_length(int32_t fork) {
    int64_t r = File_lengthi64(fork);
    return r > INT32_MAX ? -1 : int32_t(r);
}

int64_t File_telli64(int32_t fork) {
    Fork* f = lookup(fork);
    if (f == nullptr) return -1;
    return seekTo(*f, 0, 1);
}

int32_t File_tell(int32_t fork) {
    int64_t r = File_telli64(fork);
    return r > INT32_MAX ? -1 : int32_t(r);
}

int32_t File_eof(int32_t fork) {
    int64_t pos = File_telli64(fork), len = File_lengthi64(fork);
    // The test for pos >= 0 keeps two failures, -1 and -1, from looking like the end of the file.
    return pos >= 0 && pos == len ? 1 : 0;
}

int32_t File_commit(int32_t fork) {
    Fork* f = lookup(fork);
    if (f == nullptr) return EBADF;
    if (f->resource) {
        if (f->dirty && vx::writeResourceFork(f->fd, f->data, f->length) != 0) return errno;
        // Once stored, the fork is clean and the close will not write it again; after a failure it
        // stays dirty and the close tries once more.
        f->dirty = false;
        return 0;
    }
    if (!settle(*f)) return errno ? errno : EIO;
    return fsync(f->fd) == 0 ? 0 : errno;
}

// Returns 0 or an errno value. Growth is filled with zeros for both kinds of fork. Shrinking a
// resource fork leaves its position alone, so a later write may start past the new end and fill
// the gap.
int32_t File_chsize(int32_t fork, int64_t length) {
    Fork* f = lookup(fork);
    if (f == nullptr) return EBADF;
    if (length < 0) return EINVAL;
    if (f->resource) {
        if (!growResource(*f, uint64_t(length))) return errno;
        if (uint64_t(length) > f->length)
            std::memset(f->data + f->length, 0, size_t(length - f->length));
        f->length = uint32_t(length);
        f->dirty = true;
        return 0;
    }
    if (!settle(*f)) return errno ? errno : EIO;
    return ftruncate(f->fd, off_t(length)) == 0 ? 0 : errno;
}

int32_t File_remove(const char* path) {
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is removed and its target left alone.
    if (path == nullptr || lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return unlink(path) == 0 ? 0 : -1;
}

int32_t File_rmdir(const char* path) {
    struct stat st;
    // A symbolic link to a folder is not a folder to lstat and is refused.
    if (path == nullptr || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    return rmdir(path) == 0 ? 0 : -1;
}

int32_t File_mkdir(const char* path) {
    return path && mkdir(path, 0777) == 0 ? 0 : -1;
}
int32_t File_chdir(const char* path) {
    return path && chdir(path) == 0 ? 0 : -1;
}
char* File_getcwd(char* buffer, uint32_t size) {
    return getcwd(buffer, size);
}
int32_t File_stat(const char* path, struct stat* info) {
    return stat(path, info);
}
int32_t File_utime(const char* path, const struct utimbuf* times) {
    return utime(path, times);
}

// Follows symbolic links, so a link to a folder counts as one here, unlike in File_rmdir.
int32_t File_IsFolder(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// True only for a regular file that can be opened for reading; a folder, a FIFO or an unreadable
// file gives 0. A failed open also replaces the stored failure detail.
int32_t SDKFileExists(const char* path) {
    int32_t fork = File_Open(path, 0);
    if (fork < 0) return 0;
    File_Close(fork);
    return 1;
}

int32_t SDKDirExists(const char* path) {
    return path && chdir(path) == 0 ? 1 : 0;
}

void File_getCreatorTypeDefaults(uint32_t* creator, uint32_t* type) {
    if (creator) *creator = File_creator;
    if (type) *type = File_type;
}

void File_setCreatorTypeDefaults(uint32_t creator, uint32_t type) {
    File_creator = creator;
    File_type = type;
}

void replace_char(char* text, char from, char to) {
    if (text == nullptr) return;
    for (; *text; ++text)
        if (*text == from) *text = to;
}

// The caller's buffer must have room for one byte more than the string and its terminator. The n +
// 1 bytes moved include that terminator, and memmove is needed because the ranges overlap.
void prepend_char(char* text, char c) {
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    std::memmove(text + 1, text, n + 1);
    text[0] = c;
}

} // extern "C"
