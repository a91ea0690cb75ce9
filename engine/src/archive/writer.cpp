// The archive writer: header, passphrase check, optional index stream, then one encrypted
// stream per fork, its data in pieces of at most 1,000,000 bytes.
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/archive_state.h"
#include "archive/forks.h"
#include "engine_state.h"
#include "platform/catalog.h"
#include "vornex/archive.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace {

// Lengths entered into the index, in order, so each fork's stream can be checked against
// its record: a file that changed size in between would make every later position wrong.
std::vector<uint64_t> g_indexedLengths;
size_t g_nextIndexed = 0;

int32_t put32(uint32_t v) {
    uint8_t b[4];
    vx::storeLE32(b, v);
    return FileIOWrite(Archive_Out_File, b, 4);
}

int32_t put64(uint64_t v) {
    uint8_t b[8];
    vx::storeLE32(b, uint32_t(v));
    vx::storeLE32(b + 4, uint32_t(v >> 32));
    return FileIOWrite(Archive_Out_File, b, 8);
}

int32_t openStream() {
    return FileIOWriteInit(Archive_Out_File, Archive_nAlgorithm, Archive_passkey, Archive_nKeyLen,
                           Archive_bUseCBC, Archive_nMaxKeyLen);
}

// Ends the index phase before the first entry stream.
int32_t endIndexIfFirst() {
    int32_t rc = 0;
    if (Archive_bFirstWrite && Archive_bFileIndex) {
        rc = put32(0);
        FileIOKill();
        if (rc != 0) rc = kVxErrWrite;
    }
    Archive_bFirstWrite = 0;
    return rc;
}

struct EntryFacts {
    uint32_t atime = 0, mtime = 0;
    uint8_t catalog[VX_CATALOG_INFO_SIZE];
    bool haveCatalog = false;
};

void gatherFacts(const char* path, EntryFacts& facts) {
    struct stat st;
    if (File_stat(path, &st) == 0) {
        facts.atime = uint32_t(st.st_atime);
        facts.mtime = uint32_t(st.st_mtime);
    }
    facts.haveCatalog = get_file_info(path, facts.catalog) == 0;
}

bool isFolder(const char* path) {
    return File_IsFolder(path) != 0;
}

int32_t openFork(const char* path, int32_t forkFlag, int32_t* fork, uint64_t* length) {
    *fork = File_Open(path, forkFlag | VX_FILE_READ_DATA);
    if (*fork < 0) return kVxErrOpen;
    int64_t len = File_lengthi64(*fork);
    if (len < 0) {
        File_Close(*fork);
        *fork = -1;
        return kVxErrOpen;
    }
    *length = uint64_t(len);
    return kVxOK;
}

// Adds the resource fork (when not empty) then the data fork through add(path, flag).
template <typename Add> int32_t addBothForks(const char* path, Add add) {
    int32_t res = File_Open(path, VX_FILE_RESOURCE);
    if (res >= 0) {
        int64_t len = File_lengthi64(res);
        File_Close(res);
        if (len > 0) {
            int32_t rc = add(path, VX_FILE_RESOURCE);
            if (rc != 0) return rc;
        }
    }
    return add(path, 0);
}

} // namespace

namespace vx {
void resetWriterTables() {
    g_indexedLengths.clear();
    g_indexedLengths.shrink_to_fit();
    g_nextIndexed = 0;
}
} // namespace vx

