// One data block: a piece of an entry's data as stored. A compression flag, the plain length,
// the stored length when compressed, the stored bytes (with CBC when the archive uses it) and
// their Adler-32. Written here for the writer; ArchiveReadDataBlock reads it back.
#pragma once

#include <cstdint>

namespace vx {

// Writes n bytes as one data block, compressed when asked and when that makes it shorter.
// 15 when memory is refused, 17 for a short write.
int32_t writeDataBlock(const void* data, uint32_t n, bool compressIt);

// ArchiveReadDataBlock. sharedZeros: a piece stored as this build packs zeros comes back as
// zeroPiece, shared and not to be written to, without being decompressed.
int32_t readDataBlock(int32_t fork, uint32_t pieceLength, uint8_t** data, bool skip,
                      bool sharedZeros);

// Writes a piece of `plain` bytes already prepared: `stored` bytes, compressed or not, and their
// checksum when it is known already (null: worked out here).
int32_t writeStoredPiece(const void* bytes, uint32_t stored, uint32_t plain, bool compressed,
                         const uint32_t* sum = nullptr);

} // namespace vx
