// Extraction: one entry whose record has been read, then entries by number or name, all of
// them, the auxiliary files; and verification, which reads every entry and writes nothing.
#pragma once

#include <cstdint>

namespace vx {

// What a pass over an entry does with its data: skip it (a scan), read and check every piece
// without writing anything (verification), or extract it.
enum class Pass { Skip, Verify, Extract };

// An entry as the extractor needs it: the host-form name and the fields of its record.
struct EntryView {
    const char* name;
    uint32_t nameLength;
    uint64_t dataLength;
    uint32_t mtime, atime, trailing, options;
    const uint8_t* catalog;
    int64_t index; // the entry's number, or a number no other entry of the call has
};

// One entry whose stream is open at its data, passed over as pass says.
int32_t decryptEntry(const EntryView& e, Pass pass);

} // namespace vx
