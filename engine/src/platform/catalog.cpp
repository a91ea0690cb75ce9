// Catalog information on Linux: the five dates, owner, group and mode come from stat (the
// creation date from statx where the file system keeps it); everything else stays zero.
#include "platform/catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vornex/files.h"

namespace vx {

namespace {

template <typename T> T loadNative(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void storeNative(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

bool hostIsLittleEndian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

void swapField(uint8_t* p, unsigned width) {
    for (unsigned i = 0; i < width / 2; ++i) {
        uint8_t t = p[i];
        p[i] = p[width - 1 - i];
        p[width - 1 - i] = t;
    }
}

// Every multi-byte field the format stores little-endian, as (offset, width).
void swapAll(uint8_t* r, bool folder) {
    swapField(r + cat::kNodeFlags, 2);
    for (uint32_t d = cat::kCreateDate; d <= cat::kBackupDate; d += 8) {
        swapField(r + d, 2);
        swapField(r + d + 2, 4);
        swapField(r + d + 6, 2);
    }
    swapField(r + cat::kUserID, 4);
    swapField(r + cat::kGroupID, 4);
    swapField(r + cat::kMode, 2);
    swapField(r + cat::kTextEncoding, 4);
    uint8_t* fi = r + cat::kFinderInfo;
    if (folder) {
        swapField(fi + 8, 2);  // folder flags
        swapField(fi + 14, 2); // view
    } else {
        swapField(fi, 4);      // type
        swapField(fi + 4, 4);  // creator
        swapField(fi + 8, 2);  // Finder flags
        swapField(fi + 14, 2); // folder
    }
}

} // namespace

int64_t catalogDate(const uint8_t* record, uint32_t offset) {
    uint64_t hi = loadNative<uint16_t>(record + offset);
    uint64_t lo = loadNative<uint32_t>(record + offset + 2);
    uint64_t secs = (hi << 32) | lo;
    if (secs == 0) return 0;
    return int64_t(secs) - cat::kEpochOffset;
}

void setCatalogDate(uint8_t* record, uint32_t offset, int64_t unixSeconds, uint32_t nanos) {
    int64_t mac = unixSeconds + cat::kEpochOffset;
    if (mac < 0) mac = 0;
    storeNative<uint16_t>(record + offset, uint16_t(uint64_t(mac) >> 32));
    storeNative<uint32_t>(record + offset + 2, uint32_t(uint64_t(mac)));
    storeNative<uint16_t>(record + offset + 6, uint16_t((uint64_t(nanos) << 16) / 1000000000u));
}

int catalogFromFile(int dirfd, const char* path, uint8_t* record) {
    struct statx sx;
    if (statx(dirfd, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        std::memset(record, 0, VX_CATALOG_INFO_SIZE);
        return errno ? errno : -1;
    }
    catalogFromStatx(sx, record);
    return 0;
}

void catalogFromStatx(const struct statx& sx, uint8_t* record) {
    std::memset(record, 0, VX_CATALOG_INFO_SIZE);
    bool haveBirth = (sx.stx_mask & STATX_BTIME) != 0;
    const auto& birth = haveBirth ? sx.stx_btime : sx.stx_mtime;
    setCatalogDate(record, cat::kCreateDate, birth.tv_sec, birth.tv_nsec);
    setCatalogDate(record, cat::kContentModDate, sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    setCatalogDate(record, cat::kAttributeModDate, sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
    setCatalogDate(record, cat::kAccessDate, sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    storeNative<uint32_t>(record + cat::kUserID, sx.stx_uid);
    storeNative<uint32_t>(record + cat::kGroupID, sx.stx_gid);
    storeNative<uint16_t>(record + cat::kMode, sx.stx_mode);
}

namespace {

// Owner and group to the record's where they differ from st's; not permitted: the extracting
// user's ownership stays, but the group alone is tried. chown(uid, gid) does the change.
template <typename Chown>
void changeOwner(const struct stat& st, const uint8_t* record, Chown chown) {
    const uid_t uid = loadNative<uint32_t>(record + cat::kUserID);
    const gid_t gid = loadNative<uint32_t>(record + cat::kGroupID);
    if ((uid != st.st_uid || gid != st.st_gid) && chown(uid, gid) != 0 && gid != st.st_gid)
        (void)chown(uid_t(-1), gid);
}

// One date of the record as a timestamp; false when the record has none.
bool dateOf(const uint8_t* record, uint32_t offset, struct timespec* ts) {
    const int64_t secs = catalogDate(record, offset);
    if (secs == 0) return false;
    ts->tv_sec = time_t(secs);
    ts->tv_nsec = long((uint64_t(loadNative<uint16_t>(record + offset + 6)) * 1000000000u) >> 16);
    return true;
}

} // namespace

void applyCatalogOwner(int fd, const uint8_t* record) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    changeOwner(st, record, [fd](uid_t u, gid_t g) { return fchown(fd, u, g); });
}

uint16_t catalogModeOf(const uint8_t* record) {
    return loadNative<uint16_t>(record + cat::kMode);
}

void catalogOwnerOf(const uint8_t* record, uid_t* uid, gid_t* gid) {
    *uid = loadNative<uint32_t>(record + cat::kUserID);
    *gid = loadNative<uint32_t>(record + cat::kGroupID);
}

void catalogTimes(const uint8_t* record, struct timespec times[2]) {
    (void)dateOf(record, cat::kAccessDate, &times[0]);
    (void)dateOf(record, cat::kContentModDate, &times[1]);
}

int applyCatalogAt(int dirfd, const char* leaf, const uint8_t* record) {
    struct stat st;
    if (fstatat(dirfd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    int rc = 0;
    // Owner first: changing it may clear set-id bits, which the mode then restores.
    changeOwner(st, record,
                [&](uid_t u, gid_t g) { return fchownat(dirfd, leaf, u, g, AT_SYMLINK_NOFOLLOW); });
    const uint16_t mode = catalogModeOf(record);
    if (mode != 0 && fchmodat(dirfd, leaf, mode & 07777, 0) != 0) rc = errno;
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    catalogTimes(record, times);
    if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) &&
        utimensat(dirfd, leaf, times, AT_SYMLINK_NOFOLLOW) != 0 && rc == 0)
        rc = errno;
    return rc;
}

void catalogToStorage(uint8_t* record, bool folder) {
    uint16_t flags = loadNative<uint16_t>(record + cat::kNodeFlags);
    storeNative<uint16_t>(record + cat::kNodeFlags, uint16_t(flags & ~cat::kLockedFlag));
    if (!hostIsLittleEndian()) swapAll(record, folder);
}

void catalogFromStorage(uint8_t* record, bool folder) {
    if (!hostIsLittleEndian()) swapAll(record, folder);
}

} // namespace vx

extern "C" {

int32_t get_file_info(const char* path, void* record) {
    if (path == nullptr || record == nullptr) return EINVAL;
    return vx::catalogFromFile(AT_FDCWD, path, static_cast<uint8_t*>(record));
}

int32_t set_file_info(const char* path, const void* record) {
    if (path == nullptr || record == nullptr) return EINVAL;
    // The path's own links are followed, as the platform's call does; only the archive
    // reader needs the no-follow form, which it reaches through its own folder walk.
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return errno;
    return vx::applyCatalogAt(AT_FDCWD, resolved, static_cast<const uint8_t*>(record));
}

} // extern "C"