extern "C" {

int32_t ArchiveWriteInit(const char* path, const void* passphrase, uint32_t passphraseLength,
                         int32_t algorithm, int32_t cbc, int32_t fileIndex, int32_t validateKey,
                         int32_t dirStructure, int32_t relativePaths, int32_t fileDates,
                         int32_t fileAttributes, const char* sourceDir, uint32_t sourceDirLength,
                         uint16_t maxKeyBits, int32_t compress, int32_t writeHeader) {
    if (!IsImplementedEncryptionAlgorithm(algorithm)) return kVxErrUnsupportedAlgorithm;
    if (path == nullptr || (passphrase == nullptr && passphraseLength > 0) ||
        (relativePaths && sourceDir == nullptr && sourceDirLength > 0))
        return kVxErrNullArgument;
    sfree(Archive_buffer);
    sfree(Archive_newbuf);
    Archive_buffer = Archive_newbuf = nullptr;
    if (IsStreamAlgorithm(algorithm)) cbc = 0;
    if (compress) fileIndex = 0;
    if (!vx::shouldContinue()) return kVxErrCancelled;

    if (std::strlen(path) >= VX_MAX_PATH) return kVxErrNameTooLong;
    char target[VX_MAX_PATH];
    std::memset(target, 0, sizeof target);
    std::strcpy(target, path);
    if (SDK_OverwriteCallback && SDKFileExists(path)) {
        if (SDK_OverwriteCallback(path, target, SDK_OverwriteCookie) == 0) return kVxErrCancelled;
        target[VX_MAX_PATH - 1] = '\0';
    }
    Archive_Out_File = File_Open(target, VX_FILE_WRITE_DATA);
    if (Archive_Out_File < 0) return kVxErrWrite;

    Archive_passkey = static_cast<uint8_t*>(smalloc(passphraseLength + 1));
    if (Archive_passkey == nullptr) return kVxErrMemory;
    if (passphraseLength) std::memcpy(Archive_passkey, passphrase, passphraseLength);
    Archive_nKeyLen = passphraseLength;
    Archive_nAlgorithm = algorithm;
    Archive_bUseCBC = cbc ? 1 : 0;
    Archive_bFileIndex = fileIndex ? 1 : 0;
    Archive_bValidateKey = validateKey ? 1 : 0;
    Archive_bDirStructure = dirStructure ? 1 : 0;
    Archive_bRelativePaths = relativePaths ? 1 : 0;
    Archive_bFileDateTime = fileDates ? 1 : 0;
    Archive_bFileAttributes = fileAttributes ? 1 : 0;
    Archive_bHeaderExist = writeHeader ? 1 : 0;
    Archive_nMaxKeyLen = maxKeyBits;
    Archive_nVersion = VX_ARCHIVE_VERSION;
    Archive_nOsTag = VX_OSTAG_MAC9;
    Archive_nFInfoVer = 1;
    if (relativePaths) {
        Archive_cSourceDir = vx::secureString(sourceDir, sourceDirLength);
        if (Archive_cSourceDir == nullptr) return kVxErrMemory;
        Archive_nDirLen = sourceDirLength;
    }

    if (writeHeader) {
        uint8_t h[VX_ARCHIVE_HEADER_SIZE];
        std::memset(h, 0, sizeof h);
        h[0] = VX_ARCHIVE_VERSION;
        h[1] = uint8_t(algorithm);
        h[2] = uint8_t(Archive_bUseCBC);
        h[3] = uint8_t(Archive_bFileIndex);
        h[4] = uint8_t(Archive_bValidateKey);
        h[5] = uint8_t(Archive_bDirStructure);
        h[6] = uint8_t(Archive_bRelativePaths);
        h[7] = uint8_t(maxKeyBits);
        h[8] = uint8_t(maxKeyBits >> 8);
        h[9] = uint8_t(Archive_bFileDateTime);
        h[10] = uint8_t(Archive_bFileAttributes);
        vx::storeBE32(h + 11, VX_OSTAG_MAC9);
        vx::storeBE32(h + 15, 1);
        std::memcpy(h + 20, "VNX", 3);
        if (File_WritePlaintext(Archive_Out_File, h, sizeof h) != int32_t(sizeof h))
            return kVxErrWrite;
    }
    Archive_bCompressed = compress ? 1 : 0;
    Archive_bIsStream = IsStreamAlgorithm(algorithm) ? 1 : 0;

    if (validateKey) {
        uint8_t check[28];
        memrand(check, 8);
        uint8_t work[8];
        std::memcpy(work, check, 8);
        int32_t rc = ArchiveGenerateBase(work, check + 8, algorithm, passphrase, passphraseLength,
                                         maxKeyBits);
        if (rc != 0) return rc;
        if (File_WritePlaintext(Archive_Out_File, check, sizeof check) != int32_t(sizeof check))
            return kVxErrWrite;
    }

    Archive_bFirstWrite = 1;
    Archive_bIsReading = 0;
    g_indexedLengths.clear();
    g_nextIndexed = 0;
    if (Archive_bFileIndex) {
        int32_t rc = openStream();
        if (rc != 0) return rc;
    }
    InitFileOverwritePermissions();
    return kVxOK;
}

int32_t SDKCvtInPath(const char* source, char* destination) {
    if (source == nullptr || destination == nullptr) return kVxErrNullArgument;
    if (destination != source) {
        size_t n = strnlen(source, VX_MAX_PATH - 1);
        std::memmove(destination, source, n);
        destination[n] = '\0';
    }
    if (SDK_InFilenameCallback &&
        SDK_InFilenameCallback(destination, destination, SDK_InFilenameCookie) != 0) {
        destination[VX_MAX_PATH - 1] = '\0';
        return kVxOK;
    }
    replace_char(destination, '/', '\\');
    return kVxOK;
}

int32_t ArchiveInitFilename(const char* path, char* out) {
    if (path == nullptr || out == nullptr) return kVxErrNullArgument;
    std::memset(out, 0, VX_MAX_PATH);
    size_t len = std::strlen(path);
    const char* name = path;
    if (!Archive_bDirStructure) {
        for (size_t i = len; i-- > 1;) {
            if (path[i] == '\\' || path[i] == ':' || path[i] == '/') {
                name = path + i + 1;
                break;
            }
        }
    } else if (Archive_bRelativePaths) {
        if (len <= Archive_nDirLen || Archive_cSourceDir == nullptr ||
            strncasecmp(path, Archive_cSourceDir, Archive_nDirLen) != 0)
            return kVxErrFilename;
        name = path + Archive_nDirLen;
    }
    if (std::strlen(name) >= VX_MAX_PATH) return kVxErrNameTooLong;
    std::strcpy(out, name);
    return SDKCvtInPath(out, out);
}

int32_t ArchiveWriteHeader(const char* name, uint64_t dataLength, uint32_t accessTime,
                           uint32_t modificationTime, uint32_t attributeWord, uint32_t extraLength,
                           uint32_t trailingLength, uint32_t options, void* catalogInfo) {
    if (name == nullptr) return kVxErrNullArgument;
    size_t n = std::strlen(name);
    if (n > VX_ARCHIVE_NAME_MAX) return kVxErrNameTooLong;
    int32_t fd = Archive_Out_File;
    bool ok = put32(uint32_t(n)) == 0 && FileIOWrite(fd, name, uint32_t(n)) == 0 &&
              put64(dataLength) == 0;
    if (ok && Archive_bFileDateTime) ok = put32(accessTime) == 0 && put32(modificationTime) == 0;
    if (ok && Archive_bFileAttributes) ok = put32(attributeWord) == 0;
    bool extra = options != 0 || Archive_bFileAttributes;
    bool withCatalog = Archive_bFileAttributes && catalogInfo != nullptr;
    if (extra) {
        extraLength += vx::e4();
        if (withCatalog) extraLength += VX_CATALOG_INFO_SIZE;
    }
    if (ok) ok = put32(extraLength) == 0 && put32(trailingLength) == 0;
    if (ok && extra) {
        ok = put32(options) == 0;
        if (ok && withCatalog) {
            uint8_t record[VX_CATALOG_INFO_SIZE];
            std::memcpy(record, catalogInfo, sizeof record);
            vx::catalogToStorage(record, options == VX_ENTRY_FOLDER);
            ok = FileIOWrite(fd, record, sizeof record) == 0;
        }
    }
    return ok ? kVxOK : kVxErrWrite;
}

namespace {

// A piece ready to be stored: its compressed form when that is shorter, else the plain bytes.
struct StoredPiece {
    const void* bytes = nullptr;
    uint32_t length = 0; // bytes stored
    uint32_t plain = 0;  // bytes before compression
    uint32_t flag = 0;   // 1: compressed
};

// Room zlib may need for n bytes.
bool growForCompression(uint8_t*& out, uint32_t n) {
    uint64_t room = uint64_t(n) * 101 / 100 + 12;
    return room <= UINT32_MAX && vx::secureGrow(out, uint32_t(room));
}

// Compresses a piece into out (a secure block grown as needed); 15 when memory is refused.
int32_t preparePiece(const void* data, uint32_t n, bool compressIt, uint8_t*& out,
                     StoredPiece& piece) {
    piece = StoredPiece{data, n, n, 0};
    if (!compressIt) return kVxOK;
    if (!growForCompression(out, n)) return kVxErrMemory;
    uint32_t packed = vx::secureCapacity(out);
    if (SDK_compress(out, &packed, data, n) != 0) return kVxErrMemory;
    if (packed < n) piece = StoredPiece{out, packed, n, 1};
    return kVxOK;
}

// Writes a prepared piece: flag, plain length, stored length when compressed, the encrypted
// bytes and their checksum.
int32_t writePiece(const StoredPiece& piece) {
    bool ok = put32(piece.flag) == 0 && put32(piece.plain) == 0;
    if (ok && piece.flag) ok = put32(piece.length) == 0;
    uint32_t sum = memcrc(piece.bytes, piece.length);
    if (ok) {
        int32_t rc = Archive_bUseCBC ? FileIOWriteCBC(Archive_Out_File, piece.bytes, piece.length)
                                     : FileIOWrite(Archive_Out_File, piece.bytes, piece.length);
        if (rc == kVxErrMemory || rc == kVxErrBlockOnly) return rc;
        ok = rc == 0;
    }
    if (ok) ok = put32(sum) == 0;
    return ok ? kVxOK : kVxErrWrite;
}

// Compresses two pieces at once, the first on a second thread, and writes them in order.
// Without a thread both are compressed here.
int32_t writePiecePair(const uint8_t* first, uint8_t*& firstOut, const uint8_t* second,
                       uint8_t*& secondOut, uint32_t n) {
    // Both outputs are sized here: releasing a secure block scrubs it with the engine's
    // generator, which is not for two threads.
    if (!growForCompression(firstOut, n) || !growForCompression(secondOut, n)) return kVxErrMemory;
    StoredPiece a, b;
    int32_t rcA = kVxOK;
    std::thread worker;
    try {
        worker = std::thread([&] { rcA = preparePiece(first, n, true, firstOut, a); });
    } catch (const std::system_error&) {
        rcA = preparePiece(first, n, true, firstOut, a);
    }
    int32_t rcB = preparePiece(second, n, true, secondOut, b);
    if (worker.joinable()) worker.join();
    if (rcA != kVxOK) return rcA;
    if (rcB != kVxOK) return rcB;
    int32_t rc = writePiece(a);
    return rc != kVxOK ? rc : writePiece(b);
}

} // namespace

int32_t ArchiveWriteDataBlock(const void* data, uint32_t n, int32_t compressIt) {
    StoredPiece piece;
    int32_t rc = preparePiece(data, n, compressIt != 0, Archive_newbuf, piece);
    return rc != kVxOK ? rc : writePiece(piece);
}

int32_t ArchiveAddFile_orig(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    if (path == nullptr) return kVxErrNullArgument;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    int32_t rc = endIndexIfFirst();
    if (rc != 0) return rc;
    int32_t fork;
    uint64_t length;
    rc = openFork(path, forkFlag, &fork, &length);
    if (rc != 0) return rc;
    uint32_t options = (forkFlag == VX_FILE_RESOURCE ? VX_ENTRY_RESOURCE : 0) | extraOptions;
    if (Archive_bFileIndex && g_nextIndexed < g_indexedLengths.size() &&
        g_indexedLengths[g_nextIndexed++] != length) {
        File_Close(fork);
        return kVxErrCorrupt; // changed since its index record was written
    }
    rc = openStream();
    bool compressIt = false;
    if (rc == 0 && !Archive_bFileIndex) {
        char name[VX_MAX_PATH];
        rc = ArchiveInitFilename(path, name);
        compressIt = Archive_bCompressed != 0;
        if (compressIt && SDK_CompressFilenameCallback)
            compressIt = SDK_CompressFilenameCallback(path, SDK_CompressFilenameCookie) != 0;
        if (rc == 0) {
            EntryFacts facts;
            gatherFacts(path, facts);
            rc = ArchiveWriteHeader(name, length, facts.atime, facts.mtime, 0, 0, 0, options,
                                    facts.haveCatalog ? facts.catalog : nullptr);
        }
    }
    if (rc == 0) {
        uint32_t piece = ArchiveCalcBufSize(uint32_t(length), uint32_t(length >> 32));
        if (!vx::secureGrow(Archive_buffer, piece)) rc = kVxErrMemory;
        uint64_t n = length / piece;
        uint32_t rest = uint32_t(length % piece);
        vx::reportProgress(0, 100, path);
        // Compressed pieces go in pairs so that two cores compress at once: the even piece
        // waits in a second buffer until the odd one has been read. Reports and questions
        // come in the same order as for single pieces.
        const bool paired = compressIt && n >= 2;
        uint8_t* held = nullptr;    // the even piece of a pair
        uint8_t* heldOut = nullptr; // its compressed form
        if (paired && !vx::secureGrow(held, piece)) rc = kVxErrMemory;
        for (uint64_t k = 0; rc == 0 && k < n; ++k) {
            const bool holdThis = paired && k % 2 == 0 && k + 1 < n;
            uint8_t* into = holdThis ? held : Archive_buffer;
            if (!vx::shouldContinue()) {
                rc = kVxErrCancelled;
                break;
            }
            vx::reportProgress(int64_t(2 * k), int64_t(2 * n), path);
            if (File_ReadPlaintext(fork, into, piece) != int32_t(piece)) {
                rc = kVxErrCorrupt;
                break;
            }
            if (!vx::shouldContinue()) {
                rc = kVxErrCancelled;
                break;
            }
            vx::reportProgress(int64_t(2 * k + 1), int64_t(2 * n), path);
            if (holdThis) continue;
            if (paired && k % 2 == 1)
                rc = writePiecePair(held, heldOut, Archive_buffer, Archive_newbuf, piece);
            else
                rc = ArchiveWriteDataBlock(Archive_buffer, piece, compressIt);
        }
        sfree(held);
        sfree(heldOut);
        if (rc == 0 && rest > 0) {
            if (!vx::shouldContinue())
                rc = kVxErrCancelled;
            else if (File_ReadPlaintext(fork, Archive_buffer, rest) != int32_t(rest))
                rc = kVxErrCorrupt;
            else if (!vx::shouldContinue())
                rc = kVxErrCancelled;
            else
                rc = ArchiveWriteDataBlock(Archive_buffer, rest, compressIt);
        }
        if (rc == 0) vx::reportProgress(100, 100, path);
    }
    FileIOKill();
    File_Close(fork);
    return rc;
}

int32_t ArchiveAddFolder(const char* path) {
    if (path == nullptr) return kVxErrNullArgument;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    int32_t rc = endIndexIfFirst();
    if (rc != 0) return rc;
    if (!isFolder(path)) return kVxErrOpen;
    if (Archive_bFileIndex) return kVxOK;
    rc = openStream();
    char name[VX_MAX_PATH];
    if (rc == 0) rc = ArchiveInitFilename(path, name);
    if (rc == 0) {
        EntryFacts facts;
        gatherFacts(path, facts);
        rc = ArchiveWriteHeader(name, 0, facts.atime, facts.mtime, 0, 0, 0, VX_ENTRY_FOLDER,
                                facts.haveCatalog ? facts.catalog : nullptr);
    }
    FileIOKill();
    return rc;
}

int32_t ArchiveAddFile(const char* path) {
    if (path == nullptr) return kVxErrNullArgument;
    if (isFolder(path)) return ArchiveAddFolder(path);
    return addBothForks(
        path, [](const char* p, int32_t flag) { return ArchiveAddFile_orig(p, flag, 0); });
}

int32_t ArchiveAddAux(const char* path) {
    return ArchiveAddFile_orig(path, 0, VX_ENTRY_AUX);
}

int32_t ArchiveAddIndexFilename_orig(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    if (path == nullptr) return kVxErrNullArgument;
    if (!Archive_bFileIndex) return kVxErrNeedsIndex;
    int32_t fork;
    uint64_t length;
    int32_t rc = openFork(path, forkFlag, &fork, &length);
    if (rc != 0) return rc;
    EntryFacts facts;
    gatherFacts(path, facts);
    char name[VX_MAX_PATH];
    rc = ArchiveInitFilename(path, name);
    if (rc == 0) {
        uint32_t options = (forkFlag == VX_FILE_RESOURCE ? VX_ENTRY_RESOURCE : 0) | extraOptions;
        rc = ArchiveWriteHeader(name, length, facts.atime, facts.mtime, 0, 0, 0, options,
                                facts.haveCatalog ? facts.catalog : nullptr);
        if (rc == 0) g_indexedLengths.push_back(length);
    }
    File_Close(fork);
    return rc;
}

int32_t ArchiveAddIndexFolder(const char* path) {
    if (path == nullptr) return kVxErrNullArgument;
    if (!Archive_bFileIndex) return kVxErrNeedsIndex;
    struct stat st;
    if (File_stat(path, &st) != 0) return kVxErrOpen;
    EntryFacts facts;
    gatherFacts(path, facts);
    char name[VX_MAX_PATH];
    int32_t rc = ArchiveInitFilename(path, name);
    if (rc != 0) return rc;
    return ArchiveWriteHeader(name, 0, facts.atime, facts.mtime, 0, 0, 0, VX_ENTRY_FOLDER,
                              facts.haveCatalog ? facts.catalog : nullptr);
}

int32_t ArchiveAddIndexFilename(const char* path) {
    if (path == nullptr) return kVxErrNullArgument;
    if (isFolder(path)) return ArchiveAddIndexFolder(path);
    return addBothForks(
        path, [](const char* p, int32_t flag) { return ArchiveAddIndexFilename_orig(p, flag, 0); });
}

int32_t ArchiveAddIndexAux(const char* path) {
    return ArchiveAddIndexFilename_orig(path, 0, VX_ENTRY_AUX);
}

} // extern "C"
