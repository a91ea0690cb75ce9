// Encrypted streams in the caller's memory, the same bytes as the stream files make.
#include "vornex/memory_stream.h"

#include <cstring>

#include "archive/piece_codec.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

extern "C" {
extern int32_t Buffer_nAlgorithm;
extern int32_t File_nAlgorithm;
}

namespace {

constexpr uint32_t kSalt = 8;

int32_t setUp(const uint8_t* head, int32_t algorithm, const void* passphrase, uint32_t length,
              int32_t cbc, uint16_t maxKeyBits) {
    if (passphrase == nullptr && length > 0) return kVxErrNullArgument;
    if (length > uint32_t(INT32_MAX)) return kVxErrKeyMaterial;
    const int32_t rc =
        cbc ? BufferInitCBC(algorithm, passphrase, int32_t(length), head, kSalt, head + kSalt, 1,
                            maxKeyBits)
            : BufferInit(algorithm, passphrase, int32_t(length), head, kSalt, 1, maxKeyBits);
    File_nAlgorithm = algorithm; // the stream calls and these agree on the algorithm in use
    return rc;
}

int32_t encryptInPlace(void* data, uint32_t n, uint32_t capacity, bool cbc) {
    if (data == nullptr) return kVxErrNullArgument;
    if (cbc && IsStreamAlgorithm(Buffer_nAlgorithm)) return kVxErrBlockOnly;
    const uint32_t room = capacity;
    return cbc ? BufferEncryptCBC(data, &room, data, n) : BufferEncrypt(data, &room, data, n);
}

int32_t decryptInPlace(void* data, uint32_t n, uint32_t available, bool cbc) {
    if (data == nullptr) return kVxErrNullArgument;
    if (cbc && IsStreamAlgorithm(Buffer_nAlgorithm)) return kVxErrBlockOnly;
    const uint32_t stored = GetEncryptedSize(Buffer_nAlgorithm, n);
    if (stored < n || stored > available) return kVxErrCorrupt;
    return cbc ? BufferDecryptCBC(data, &n, data, stored) : BufferDecrypt(data, &n, data, stored);
}

} // namespace

extern "C" {

uint32_t MemIOHeadSize(int32_t cbc) {
    return cbc ? 2 * kSalt : kSalt;
}

int32_t MemIOWriteInit(void* head, int32_t algorithm, const void* passphrase,
                       uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits) {
    if (head == nullptr) return kVxErrNullArgument;
    memrand(head, MemIOHeadSize(cbc));
    return setUp(static_cast<const uint8_t*>(head), algorithm, passphrase, passphraseLength, cbc,
                 maxKeyBits);
}

int32_t MemIOReadInit(const void* head, int32_t algorithm, const void* passphrase,
                      uint32_t passphraseLength, int32_t cbc, uint16_t maxKeyBits) {
    if (head == nullptr) return kVxErrNullArgument;
    return setUp(static_cast<const uint8_t*>(head), algorithm, passphrase, passphraseLength, cbc,
                 maxKeyBits);
}

int32_t MemIOWrite(void* data, uint32_t n, uint32_t capacity) {
    return encryptInPlace(data, n, capacity, false);
}

int32_t MemIOWriteCBC(void* data, uint32_t n, uint32_t capacity) {
    return encryptInPlace(data, n, capacity, true);
}

int32_t MemIORead(void* data, uint32_t n, uint32_t available) {
    return decryptInPlace(data, n, available, false);
}

int32_t MemIOReadCBC(void* data, uint32_t n, uint32_t available) {
    return decryptInPlace(data, n, available, true);
}

uint32_t MemIOPackRoom(uint32_t n) {
    return vx::packRoom(n);
}

int32_t MemIOPack(const void* in, uint32_t n, void* out, uint32_t* packedLength) {
    if (out == nullptr || packedLength == nullptr || (in == nullptr && n > 0))
        return kVxErrNullArgument;
    *packedLength = 0;
    if (n == 0) return kVxOK;
    const int64_t packed = vx::packPiece(static_cast<const uint8_t*>(in), n,
                                         static_cast<uint8_t*>(out));
    if (packed < 0) return kVxErrMemory;
    *packedLength = uint32_t(packed);
    return kVxOK;
}

int32_t MemIOUnpack(const void* in, uint32_t n, void* out, uint32_t expected) {
    if ((in == nullptr && n > 0) || (out == nullptr && expected > 0)) return kVxErrCorrupt;
    return vx::unpackPiece(static_cast<const uint8_t*>(in), n, static_cast<uint8_t*>(out),
                           expected);
}
}
