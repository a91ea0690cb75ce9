// The archive's layout on disk, described once for the writer and the reader: the 128-byte plain
// header, and the entry record whose fields are each one chunk of an encrypted stream. The
// writer encodes with the same description the reader decodes with, so the two cannot drift.
#pragma once

#include <cstdint>

#include "vornex/archive.h"
#include "vornex/files.h"

namespace vx {

// The settings the header holds, each as read (flags not yet reduced to 0 or 1).
struct ArchiveHeader {
    uint32_t version = 0, algorithm = 0, cbc = 0, fileIndex = 0, validateKey = 0, dirStructure = 0,
             relativePaths = 0, maxKeyBits = 0, fileDates = 0, fileAttributes = 0, osTag = 0,
             catalogVersion = 0;
    bool marked = false; // bytes 20 to 22 hold "VNX"
};

// The 128 header bytes of h, marker included, and the header that bytes hold.
void encodeHeader(const ArchiveHeader& h, uint8_t* out);
ArchiveHeader decodeHeader(const uint8_t* bytes);

// Takes the header's flags (as 0 or 1), key length, tag and catalog version into the archive's
// state; version and algorithm are each side's own business. And the header of the state.
void takeSettings(const ArchiveHeader& h);
ArchiveHeader settledHeader();

struct EntryRecord {
    char name[VX_ARCHIVE_NAME_MAX + 1];
    uint32_t nameLength = 0;
    uint64_t dataLength = 0;
    uint32_t atime = 0, mtime = 0, attrib = 0, extra = 0, trailing = 0, options = 0;
    uint8_t catalog[VX_CATALOG_INFO_SIZE];
    bool hasCatalog = false;
};

// Bytes on disk of the extra block the writer gives an entry: the options word when it is not 0
// or attributes are kept, then catalog information (attributes only) when there is some.
uint32_t extraBlockLength(uint32_t options, bool withCatalog);

// Bytes on disk of a record, its name-length chunk included.
uint64_t recordBytes(const EntryRecord& r);

// Writes one record to the writer's open stream; the extra length grows by the extra block.
// 24 for a name longer than 4,096 bytes, 17 for a short write.
int32_t writeRecord(const char* name, uint64_t dataLength, uint32_t accessTime,
                    uint32_t modificationTime, uint32_t attributeWord, uint32_t extraLength,
                    uint32_t trailingLength, uint32_t options, const void* catalogInfo);

// Reads one record from the reader's open stream and holds it to the rules of a sound record:
// 16 for anything else, 15 when memory is refused. A name length of 0 ends an index; with
// allowEnd it is accepted and leaves r.nameLength 0.
int32_t readRecord(EntryRecord& r, bool allowEnd);

// One 4-byte field as a chunk of the writer's or the reader's open stream.
int32_t putWord(uint32_t v);
int32_t getWord(uint32_t* v);

// Opens an encrypted stream (salt, vector in CBC mode) at the current position of the archive
// being written, or being read.
int32_t openWriteStream();
int32_t openReadStream();

// Moves the reader forward by n bytes, refusing to pass the end of the archive (16).
int32_t skipForward(uint64_t n);

// A date as the record's 32-bit field holds it: 1970 to 2106, a date outside held at the
// nearest end rather than wrapped round to another century. Catalog information keeps it whole.
inline uint32_t dateField(int64_t t) {
    return t < 0 ? 0 : uint64_t(t) > UINT32_MAX ? UINT32_MAX : uint32_t(t);
}

} // namespace vx
