// The rules a sound archive keeps, for entry records and their order. Records are encrypted without
// authentication: damage shows only as a record, or a sequence of records, that no writer
// produces under the archive's header flags. The reader holds every record to these rules and
// reports anything else as damage (16) instead of extracting it.
#pragma once

#include <cstdint>

#include "archive/format.h"

namespace vx {

// 0, or 16 when the record is not one the writer produces: a name that is empty, too long,
// holds a zero byte, or (directory structure off) holds a separator after its first byte; an
// options word other than 0, 1, 2 or 4; an extra length that does not fit the options word and
// the attributes flag; a folder with data, an empty resource fork; catalog information whose
// file type contradicts the entry.
int32_t checkRecord(const EntryRecord& r);

// 0, or 16 when an entry (options, host name) may not follow the one before it: a resource
// entry is followed by the data entry of the same name, and with an index no fork follows a
// folder. last: the entry ends the archive (so it may not be a resource entry).
int32_t checkSuccession(uint32_t prevOptions, const char* prevName, uint32_t options,
                        const char* name);
int32_t checkLast(uint32_t options);

// Bytes on disk of the data blocks of an entry of `length` bytes, uncompressed (as with an
// index), and the least they can take when pieces may be compressed.
uint64_t dataBytes(uint64_t length);
uint64_t minDataBytes(uint64_t length);

// Saturating arithmetic for sizes computed from untrusted fields.
inline uint64_t addSat(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
inline uint64_t mulSat(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

} // namespace vx
