#include "text/text_payload.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/memory_stream.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace textpayload {

namespace {

constexpr uint32_t kRecordBytes = 4;

void putLe32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
}

uint32_t getLe32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint8_t diff = 0;
    for (uint32_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

// deflate never packs more than 1032 bytes into one; a stored length that would have to expand
// further cannot be real.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Reads one 4-byte record at at, decrypting it in place; false when the payload ends first.
bool readU32(uint8_t* payload, uint32_t n, uint32_t& at, int32_t algorithm, uint32_t& v) {
    const uint32_t stored = GetEncryptedSize(algorithm, kRecordBytes);
    if (at > n || n - at < stored) return false;
    if (MemIORead(payload + at, kRecordBytes, stored) != kVxOK) return false;
    v = getLe32(payload + at);
    at += stored;
    return true;
}

} // namespace

// ---- writing ----------------------------------------------------------------------------------

int32_t writePayload(const uint8_t* text, uint32_t n, const PayloadSettings& s,
                     const char* passphrase, uint32_t passphraseLength, SecureBuffer& out) {
    out.release();
    const int32_t algorithm = s.algorithm;
    const uint32_t head = MemIOHeadSize(s.cbc ? 1 : 0);
    const uint32_t record = GetEncryptedSize(algorithm, kRecordBytes);
    const uint64_t prefix = uint64_t(kHeaderSize) + head + 3 * record;
    // Room for the text as it is or packed, its padding, and the checksum.
    const uint64_t room = uint64_t(std::max(MemIOPackRoom(n), n)) + 8 + kChecksumSize;
    if (prefix + room > UINT32_MAX - 8 || !out.allocate(std::size_t(prefix + room)))
        return kVxErrMemory;
    uint8_t* p = out.bytes();
    uint8_t* data = p + prefix;

    uint32_t stored = n;
    bool packed = false;
    if (s.compress) {
        uint32_t length = 0;
        if (MemIOPack(text, n, data, &length) != kVxOK) {
            out.release();
            return kVxErrMemory;
        }
        packed = length > 0 && length < n;
        if (packed) stored = length;
    }
    if (!packed && n > 0) std::memcpy(data, text, n);

    const uint8_t format[6] = {kFormatWritten, uint8_t(algorithm), uint8_t(s.cbc ? 1 : 0),
                               0, uint8_t(kMaxKeyBits & 0xFF), uint8_t(kMaxKeyBits >> 8)};
    std::memcpy(p, format, 6);
    uint8_t work[8];
    memrand(p + 6, 8);
    std::memcpy(work, p + 6, 8); // the check computation encrypts its base in place
    int32_t rc = ArchiveGenerateBase(work, p + 14, algorithm, passphrase, passphraseLength,
                                     kMaxKeyBits);
    ScrambleMemory(work, sizeof work);
    if (rc == kVxOK)
        rc = MemIOWriteInit(p + kHeaderSize, algorithm, passphrase, passphraseLength,
                            s.cbc ? 1 : 0, kMaxKeyBits);
    // Records 1 to 3 first: a stream cipher's keystream runs through the records in order.
    const uint32_t values[3] = {n, packed ? 1u : 0u, stored};
    uint8_t* at = p + kHeaderSize + head;
    for (uint32_t v : values) {
        if (rc != kVxOK) break;
        putLe32(at, v);
        rc = MemIOWrite(at, kRecordBytes, record);
        at += record;
    }
    const uint32_t capacity = uint32_t(room - kChecksumSize);
    if (rc == kVxOK)
        rc = s.cbc ? MemIOWriteCBC(data, stored, capacity) : MemIOWrite(data, stored, capacity);
    FileIOKill();
    if (rc != kVxOK) {
        out.release();
        return rc;
    }
    const uint32_t length = uint32_t(prefix) + GetEncryptedSize(algorithm, stored);
    putLe32(p + length, memcrc(p, length));
    out.setSize(length + kChecksumSize);
    return kVxOK;
}

// ---- reading ----------------------------------------------------------------------------------

