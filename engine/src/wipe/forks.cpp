// The two forks of a file as the wipers see them: the file's bytes and the resource-fork
// attribute. A file is only ever opened when it is a regular file reached without a symbolic
// link, so a wipe never writes through a link or into a pipe, socket or device.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "vornex/sdk.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {
namespace {

constexpr const char* kResourceForkAttr = "user.com.apple.ResourceFork";

bool attrUnsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP;
}

class DataFork final : public Fork {
  public:
    explicit DataFork(int fd) : m_fd(fd) {}
    ~DataFork() override { close(); }

    bool length(int64_t* out) override {
        struct stat st;
        if (fstat(m_fd, &st) != 0) return false;
        *out = st.st_size;
        return true;
    }

    bool writeAt(int64_t offset, const uint8_t* data, size_t n) override {
        while (n > 0) {
            const ssize_t done = pwrite(m_fd, data, n, offset);
            if (done < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (done == 0) {
                errno = ENOSPC;
                return false;
            }
            data += done;
            offset += done;
            n -= size_t(done);
        }
        return true;
    }

    bool flush() override {
        while (fdatasync(m_fd) != 0) {
            if (errno == EINVAL) return fsync(m_fd) == 0; // a file system without fdatasync
            if (errno != EINTR) return false;
        }
        return true;
    }

    // Best effort: whatever fails here, flush() finds and reports.
    void startFlush() override { sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

    bool setLength(int64_t n) override { return ftruncate(m_fd, n) == 0; }

    bool times(const char*, struct timespec out[2]) override {
        struct stat st;
        if (fstat(m_fd, &st) != 0) return false;
        out[0] = st.st_atim;
        out[1] = st.st_mtim;
        return true;
    }

    void setTimes(const char*, const struct timespec in[2]) override { futimens(m_fd, in); }

    bool close() override {
        if (m_fd < 0) return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0;
    }

  private:
    int m_fd;
};

// The attribute is read, rewritten and removed whole; its bytes are kept in memory only while
// a pass builds them.
class ResourceFork final : public Fork {
  public:
    ResourceFork(int fd, size_t length, bool supported)
        : m_fd(fd), m_length(length), m_supported(supported) {}
    ~ResourceFork() override { close(); }

    bool length(int64_t* out) override {
        *out = int64_t(m_length);
        return true;
    }

    bool writeAt(int64_t offset, const uint8_t* data, size_t n) override {
        if (n == 0) return true;
        if (!m_supported) {
            errno = ENOTSUP;
            return false;
        }
        const size_t end = size_t(offset) + n;
        if (m_image.size() < end) m_image.resize(end);
        if (m_length < end) m_length = end;
        std::copy(data, data + n, m_image.begin() + offset);
        m_dirty = true;
        return true;
    }

    bool flush() override {
        if (!m_dirty) return true;
        m_image.resize(m_length);
        if (fsetxattr(m_fd, kResourceForkAttr, m_image.data(), m_image.size(), 0) != 0)
            return false;
        m_dirty = false;
        return fsync(m_fd) == 0;
    }

    bool setLength(int64_t n) override {
        if (n == 0) {
            m_image.clear();
            m_length = 0;
            m_dirty = false;
            if (!m_supported) return true;
            if (fremovexattr(m_fd, kResourceForkAttr) != 0 && errno != ENODATA) return false;
            return true;
        }
        m_length = size_t(n);
        m_image.resize(m_length);
        m_dirty = true;
        return flush();
    }

    bool close() override {
        if (m_fd < 0) return true;
        const bool flushed = flush();
        std::fill(m_image.begin(), m_image.end(), 0);
        const int rc = ::close(m_fd);
        m_fd = -1;
        return flushed && rc == 0;
    }

    // An attribute has no block tail the file system would let us reach.
    bool occupiesBlocks() const override { return false; }

  private:
    int m_fd;
    size_t m_length;
    bool m_supported;
    bool m_dirty = false;
    std::vector<uint8_t> m_image;
};

} // namespace

bool Fork::times(const char* path, struct timespec out[2]) {
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0) return false;
    out[0] = st.st_atim;
    out[1] = st.st_mtim;
    return true;
}

void Fork::setTimes(const char* path, const struct timespec in[2]) {
    if (path != nullptr) utimensat(AT_FDCWD, path, in, AT_SYMLINK_NOFOLLOW);
}

int openRegularFile(const char* path, struct stat* st, int32_t* status) {
    if (path == nullptr || lstat(path, st) != 0) {
        *status = kVxErrFilename;
        return -1;
    }
    *status = kVxErrOpen;
    if (!S_ISREG(st->st_mode)) return -1;
    // O_NONBLOCK: should a pipe or device have taken the file's place since the lstat, opening
    // it must not wait for a reader or a carrier; fstat then turns it away.
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st->st_dev ||
        opened.st_ino != st->st_ino) {
        ::close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *st = opened;
    *status = kVxOK;
    return fd;
}

std::unique_ptr<Fork> dataForkOf(int fd) {
    return std::make_unique<DataFork>(fd);
}

std::unique_ptr<Fork> resourceForkOf(int fd) {
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    const ssize_t size = fgetxattr(own, kResourceForkAttr, nullptr, 0);
    if (size >= 0) return std::make_unique<ResourceFork>(own, size_t(size), true);
    if (errno == ENODATA) return std::make_unique<ResourceFork>(own, 0, true);
    if (attrUnsupported(errno)) return std::make_unique<ResourceFork>(own, 0, false);
    const int err = errno;
    ::close(own);
    errno = err;
    return nullptr;
}

std::unique_ptr<Fork> openDataFork(const char* path) {
    struct stat st;
    int32_t status;
    const int fd = openRegularFile(path, &st, &status);
    if (fd < 0) return nullptr;
    return dataForkOf(fd);
}

} // namespace vx::wipe
