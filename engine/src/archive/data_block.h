// One data block: a piece of an entry's data as stored. A compression flag, the plain length,
// the stored length when compressed, the stored bytes (with CBC when the archive uses it) and
// their Adler-32. Written here for the writer; ArchiveReadDataBlock reads it back.
#pragma once

#include <cstdint>

namespace vx {

// Writes n bytes as one data block, compressed when asked and when that makes it shorter.
// 15 when memory is refused, 17 for a short write.
int32_t writeDataBlock(const void* data, uint32_t n, bool compressIt);

// Writes two pieces of n bytes as two compressed data blocks in order, compressing the first
// on a second thread meanwhile. firstOut and secondOut are secure blocks grown as needed.
int32_t writePiecePair(const uint8_t* first, uint8_t*& firstOut, const uint8_t* second,
                       uint8_t*& secondOut, uint32_t n);

} // namespace vx
