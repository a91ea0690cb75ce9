// The payload inside an armoured text block: a plain header with the passphrase check, then an
// encrypted stream of four records (length, compression flag, stored length, data). Also the
// pieces every text operation needs around it: secure buffers, the two temporary files and
// fork references that close themselves. Nothing here talks to the user.
#pragma once

#include "framework_export.h"
#include "secure/secure_buffer.h"

#include <QByteArray>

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

// A fork reference of the engine's file primitives, closed when it goes.
class VXF_API Fork {
  public:
    Fork() = default;
    ~Fork() { close(); }
    Fork(const Fork&) = delete;
    Fork& operator=(const Fork&) = delete;
    // False (errno set) when the file cannot be opened.
    bool open(const QByteArray& path, int32_t flags);
    void close();
    int32_t ref() const { return m_ref; }

  private:
    int32_t m_ref = -1;
};

// The two temporary files of one operation: the text, then the payload. Made with mkstemp in the
// temporary directory (prefix "vxn.", mode 0600) and securely deleted with WipeFile when the
// object goes, whichever way the operation ends; a file the wipe could not remove is emptied and
// unlinked, so none is left behind.
class VXF_API TempFiles {
  public:
    TempFiles() = default;
    ~TempFiles() { remove(); }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

    // False when either file cannot be made (none is left then).
    bool create();
    void remove();
    const QByteArray& text() const { return m_paths[0]; }
    const QByteArray& payload() const { return m_paths[1]; }

  private:
    QByteArray m_paths[2];
};

// Writes the whole of data to a file (created or emptied). False with errno set on failure.
VXF_API bool writeFile(const QByteArray& path, const uint8_t* data, uint32_t n);
// Reads the whole of a fork into out. 0, 15 (no memory) or 16 (short read, or too long).
VXF_API int32_t readWholeFork(int32_t fork, SecureBuffer& out);

// ---- writing ----

// Writes the plain header and check value for the passphrase, then opens the encrypted stream.
// Returns an engine code.
VXF_API int32_t writeHeaderAndOpenStream(int32_t fork, int32_t algorithm, bool cbc,
                                         const char* passphrase, uint32_t passphraseLength);
// Records 1 to 4 on the open stream: data is stored as given (compressed when flag is set).
VXF_API int32_t writeRecords(int32_t fork, bool cbc, uint32_t textLength, bool compressed,
                             const uint8_t* data, uint32_t n);

// ---- reading ----

// Bytes 0-5 (format, algorithm, CBC flag, key bits), then bytes 6-33 (check salt and value).
// 0, or 16 when the payload is shorter.
VXF_API int32_t readFormat(int32_t fork, Header& header);
VXF_API int32_t readCheck(int32_t fork, Header& header);
// Computes the check value for a candidate passphrase: 0 when it matches, 2 when it does not,
// another engine code when the stored settings allow no key.
VXF_API int32_t checkPassphrase(const Header& header, const char* passphrase,
                                uint32_t passphraseLength);
// Opens the encrypted stream that follows the header.
VXF_API int32_t openStream(int32_t fork, const Header& header, const char* passphrase,
                           uint32_t passphraseLength);

struct VXF_API Records {
    uint32_t textLength = 0;
    bool compressed = false;
    SecureBuffer data; // record 4 as stored
};
// Reads the records of the open stream. Every length is checked against what the payload still
// holds before anything is allocated for it. 0, 15 or 16.
VXF_API int32_t readRecords(int32_t fork, const Header& header, Records& records);
// The text of the records: expanded when compressed, which must give exactly textLength bytes.
// 0, 15 or 16.
VXF_API int32_t expandRecords(Records& records, SecureBuffer& text);

} // namespace textpayload
