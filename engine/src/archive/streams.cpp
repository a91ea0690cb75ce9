// Encrypted streams: a plain salt (and CBC vector) followed by chunks that are each encrypted
// and padded on their own, keyed by SHA-1 of the passphrase and the salt.
#include <zlib.h>

#include <cstring>

#include "archive/archive_state.h"
#include "crypto/schedule_ahead.h"
#include "engine_state.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

extern "C" {
// Set when a stream is opened and read by every chunk call to work out padded sizes. It is shared
// by reading and writing, so only one stream can be in use at a time.
int32_t File_nAlgorithm = 0;
}

namespace {

bool growFileBuffer(uint32_t n) {
    return vx::secureGrow(File_buffer, n);
}

// Opens a stream in either direction. The salt, and in CBC mode the vector, pass through the file
// in plain before the key is set up, because a reader needs them to derive the same key. They take
// 8 bytes, or 16 with CBC.
int32_t initStream(int32_t fork, int32_t algorithm, const void* passphrase, uint32_t length,
                   int32_t cbc, uint16_t maxKeyBits, bool writing) {
    if (passphrase == nullptr && length > 0) return kVxErrNullArgument;
    // The length is handed on as int32_t below, where a larger value would turn negative.
    if (length > uint32_t(INT32_MAX)) return kVxErrKeyMaterial;
    uint8_t material[16];
    uint8_t* saltBytes = material;
    uint8_t* iv = material + 8;
    SetAlgorithm(algorithm);
    // Blowfish keys cost most of a small file's time: their salts are drawn ahead and their
    // schedules prepared by helpers.
    const bool ahead = writing && algorithm == kVxBlowfish;
    if (writing) {
        // Falls back to fresh random bytes when the algorithm is not Blowfish or no salt has been
        // drawn ahead.
        if (!ahead || !vx::takeDrawnSalt(material)) {
            memrand(saltBytes, 8);
            if (cbc) memrand(iv, 8);
        }
        if (File_WritePlaintext(fork, saltBytes, 8) != 8) return kVxErrWrite;
        if (cbc && File_WritePlaintext(fork, iv, 8) != 8) return kVxErrWrite;
    } else {
        // Must mirror the writing order exactly, salt first and then vector. A short read means
        // the archive ends too early.
        if (File_ReadPlaintext(fork, saltBytes, 8) != 8) return kVxErrCorrupt;
        if (cbc && File_ReadPlaintext(fork, iv, 8) != 8) return kVxErrCorrupt;
    }
    int32_t rc =
        cbc ? BufferInitCBC(algorithm, passphrase, int32_t(length), saltBytes, 8, iv, 1, maxKeyBits)
            : BufferInit(algorithm, passphrase, int32_t(length), saltBytes, 8, 1, maxKeyBits);
    File_nAlgorithm = algorithm;
    std::memset(material, 0, sizeof material);
    // Prepares for later streams under the same passphrase, and only once this one has been set up
    // successfully.
    if (ahead && rc == kVxOK) vx::drawSaltsAhead(passphrase, length, maxKeyBits);
    return rc;
}

int32_t writeChunk(int32_t fork, const void* data, uint32_t n, bool cbc) {
    // Padding can only add bytes, so m below n means the 32-bit size wrapped: 4294967295 rounded
    // up to a multiple of 8 would become 0. An empty chunk still asks for a buffer of one byte.
    uint32_t m = GetEncryptedSize(File_nAlgorithm, n);
    if (m < n || !growFileBuffer(m ? m : 1)) return kVxErrMemory;
    int32_t rc =
        cbc ? BufferEncryptCBC(File_buffer, &m, data, n) : BufferEncrypt(File_buffer, &m, data, n);
    if (rc != 0) return rc;
    if (File_WritePlaintext(fork, File_buffer, m) != int32_t(m)) return kVxErrWrite;
    return kVxOK;
}

// n must be the size that was given when the chunk was written, since each chunk is padded on its
// own. With padding to 8 bytes, a chunk of 100 takes 104 on disk, but reading it as two of 50
// would ask for 56 twice.
int32_t readChunk(int32_t fork, void* out, uint32_t n, bool cbc) {
    if (cbc && IsStreamAlgorithm(File_nAlgorithm)) return kVxErrBlockOnly;
    uint32_t m = GetEncryptedSize(File_nAlgorithm, n);
    if (m < n || !growFileBuffer(m ? m : 1)) return kVxErrMemory;
    if (File_ReadPlaintext(fork, File_buffer, m) != int32_t(m)) return kVxErrCorrupt;
    // n is a local copy, so a length changed by the decryption does not reach the caller.
    return cbc ? BufferDecryptCBC(out, &n, File_buffer, m) : BufferDecrypt(out, &n, File_buffer, m);
}

} // namespace

