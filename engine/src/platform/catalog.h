// Catalog information: the platform's published 144-byte record, mapped onto stat.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace vx {

// Field offsets of the record.
namespace cat {
constexpr uint32_t kNodeFlags = 0;
constexpr uint32_t kCreateDate = 16;
constexpr uint32_t kContentModDate = 24;
constexpr uint32_t kAttributeModDate = 32;
constexpr uint32_t kAccessDate = 40;
constexpr uint32_t kBackupDate = 48;
constexpr uint32_t kUserID = 56;
constexpr uint32_t kGroupID = 60;
constexpr uint32_t kMode = 66;
constexpr uint32_t kFinderInfo = 72;
constexpr uint32_t kExtFinderInfo = 88;
constexpr uint32_t kTextEncoding = 140;
constexpr uint16_t kLockedFlag = 0x0001;
// Seconds from 1 January 1904 to 1 January 1970.
constexpr int64_t kEpochOffset = 2082844800;
} // namespace cat

// Fills a record (host byte order) for an open descriptor or a path relative to dirfd.
int catalogFromFile(int dirfd, const char* path, uint8_t* record);
// The same from what statx said of a file (basic fields and the birth time where known).
void catalogFromStatx(const struct statx& sx, uint8_t* record);

// Applies times, mode and (where permitted) owner and group of a record in host byte order
// to an object named relative to dirfd; the last component is never followed.
int applyCatalogAt(int dirfd, const char* leaf, const uint8_t* record);

// The pieces of applyCatalogAt for an open file: its owner and group where permitted (the
// group alone otherwise), its mode (0: none), and its access and modification dates over
// times[0] and times[1] where the record has them.
void applyCatalogOwner(int fd, const uint8_t* record);
uint16_t catalogModeOf(const uint8_t* record);
void catalogOwnerOf(const uint8_t* record, uid_t* uid, gid_t* gid);
void catalogTimes(const uint8_t* record, struct timespec times[2]);

// Converts between host byte order and the little-endian storage order of archives.
void catalogToStorage(uint8_t* record, bool folder);
void catalogFromStorage(uint8_t* record, bool folder);

// Reads or writes one of the five dates as Unix seconds (0 for an unset date).
int64_t catalogDate(const uint8_t* record, uint32_t offset);
void setCatalogDate(uint8_t* record, uint32_t offset, int64_t unixSeconds, uint32_t nanos);

} // namespace vx
