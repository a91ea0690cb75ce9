#include "text/text_payload.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace textpayload {

namespace {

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

int64_t bytesLeft(int32_t fork) {
    const int64_t length = File_lengthi64(fork), at = File_telli64(fork);
    return length < 0 || at < 0 || at > length ? 0 : length - at;
}

int32_t writeU32(int32_t fork, uint32_t v) {
    uint8_t bytes[4];
    putLe32(bytes, v);
    return FileIOWrite(fork, bytes, 4);
}

int32_t readU32(int32_t fork, uint32_t& v) {
    uint8_t bytes[4] = {};
    const int32_t rc = FileIORead(fork, bytes, 4);
    v = getLe32(bytes);
    return rc;
}

// deflate never packs more than 1032 bytes into one; a stored length that would have to expand
// further cannot be real.
constexpr uint64_t kMaxDeflateRatio = 1032;

} // namespace

// ---- Fork, TempFiles -----------------------------------------------------------

bool Fork::open(const QByteArray& path, int32_t flags) {
    close();
    m_ref = File_Open(path.constData(), flags);
    return m_ref >= 0;
}

void Fork::close() {
    if (m_ref >= 0) File_Close(m_ref);
    m_ref = -1;
}

bool TempFiles::create() {
    remove();
    // $TMPDIR as given: a folder that does not exist must fail here, not fall back elsewhere.
    QByteArray folder = qgetenv("TMPDIR");
    if (folder.isEmpty()) folder = "/tmp";
    const QByteArray pattern = folder + "/vxn.XXXXXX";
    for (QByteArray& path : m_paths) {
        QByteArray name = pattern;
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            const int saved = errno;
            remove();
            errno = saved;
            return false;
        }
        ::close(fd);
        path = name;
    }
    return true;
}

void TempFiles::remove() {
    for (QByteArray& path : m_paths) {
        if (path.isEmpty()) continue;
        if (WipeFile(path.constData()) != kVxOK) {
            // The overwrite did not finish; the text must still not stay behind.
            struct stat st;
            if (lstat(path.constData(), &st) == 0) {
                if (S_ISREG(st.st_mode)) {
                    if (::truncate(path.constData(), 0) != 0) {
                        // nothing more to do before the unlink
                    }
                }
                ::unlink(path.constData());
            }
        }
        path.clear();
    }
}

bool writeFile(const QByteArray& path, const uint8_t* data, uint32_t n) {
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    uint32_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int saved = w < 0 ? errno : EIO;
            ::close(fd);
            errno = saved;
            return false;
        }
        done += uint32_t(w);
    }
    return ::close(fd) == 0;
}

int32_t readWholeFork(int32_t fork, SecureBuffer& out) {
    const int64_t length = File_lengthi64(fork);
    if (length < 0 || length > INT32_MAX) return kVxErrCorrupt;
    if (!out.allocate(uint32_t(length))) return kVxErrMemory;
    if (length > 0 && File_ReadPlaintext(fork, out.data(), uint32_t(length)) != int32_t(length))
        return kVxErrCorrupt;
    return kVxOK;
}

// ---- writing ----------------------------------------------------------------------------------

int32_t writeHeaderAndOpenStream(int32_t fork, int32_t algorithm, bool cbc, const char* passphrase,
                                 uint32_t passphraseLength) {
    uint8_t head[6] = {kFormatWritten,
                       uint8_t(algorithm),
                       uint8_t(cbc ? 1 : 0),
                       0,
                       uint8_t(kMaxKeyBits & 0xFF),
                       uint8_t(kMaxKeyBits >> 8)};
    uint8_t salt[8], work[8], check[20];
    memrand(salt, 8);
    std::memcpy(work, salt, 8); // the check computation encrypts its base in place
    int32_t rc =
        ArchiveGenerateBase(work, check, algorithm, passphrase, passphraseLength, kMaxKeyBits);
    if (rc == kVxOK) {
        if (File_WritePlaintext(fork, head, 6) != 6 || File_WritePlaintext(fork, salt, 8) != 8 ||
            File_WritePlaintext(fork, check, 20) != 20)
            rc = kVxErrWrite;
    }
    ScrambleMemory(work, sizeof work);
    if (rc != kVxOK) return rc;
    return FileIOWriteInit(fork, algorithm, passphrase, passphraseLength, cbc ? 1 : 0, kMaxKeyBits);
}