int32_t readFormat(const uint8_t* payload, uint32_t n, Header& header) {
    if (n < 6) return kVxErrCorrupt;
    header.format = payload[0];
    header.algorithm = payload[1];
    header.cbc = payload[2];
    header.maxKeyBits = uint16_t(payload[4] | payload[5] << 8);
    return kVxOK;
}

int32_t readCheck(const uint8_t* payload, uint32_t n, Header& header) {
    if (n < kHeaderSize) return kVxErrCorrupt;
    std::memcpy(header.salt, payload + 6, 8);
    std::memcpy(header.check, payload + 14, 20);
    return kVxOK;
}

int32_t checkPassphrase(const Header& header, const char* passphrase, uint32_t passphraseLength) {
    if (!IsImplementedAlgorithm(header.algorithm)) return kVxErrUnsupportedAlgorithm;
    uint8_t work[8], value[20];
    std::memcpy(work, header.salt, 8);
    int32_t rc = ArchiveGenerateBase(work, value, header.algorithm, passphrase, passphraseLength,
                                     header.maxKeyBits);
    if (rc == kVxOK && !sameBytes(value, header.check, 20)) rc = kVxErrPassphrase;
    ScrambleMemory(work, sizeof work);
    ScrambleMemory(value, sizeof value);
    return rc;
}

int32_t readRecords(SecureBuffer& buffer, uint32_t n, const Header& header, const char* passphrase,
                    uint32_t passphraseLength, Records& records) {
    if (!IsImplementedAlgorithm(header.algorithm)) return kVxErrUnsupportedAlgorithm;
    const bool cbc = header.cbc != 0;
    if (cbc && IsStreamAlgorithm(header.algorithm)) return kVxErrBlockOnly;
    if (n > buffer.size()) return kVxErrCorrupt;
    uint8_t* payload = buffer.bytes();
    const uint32_t head = MemIOHeadSize(cbc ? 1 : 0);
    if (n < kHeaderSize || n - kHeaderSize < head) return kVxErrCorrupt;
    int32_t rc = MemIOReadInit(payload + kHeaderSize, header.algorithm, passphrase,
                               passphraseLength, cbc ? 1 : 0, header.maxKeyBits);
    if (rc != kVxOK) {
        FileIOKill();
        return rc;
    }
    rc = kVxErrCorrupt;
    uint32_t at = kHeaderSize + head;
    uint32_t stored = 0, flag = 0;
    records.compressed = false;
    if (readU32(payload, n, at, header.algorithm, records.textLength) &&
        (header.format <= kLastFormatWithoutFlag ||
         (readU32(payload, n, at, header.algorithm, flag) &&
          readU32(payload, n, at, header.algorithm, stored) && flag <= 1))) {
        records.compressed = flag == 1;
        const uint32_t length = records.compressed ? stored : records.textLength;
        const uint32_t onDisk = GetEncryptedSize(header.algorithm, length);
        if (onDisk >= length && onDisk <= n - at) {
            rc = cbc ? MemIOReadCBC(payload + at, length, onDisk)
                     : MemIORead(payload + at, length, onDisk);
            if (rc != kVxOK) rc = kVxErrCorrupt;
            records.offset = at;
            records.length = length;
        }
    }
    FileIOKill();
    return rc;
}

int32_t expandRecords(SecureBuffer& payload, const Records& records, SecureBuffer& text) {
    const uint32_t n = records.length;
    if (uint64_t(records.offset) + n > payload.size()) return kVxErrCorrupt;
    if (!records.compressed) {
        // The plain text moves to the block's start: the block becomes the text, no copy made.
        std::memmove(payload.data(), payload.data() + records.offset, n);
        scrubMemory(payload.data() + n, payload.size() - n);
        payload.setSize(n);
        text = std::move(payload);
        return kVxOK;
    }
    if (uint64_t(records.textLength) > kMaxDeflateRatio * n) return kVxErrCorrupt;
    if (!text.allocate(records.textLength)) return kVxErrMemory;
    const int32_t rc =
        MemIOUnpack(payload.bytes() + records.offset, n, text.bytes(), records.textLength);
    payload.release();
    if (rc != kVxOK) {
        text.release();
        return rc == kVxErrMemory ? rc : kVxErrCorrupt;
    }
    return kVxOK;
}

} // namespace textpayload
