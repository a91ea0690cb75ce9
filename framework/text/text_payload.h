// The payload inside an armoured text block: a plain header with the passphrase check, then an
// encrypted stream of four records (length, compression flag, stored length, data), then the
// checksum. Made and read in secure memory only, never through a file. Nothing here talks to
// the user.
#pragma once

#include "framework_export.h"
#include "secure/secure_buffer.h"

#include <cstdint>

namespace textpayload {

inline constexpr uint8_t kFormatWritten = 14;
// Formats up to this one have no compression flag and no stored length.
inline constexpr uint8_t kLastFormatWithoutFlag = 10;
inline constexpr uint16_t kMaxKeyBits = 10000;
// Format, algorithm, CBC flag, zero byte, key bits, check salt, check value.
inline constexpr uint32_t kHeaderSize = 34;
inline constexpr uint32_t kChecksumSize = 4;

struct VXF_API Header {
    uint8_t format = kFormatWritten;
    uint8_t algorithm = 0;
    uint8_t cbc = 0;
    uint16_t maxKeyBits = kMaxKeyBits;
    uint8_t salt[8] = {};
    uint8_t check[20] = {};
};

// ---- writing ----

struct VXF_API PayloadSettings {
    int32_t algorithm = 0;
    bool cbc = false;
    bool compress = true;
};

// The whole payload of n text bytes, checksum included, into out: header and check value for
// the passphrase, the stream with its four records (the text compressed only when that makes it
// shorter). Returns an engine code; 15 when memory is refused (out is then empty).
VXF_API int32_t writePayload(const uint8_t* text, uint32_t n, const PayloadSettings& settings,
                             const char* passphrase, uint32_t passphraseLength, SecureBuffer& out);

// ---- reading (the payload without its checksum) ----

// Bytes 0-5 (format, algorithm, CBC flag, key bits), then bytes 6-33 (check salt and value).
// 0, or 16 when the payload is shorter.
VXF_API int32_t readFormat(const uint8_t* payload, uint32_t n, Header& header);
VXF_API int32_t readCheck(const uint8_t* payload, uint32_t n, Header& header);
// Computes the check value for a candidate passphrase: 0 when it matches, 2 when it does not,
// another engine code when the stored settings allow no key.
VXF_API int32_t checkPassphrase(const Header& header, const char* passphrase,
                                uint32_t passphraseLength);

struct VXF_API Records {
    uint32_t textLength = 0;
    bool compressed = false;
    uint32_t offset = 0; // record 4, decrypted in place in the payload
    uint32_t length = 0;
};
// Sets the key up from the stream's head and decrypts the records in place. Every length is
// checked against what the payload still holds. 0, 16, or the engine's code for a key that
// cannot be made.
VXF_API int32_t readRecords(SecureBuffer& payload, uint32_t n, const Header& header,
                            const char* passphrase, uint32_t passphraseLength, Records& records);
// The text of the records: expanded when compressed, which must give exactly textLength bytes;
// the payload is released (its block becomes the text when the records were stored plain).
// 0, 15 or 16.
VXF_API int32_t expandRecords(SecureBuffer& payload, const Records& records, SecureBuffer& text);

} // namespace textpayload