extern "C" {

int32_t FileIOWriteInit(int32_t fork, int32_t algorithm, const void* passphrase,
                        uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits) {
    return initStream(fork, algorithm, passphrase, passphraseLength, cbc, maxKeyBits, true);
}

int32_t FileIOReadInit(int32_t fork, int32_t algorithm, const void* passphrase,
                       uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits) {
    return initStream(fork, algorithm, passphrase, passphraseLength, cbc, maxKeyBits, false);
}

int32_t FileIOWrite(int32_t fork, const void* data, uint32_t n) {
    return writeChunk(fork, data, n, false);
}
int32_t FileIOWriteCBC(int32_t fork, const void* data, uint32_t n) {
    // Tested here because writeChunk does not do it, while readChunk makes the same test itself.
    if (IsStreamAlgorithm(File_nAlgorithm)) return kVxErrBlockOnly;
    return writeChunk(fork, data, n, true);
}
int32_t FileIORead(int32_t fork, void* out, uint32_t n) {
    return readChunk(fork, out, n, false);
}
int32_t FileIOReadCBC(int32_t fork, void* out, uint32_t n) {
    return readChunk(fork, out, n, true);
}

// Ends the cipher state only. The fork stays open at its current position, which lets the caller
// open the next stream there.
int32_t FileIOKill(void) {
    return BufferKill();
}

// destinationLength holds the room available on entry and the compressed size on success. It is
// left alone on failure, and too little room is also reported as kVxErrMemory.
int32_t SDK_compress(void* destination, uint32_t* destinationLength, const void* source,
                     uint32_t n) {
    if (destination == nullptr || destinationLength == nullptr || (source == nullptr && n > 0))
        return kVxErrMemory;
    uLongf out = *destinationLength;
    if (compress(static_cast<Bytef*>(destination), &out, static_cast<const Bytef*>(source), n) !=
        Z_OK)
        return kVxErrMemory;
    *destinationLength = uint32_t(out);
    return kVxOK;
}

// Tells three failures apart: no memory, too small a destination and damaged input. If zlib
// reports a buffer error with 100 bytes of room, 100 written means the destination was too small,
// while 60 written means the input stopped early and counts as corrupt. The caller's length
// changes only on success.
int32_t SDK_uncompress(void* destination, uint32_t* destinationLength, const void* source,
                       uint32_t n) {
    if (destination == nullptr || destinationLength == nullptr || (source == nullptr && n > 0))
        return kVxErrCorrupt;
    uLongf out = *destinationLength;
    int z =
        uncompress(static_cast<Bytef*>(destination), &out, static_cast<const Bytef*>(source), n);
    if (z == Z_MEM_ERROR) return kVxErrMemory;
    if (z == Z_BUF_ERROR) {
        // zlib also says "buffer" when the input ends early: only a full output means the
        // destination was too small.
        return out >= *destinationLength ? kVxErrBufferSpace : kVxErrCorrupt;
    }
    if (z != Z_OK) return kVxErrCorrupt;
    *destinationLength = uint32_t(out);
    return kVxOK;
}

} // extern "C"