int32_t writeRecords(int32_t fork, bool cbc, uint32_t textLength, bool compressed,
                     const uint8_t* data, uint32_t n) {
    int32_t rc = writeU32(fork, textLength);
    if (rc == kVxOK) rc = writeU32(fork, compressed ? 1 : 0);
    if (rc == kVxOK) rc = writeU32(fork, n);
    if (rc == kVxOK) rc = cbc ? FileIOWriteCBC(fork, data, n) : FileIOWrite(fork, data, n);
    return rc;
}

// ---- reading ----------------------------------------------------------------------------------

int32_t readFormat(int32_t fork, Header& header) {
    uint8_t bytes[6];
    if (File_ReadPlaintext(fork, bytes, 6) != 6) return kVxErrCorrupt;
    header.format = bytes[0];
    header.algorithm = bytes[1];
    header.cbc = bytes[2];
    header.maxKeyBits = uint16_t(bytes[4] | bytes[5] << 8);
    return kVxOK;
}

int32_t readCheck(int32_t fork, Header& header) {
    uint8_t bytes[28];
    if (File_ReadPlaintext(fork, bytes, 28) != 28) return kVxErrCorrupt;
    std::memcpy(header.salt, bytes, 8);
    std::memcpy(header.check, bytes + 8, 20);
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

int32_t openStream(int32_t fork, const Header& header, const char* passphrase,
                   uint32_t passphraseLength) {
    if (!IsImplementedAlgorithm(header.algorithm)) return kVxErrUnsupportedAlgorithm;
    const bool cbc = header.cbc != 0;
    if (cbc && IsStreamAlgorithm(header.algorithm)) return kVxErrBlockOnly;
    return FileIOReadInit(fork, header.algorithm, passphrase, passphraseLength, cbc ? 1 : 0,
                          header.maxKeyBits);
}

int32_t readRecords(int32_t fork, const Header& header, Records& records) {
    uint32_t stored = 0;
    int32_t rc = readU32(fork, records.textLength);
    if (rc != kVxOK) return rc;
    records.compressed = false;
    if (header.format > kLastFormatWithoutFlag) {
        uint32_t flag = 0;
        if ((rc = readU32(fork, flag)) != kVxOK) return rc;
        if ((rc = readU32(fork, stored)) != kVxOK) return rc;
        if (flag > 1) return kVxErrCorrupt;
        records.compressed = flag == 1;
    }
    const uint32_t n = records.compressed ? stored : records.textLength;
    const uint32_t onDisk = GetEncryptedSize(header.algorithm, n);
    if (onDisk < n || int64_t(onDisk) > bytesLeft(fork)) return kVxErrCorrupt;
    if (!records.data.allocate(n)) return kVxErrMemory;
    return header.cbc ? FileIOReadCBC(fork, records.data.data(), n)
                      : FileIORead(fork, records.data.data(), n);
}

int32_t expandRecords(Records& records, SecureBuffer& text) {
    const uint32_t n = records.data.size();
    if (!records.compressed) {
        if (!text.allocate(n)) return kVxErrMemory;
        if (n) std::memcpy(text.data(), records.data.data(), n);
        return kVxOK;
    }
    if (uint64_t(records.textLength) > kMaxDeflateRatio * n) return kVxErrCorrupt;
    if (!text.allocate(records.textLength)) return kVxErrMemory;
    uint32_t length = records.textLength;
    const int32_t rc = SDK_uncompress(text.data(), &length, records.data.data(), n);
    if (rc != kVxOK) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
    if (length != records.textLength) return kVxErrCorrupt;
    return kVxOK;
}

} // namespace textpayload
