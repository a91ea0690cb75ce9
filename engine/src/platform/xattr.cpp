// Resource forks stored as one extended attribute per file.
#include "platform/xattr.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "vornex/files.h"
#include "vornex/sdk.h"

namespace vx {

namespace {

bool noAttributes(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == ENODATA;
}

} // namespace

int readResourceFork(int fd, uint8_t** data, uint32_t* length) {
    *data = nullptr;
    *length = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = fgetxattr(fd, VX_RESOURCE_FORK_XATTR, nullptr, 0);
        if (size < 0) return noAttributes(errno) ? 0 : -1;
        if (size == 0) return 0;
        if (size > ssize_t(kResourceForkMax)) {
            errno = E2BIG;
            return -1;
        }
        auto* buf = static_cast<uint8_t*>(smalloc(uint32_t(size)));
        if (buf == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        ssize_t got = fgetxattr(fd, VX_RESOURCE_FORK_XATTR, buf, size_t(size));
        if (got >= 0) {
            *data = buf;
            *length = uint32_t(got);
            return 0;
        }
        int err = errno;
        sfree(buf);
        if (err == ERANGE) continue; // grew in between
        if (noAttributes(err)) return 0;
        errno = err;
        return -1;
    }
    errno = EIO;
    return -1;
}

int writeResourceFork(int fd, const uint8_t* data, uint32_t length) {
    if (length == 0) {
        if (fremovexattr(fd, VX_RESOURCE_FORK_XATTR) == 0 || noAttributes(errno)) return 0;
        return -1;
    }
    if (fsetxattr(fd, VX_RESOURCE_FORK_XATTR, data, length, 0) == 0) return 0;
    // A read-only file (its mode restored before its resource fork) takes the attribute
    // after a moment of owner write permission.
    struct stat st;
    if (errno != EACCES || fstat(fd, &st) != 0 || (st.st_mode & S_IWUSR)) return -1;
    if (fchmod(fd, (st.st_mode | S_IWUSR) & 07777) != 0) return -1;
    int rc = fsetxattr(fd, VX_RESOURCE_FORK_XATTR, data, length, 0);
    int err = errno;
    (void)fchmod(fd, st.st_mode & 07777);
    errno = err;
    return rc;
}

bool resourceForksSupported(int fd) {
    if (fgetxattr(fd, VX_RESOURCE_FORK_XATTR, nullptr, 0) >= 0) return true;
    return errno != ENOTSUP && errno != EOPNOTSUPP;
}

} // namespace vx
