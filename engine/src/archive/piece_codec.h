// Compressed pieces: a zlib stream (RFC 1950) of the whole piece at the default level, which any
// zlib reads back. libdeflate makes and reads such streams several times faster than zlib; a
// build without it uses zlib for the same streams. Each thread has its own compressor, so
// pieces may be packed on several threads at once.
#pragma once

#include <cstdint>

#include "vornex/archive.h"

namespace vx {

// Room the compressed form of n bytes is given.
uint32_t packRoom(uint32_t n);

// Compresses n bytes into out, which holds packRoom(n) bytes. Returns the compressed length
// when it is shorter than n, 0 when it is not (the piece is then stored plain), and -1 when
// memory is refused.
int64_t packPiece(const uint8_t* in, uint32_t n, uint8_t* out);

// Decompresses n bytes into exactly `expected` bytes at out: 0, 15 when memory is refused,
// 18 when the data holds more than expected, 16 for anything else (damaged or short).
int32_t unpackPiece(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t expected);

// The library that packs pieces: "libdeflate" or "zlib".
const char* packLibrary();

// n zero bytes (n up to a whole piece), shared: never written to. A piece read back as these
// very bytes is known to be all zeros without a look at it.
const uint8_t* zeroPiece(uint32_t n);

// The compressed form of n zero bytes as packPiece makes it, worked out once per length (holes
// of sparse files are pieces of zeros); false when memory is refused or too many lengths are
// known already (the caller then compresses or decompresses itself). Any thread.
bool packedZeros(uint32_t n, const uint8_t** bytes, uint32_t* length);

// False when storedLength compressed bytes are too many to be n zero bytes: no need to ask
// packedZeros (which compresses zeros of every new length it is asked for).
bool mayBePackedZeros(uint32_t n, uint32_t storedLength);

} // namespace vx
