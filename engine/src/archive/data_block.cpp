// Data blocks, written and read back (see the header).
#include "archive/data_block.h"

#include <cstring>

#include "archive/archive_state.h"
#include "archive/format.h"
#include "archive/piece_codec.h"
#include "engine_state.h"
#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/sdk.h"

namespace {

// A piece ready to be stored: its compressed form when that is shorter, else the plain bytes.
struct StoredPiece {
    const void* bytes = nullptr;
    uint32_t length = 0;           // bytes stored
    uint32_t plain = 0;            // bytes before compression
    uint32_t flag = 0;             // 1: compressed
    const uint32_t* sum = nullptr; // the stored bytes' checksum when already known
};

// Room the compressed form of n bytes may need.
bool growForCompression(uint8_t*& out, uint32_t n) {
    return vx::secureGrow(out, vx::packRoom(n));
}

// Compresses a piece into out (a secure block grown as needed); 15 when memory is refused.
int32_t preparePiece(const void* data, uint32_t n, bool compressIt, uint8_t*& out,
                     StoredPiece& piece) {
    piece = StoredPiece{data, n, n, 0};
    if (!compressIt) return kVxOK;
    if (!growForCompression(out, n)) return kVxErrMemory;
    const int64_t packed = vx::packPiece(static_cast<const uint8_t*>(data), n, out);
    if (packed < 0) return kVxErrMemory;
    if (packed > 0) piece = StoredPiece{out, uint32_t(packed), n, 1};
    return kVxOK;
}

// Writes a prepared piece: flag, plain length, stored length when compressed, the encrypted
// bytes and their checksum.
int32_t writePiece(const StoredPiece& piece) {
    bool ok = vx::putWord(piece.flag) == 0 && vx::putWord(piece.plain) == 0;
    if (ok && piece.flag) ok = vx::putWord(piece.length) == 0;
    const uint32_t sum = piece.sum ? *piece.sum : memcrc(piece.bytes, piece.length);
    if (ok) {
        int32_t rc = Archive_bUseCBC ? FileIOWriteCBC(Archive_Out_File, piece.bytes, piece.length)
                                     : FileIOWrite(Archive_Out_File, piece.bytes, piece.length);
        if (rc == kVxErrMemory || rc == kVxErrBlockOnly) return rc;
        ok = rc == 0;
    }
    if (ok) ok = vx::putWord(sum) == 0;
    return ok ? kVxOK : kVxErrWrite;
}

// A read of one field of a data block: anything but refused memory is damage.
int32_t damage(int32_t rc) {
    return rc == kVxErrMemory ? rc : kVxErrCorrupt;
}

} // namespace

namespace vx {

int32_t writeStoredPiece(const void* bytes, uint32_t stored, uint32_t plain, bool compressed,
                         const uint32_t* sum) {
    return writePiece(StoredPiece{bytes, stored, plain, compressed ? 1u : 0u, sum});
}

int32_t writeDataBlock(const void* data, uint32_t n, bool compressIt) {
    StoredPiece piece;
    int32_t rc = preparePiece(data, n, compressIt, Archive_newbuf, piece);
    return rc != kVxOK ? rc : writePiece(piece);
}

} // namespace vx

namespace vx {

int32_t readDataBlock(int32_t fork, uint32_t pieceLength, uint8_t** data, bool skip,
                      bool sharedZeros) {
    if (data) *data = nullptr;
    if (pieceLength > VX_ARCHIVE_PIECE_MAX) return kVxErrCorrupt;
    uint32_t flag = 0, storedLength = pieceLength;
    bool v11 = Archive_nVersion >= 11;
    int32_t rc;
    if (v11) {
        uint32_t plain = 0;
        rc = vx::getWord(&flag);
        if (rc == 0) rc = vx::getWord(&plain);
        if (rc != 0) return damage(rc);
        // Pieces are never compressed with an index: their sizes place every later stream.
        if (plain != pieceLength || flag > 1 || (flag == 1 && Archive_bFileIndex))
            return kVxErrCorrupt;
        if (flag == 1) {
            rc = vx::getWord(&storedLength);
            if (rc != 0) return damage(rc);
            // Data is stored compressed only when that made it shorter.
            if (storedLength >= pieceLength) return kVxErrCorrupt;
        }
    }
    if (!vx::secureGrow(Archive_buffer, vx::encryptedSize(storedLength))) return kVxErrMemory;
    if (skip && IsBlockAlgorithm(Archive_nAlgorithm))
        return vx::skipForward(uint64_t(vx::encryptedSize(storedLength)) + (v11 ? vx::e4() : 0));
    rc = Archive_bUseCBC ? FileIOReadCBC(fork, Archive_buffer, storedLength)
                         : FileIORead(fork, Archive_buffer, storedLength);
    if (rc != 0) return damage(rc);
    if (v11) {
        uint32_t sum = 0;
        rc = vx::getWord(&sum);
        if (rc != 0) return damage(rc);
        if (sum != memcrc(Archive_buffer, storedLength)) return kVxErrCorrupt;
    }
    if (flag == 1 && !skip && sharedZeros && vx::mayBePackedZeros(pieceLength, storedLength)) {
        // Holes of sparse files: 5 GiB of zeros need not be decompressed to be known.
        const uint8_t* zeros;
        uint32_t zerosLength;
        if (vx::packedZeros(pieceLength, &zeros, &zerosLength) && zerosLength == storedLength &&
            std::memcmp(zeros, Archive_buffer, storedLength) == 0) {
            if (data) *data = const_cast<uint8_t*>(vx::zeroPiece(pieceLength));
            return kVxOK;
        }
    }
    if (flag == 1 && !skip) {
        if (!vx::secureGrow(Archive_newbuf, pieceLength)) return kVxErrMemory;
        rc = vx::unpackPiece(Archive_buffer, storedLength, Archive_newbuf, pieceLength);
        if (rc != 0) return rc;
        if (data) *data = Archive_newbuf;
    } else if (data) {
        *data = Archive_buffer;
    }
    return kVxOK;
}

} // namespace vx

extern "C" int32_t ArchiveReadDataBlock(int32_t fork, uint32_t pieceLength, uint8_t** data,
                                        int32_t skip) {
    return vx::readDataBlock(fork, pieceLength, data, skip != 0, false);
}
