// Free-space wiping, and the two volume queries.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine_state.h"
#include "platform/end_signals.h"
#include "platform/volume.h"
#include "vornex/end_signals.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace vx::wipe {
namespace {

constexpr uint32_t kFillUnit = 10000000;
constexpr int kNameAttempts = 10001;

bool endRequested() {
    return VxEndSignalsReceived() != 0;
}

// The terminating signals are caught for the life of one free-space wipe. When one came and
// nothing else in the process waits for it, it goes on to the earlier disposition as the
// registration goes, after the fill file (declared later, so gone first) was removed with its
// record.
class SignalGuard {
  public:
    SignalGuard() : m_id(VxEndSignalsRegister(-1, VX_END_HAND_ON)) {}
    ~SignalGuard() { VxEndSignalsRelease(m_id); }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

  private:
    int32_t m_id;
};

// The fill file: created, recorded, and removed with its record on every way out.
class FillFile {
  public:
    // The file is recorded already (createFillFile).
    FillFile(std::string path, int fd, const char* key)
        : m_path(std::move(path)), m_fd(fd), m_key(key) {
        end_signals::publishFillPath(m_path.c_str());
    }
    FillFile(const FillFile&) = delete;
    FillFile& operator=(const FillFile&) = delete;
    ~FillFile() { discard(); }

    int fd() const { return m_fd; }

    // Closes and deletes the file, then drops the record: a crash in between leaves a record
    // of a missing file rather than a full volume nobody knows about. A file that cannot be
    // deleted keeps its record, so that it is never left behind unknown.
    bool discard() {
        if (m_done) return true;
        m_done = true;
        ::close(m_fd);
        const bool removed = unlink(m_path.c_str()) == 0 || errno == ENOENT;
        end_signals::withdrawFillPath();
        if (removed) DeleteSavedFile(m_key);
        return removed;
    }

  private:
    std::string m_path;
    int m_fd;
    const char* m_key;
    bool m_done = false;
};

// The name is recorded before the file exists, so that a kill at any moment leaves no fill file
// that the next start does not know of (at worst a record of a missing file, which it drops).
int createFillFile(const std::string& folder, const char* key, std::string* path) {
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "_temp%08x.vorx", unsigned(std::rand()));
        *path = prefix + name;
        struct stat st;
        if (lstat(path->c_str(), &st) == 0) continue;
        SaveWipeFileName(path->c_str(), key);
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Held for the wipe's life and dropped by the kernel when this process ends, so
            // the next start knows a fill file of a running wipe from one left behind.
            struct flock hold {};
            hold.l_type = F_WRLCK;
            hold.l_whence = SEEK_SET;
            fcntl(fd, F_OFD_SETLK, &hold);
            return fd;
        }
        const int err = errno;
        if (err != EEXIST) {
            DeleteSavedFile(key);
            errno = err;
            return -1;
        }
    }
    return -1;
}

// Writes up to n bytes at offset; stops quietly where the volume stops taking them.
uint64_t writeSome(int fd, const uint8_t* data, uint64_t n, int64_t offset) {
    uint64_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, data + done, size_t(n - done), offset + int64_t(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += uint64_t(w);
    }
    return done;
}

// Claims up to n bytes at offset while the volume has room for this process. Near full, a file
// system may refuse a large write and still take smaller ones (btrfs and ext4 reserve room for
// a whole batch of pages and their metadata), so a refused write is tried again in halves, down
// to one block, before the volume counts as full.
uint64_t claimSome(int fd, const uint8_t* data, uint64_t n, int64_t offset, bool takesReserve) {
    int32_t status = kVxOK;
    const uint64_t unit = std::max<uint64_t>(volume::blockSizeOfOpen(fd, &status), 1);
    uint64_t done = 0;
    uint64_t step = n;
    while (done < n) {
        const uint64_t at = uint64_t(offset) + done;
        const uint64_t want = std::min({step, n - done, volume::roomOf(fd, takesReserve, at)});
        if (want == 0) break;
        const uint64_t got = writeSome(fd, data + done, want, int64_t(at));
        done += got;
        if (got < want) {
            if (step <= unit) break;
            // What was written settles, so that its reservation no longer counts.
            fdatasync(fd);
            step = std::max(unit, std::min(step, want) / 2);
        }
    }
    return done;
}

// One write of the fill: the first pass claims blocks while the volume has room for this
// process; later passes rewrite exactly those blocks and never grow the file.
void writeFill(int fd, const uint8_t* data, uint64_t n, int64_t offset, bool claiming,
               bool takesReserve, uint64_t* claimed) {
    if (claiming) {
        const uint64_t done = claimSome(fd, data, n, offset, takesReserve);
        if (uint64_t(offset) + done > *claimed) *claimed = uint64_t(offset) + done;
    } else if (uint64_t(offset) < *claimed) {
        if (n > *claimed - uint64_t(offset)) n = *claimed - uint64_t(offset);
        writeSome(fd, data, n, offset);
    }
    fdatasync(fd);
}

} // namespace

std::string currentFillFile() {
    const char* path = end_signals::fillPath();
    return path ? path : "";
}

int32_t fillFreeSpace(const std::string& folder, uint64_t freeBytes, const char* key,
                      bool takesReserve, WipeFreeSpaceResult* result) {
    const uint64_t full = freeBytes / kFillUnit * kFillUnit;
    const uint64_t rest = freeBytes % kFillUnit;

    SignalGuard signals;
    std::string path;
    const int fd = createFillFile(folder, key, &path);
    if (fd < 0) return kVxErrOpen;
    FillFile fill(path, fd, key);
    if (ftruncate(fd, 0) != 0) return kVxErrOpen;

    // Overwrite patterns only, nothing secret: plain memory, not 10 MB of locked pages.
    std::unique_ptr<uint8_t[]> unit(new (std::nothrow) uint8_t[kFillUnit]);
    if (!unit) return kVxErrMemory;
    uint8_t* const data = unit.get();

    const int64_t total = int64_t(freeBytes) * Wipe_nDiskPasses;
    uint64_t claimed = 0;
    for (int32_t pass = 0; pass < Wipe_nDiskPasses; ++pass) {
        const int64_t base = int64_t(freeBytes) * pass;
        const bool claiming = pass == 0;
        reportProgress(base, total, nullptr);
        fillPattern(data, kFillUnit, pass);
        for (uint64_t written = 0; written < full; written += kFillUnit) {
            writeFill(fd, data, kFillUnit, int64_t(written), claiming, takesReserve, &claimed);
            reportProgress(base + int64_t(written), total, nullptr);
            if (!shouldContinue() || endRequested()) return kVxErrCancelled;
        }
        writeFill(fd, data, rest, int64_t(full), claiming, takesReserve, &claimed);
        if (endRequested()) return kVxErrCancelled;
        if (claiming && result != nullptr) {
            // What stayed free although it was meant for the fill: kept back by the file
            // system (ext4 keeps some blocks even from the superuser), not what other programs
            // took meanwhile.
            // The file takes its data and the blocks that index them (ext4's extent tree):
            // neither holds old data any more.
            const uint64_t left = volume::roomOf(fd, takesReserve, claimed);
            struct stat st;
            const uint64_t taken =
                fstat(fd, &st) == 0 ? std::max(claimed, uint64_t(st.st_blocks) * 512) : claimed;
            result->filledBytes = std::min(taken, freeBytes);
            result->unreachedBytes = taken < freeBytes ? std::min(left, freeBytes - taken) : 0;
        }
    }
    return fill.discard() ? kVxOK : kVxErrSecureDelete;
}

} // namespace vx::wipe

extern "C" {

int32_t WipeFreeSpaceVol(int16_t volume, const char* key) {
    return WipeFreeSpaceVolEx(volume, key, nullptr);
}

int32_t WipeFreeSpaceVolEx(int16_t volume, const char* key, WipeFreeSpaceResult* result) {
    WipeFreeSpaceResult unused;
    if (result == nullptr) result = &unused;
    *result = WipeFreeSpaceResult{};
    if (!vx::shouldContinue()) return kVxErrCancelled;
    const std::string mountPoint = vx::volume::mountPointFor(volume);
    vx::volume::Space space;
    if (mountPoint.empty() || !vx::volume::spaceOf(mountPoint, &space)) return kVxErrVolume;
    result->freeBytes = space.freeBytes;
    result->reservedBytes = space.reservedBytes;
    const std::string folder = vx::volume::fillFolderFor(mountPoint);
    if (folder.empty()) return kVxErrOpen;
    return vx::wipe::fillFreeSpace(folder, space.freeBytes, key, space.takesReserve, result);
}

int32_t GetVolumeInfo(int16_t volume, uint32_t* blockSize, uint64_t* freeBytes, char* rootPath) {
    uint32_t unusedSize;
    uint64_t unusedFree;
    if (blockSize == nullptr) blockSize = &unusedSize;
    if (freeBytes == nullptr) freeBytes = &unusedFree;
    *blockSize = 0;
    *freeBytes = 0;
    const std::string mountPoint = vx::volume::mountPointFor(volume);
    vx::volume::Space space;
    if (mountPoint.empty() || mountPoint.size() >= VX_MAX_PATH ||
        !vx::volume::spaceOf(mountPoint, &space))
        return kVxErrVolume;
    *blockSize = space.blockSize;
    *freeBytes = space.freeBytes;
    if (rootPath) std::memcpy(rootPath, mountPoint.c_str(), mountPoint.size() + 1);
    return kVxOK;
}

int32_t GetVolumeRefNum(const char* path, int16_t* volume) {
    if (path == nullptr || volume == nullptr) return EINVAL;
    errno = 0;
    const std::string mountPoint = vx::volume::mountPointOf(path);
    if (mountPoint.empty()) return errno ? errno : ENOENT;
    const int16_t ref = vx::volume::refNumFor(mountPoint);
    if (ref == 0) return ENFILE;
    *volume = ref;
    return 0;
}
}
