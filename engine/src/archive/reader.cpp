// The archive reader and extractor: header and check, the index or a scan of the entry
// streams, then extraction through the checked destination walk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/archive_state.h"
#include "archive/extract_path.h"
#include "archive/forks.h"
#include "engine_state.h"
#include "platform/catalog.h"
#include "platform/xattr.h"
#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace {

// Largest extra block accepted: the format writes at most e4 + 144 bytes.
constexpr uint32_t kExtraMax = 65536;

bool g_lostResourceFork = false;
uint32_t g_tableCapacity = 0;

struct Record {
    char name[VX_ARCHIVE_NAME_MAX + 1];
    uint32_t nameLength = 0;
    uint64_t dataLength = 0;
    uint32_t atime = 0, mtime = 0, attrib = 0, extra = 0, trailing = 0, options = 0;
    uint8_t catalog[VX_CATALOG_INFO_SIZE];
    bool hasCatalog = false;
};

bool isMac9() {
    return Archive_nOsTag == VX_OSTAG_MAC9;
}
bool blockAlgorithm() {
    return IsBlockAlgorithm(Archive_nAlgorithm) != 0;
}
uint32_t E(uint32_t n) {
    return GetEncryptedSize(Archive_nAlgorithm, n);
}

int32_t get32(uint32_t* v) {
    uint8_t b[4];
    int32_t rc = FileIORead(Archive_In_File, b, 4);
    if (rc == 0) *v = vx::loadLE32(b);
    return rc;
}

int32_t get64(uint64_t* v) {
    uint8_t b[8];
    int32_t rc = FileIORead(Archive_In_File, b, 8);
    if (rc == 0) *v = vx::loadLE32(b) | (uint64_t(vx::loadLE32(b + 4)) << 32);
    return rc;
}

int32_t openStreamHere() {
    return FileIOReadInit(Archive_In_File, Archive_nAlgorithm, Archive_passkey, Archive_nKeyLen,
                          Archive_bUseCBC, Archive_nMaxKeyLen);
}

// Moves forward by n bytes, refusing to pass the end of the archive.
int32_t skipForward(uint64_t n) {
    int64_t pos = File_telli64(Archive_In_File), len = File_lengthi64(Archive_In_File);
    if (pos < 0 || len < 0 || n > uint64_t(len - pos)) return kVxErrCorrupt;
    return File_lseeki64(Archive_In_File, int64_t(n), 1) < 0 ? kVxErrCorrupt : kVxOK;
}

// Reads the fields of a record after its name length.
int32_t readRecordBody(Record& r) {
    int32_t rc = FileIORead(Archive_In_File, r.name, r.nameLength);
    if (rc == 0) rc = get64(&r.dataLength);
    if (rc == 0 && Archive_bFileDateTime) {
        rc = get32(&r.atime);
        if (rc == 0) rc = get32(&r.mtime);
    }
    if (rc == 0 && Archive_bFileAttributes) rc = get32(&r.attrib);
    if (rc == 0) rc = get32(&r.extra);
    if (rc == 0) rc = get32(&r.trailing);
    if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
    r.name[r.nameLength] = '\0';
    r.options = 0;
    r.hasCatalog = false;
    if (r.extra > 0) {
        if (r.extra > kExtraMax) return kVxErrCorrupt;
        uint8_t* block = static_cast<uint8_t*>(smalloc(r.extra));
        if (block == nullptr) return kVxErrMemory;
        rc = FileIORead(Archive_In_File, block, r.extra);
        if (rc == 0) {
            if (r.extra >= 4) r.options = vx::loadLE32(block);
            if (Archive_bFileAttributes && isMac9() && r.extra >= vx::e4() + VX_CATALOG_INFO_SIZE) {
                std::memcpy(r.catalog, block + vx::e4(), VX_CATALOG_INFO_SIZE);
                vx::catalogFromStorage(r.catalog, r.options == VX_ENTRY_FOLDER);
                r.hasCatalog = true;
            }
        }
        sfree(block);
        if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
    }
    if (Archive_bFileAttributes && isMac9() && Archive_nFInfoVer != 1) return kVxErrCorrupt;
    return kVxOK;
}

// A whole record; a name length of 0 is accepted only where it ends an index.
int32_t readRecord(Record& r, bool allowEnd) {
    int32_t rc = get32(&r.nameLength);
    if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
    if (r.nameLength > VX_ARCHIVE_NAME_MAX || (r.nameLength == 0 && !allowEnd))
        return kVxErrCorrupt;
    if (r.nameLength == 0) return kVxOK;
    return readRecordBody(r);
}

// Host form of a stored name of n bytes. A name holding a zero byte keeps its stored length,
// so the extractor can tell it from a clean name (strlen differs) and refuse it.
int32_t hostForm(const char* stored, uint32_t n, char* out, uint32_t* outLength) {
    char raw[VX_ARCHIVE_NAME_MAX + 1];
    std::memcpy(raw, stored, n);
    raw[n] = '\0';
    // A zero byte, or a name too long for a host path, keeps the stored length so the
    // extractor refuses it instead of using a shortened name.
    bool holdsZero = std::strlen(raw) != n || n >= VX_MAX_PATH;
    int32_t rc = SDKCvtOutPath(raw, out);
    if (rc != 0) return rc;
    *outLength = holdsZero ? n : uint32_t(std::strlen(out));
    return kVxOK;
}

void freeTablesInternal() {
    for (uint32_t i = 0; i < g_tableCapacity; ++i) {
        if (Archive_arrFilename) sfree(vx::tableGet(Archive_arrFilename, i));
        if (Archive_arrFileInfo) sfree(vx::tableGet(Archive_arrFileInfo, i));
    }
    void** tables[] = {reinterpret_cast<void**>(&Archive_arrFilename),
                       reinterpret_cast<void**>(&Archive_arrFilenameLength),
                       reinterpret_cast<void**>(&Archive_arrFileLength),
                       reinterpret_cast<void**>(&Archive_arrATime),
                       reinterpret_cast<void**>(&Archive_arrMTime),
                       reinterpret_cast<void**>(&Archive_arrAttrib),
                       reinterpret_cast<void**>(&Archive_arrHeaderExtra),
                       reinterpret_cast<void**>(&Archive_arrFileExtra),
                       reinterpret_cast<void**>(&Archive_arrOptions),
                       reinterpret_cast<void**>(&Archive_arrFileInfo),
                       reinterpret_cast<void**>(&Archive_arrFilePos)};
    for (void** t : tables) {
        sfree(*t);
        *t = nullptr;
    }
    g_tableCapacity = 0;
    Archive_nNumFiles = 0;
}

// Grows every table to newCount entries, keeping the first count.
int32_t growTables(uint32_t newCount, uint32_t count) {
    struct {
        void** table;
        uint32_t size;
    } tables[] = {{reinterpret_cast<void**>(&Archive_arrFilename), sizeof(char*)},
                  {reinterpret_cast<void**>(&Archive_arrFilenameLength), 4},
                  {reinterpret_cast<void**>(&Archive_arrFileLength), 8},
                  {reinterpret_cast<void**>(&Archive_arrATime), 4},
                  {reinterpret_cast<void**>(&Archive_arrMTime), 4},
                  {reinterpret_cast<void**>(&Archive_arrAttrib), 4},
                  {reinterpret_cast<void**>(&Archive_arrHeaderExtra), 4},
                  {reinterpret_cast<void**>(&Archive_arrFileExtra), 4},
                  {reinterpret_cast<void**>(&Archive_arrOptions), 4},
                  {reinterpret_cast<void**>(&Archive_arrFileInfo), sizeof(uint8_t*)},
                  {reinterpret_cast<void**>(&Archive_arrFilePos), 8}};
    for (auto& t : tables) {
        int32_t rc = ArchiveReallocAndCopy(t.table, t.size, newCount, count);
        if (rc != 0) return rc;
    }
    // Pointer slots past count start empty (smalloc clears new blocks).
    g_tableCapacity = newCount;
    return kVxOK;
}

int32_t storeRecord(uint32_t i, const Record& r) {
    char host[VX_MAX_PATH];
    uint32_t hostLength = 0;
    int32_t rc = hostForm(r.name, r.nameLength, host, &hostLength);
    if (rc != 0) return rc;
    vx::tableSet(Archive_arrFilename, i, vx::secureString(host, uint32_t(std::strlen(host))));
    if (vx::tableGet(Archive_arrFilename, i) == nullptr) return kVxErrMemory;
    Archive_arrFilenameLength[i] = hostLength;
    vx::tableSet(Archive_arrFileLength, i, r.dataLength);
    Archive_arrATime[i] = r.atime;
    Archive_arrMTime[i] = r.mtime;
    Archive_arrAttrib[i] = r.attrib;
    Archive_arrHeaderExtra[i] = r.extra;
    Archive_arrFileExtra[i] = r.trailing;
    Archive_arrOptions[i] = r.options;
    if (r.hasCatalog) {
        vx::tableSet(Archive_arrFileInfo, i, static_cast<uint8_t*>(smalloc(VX_CATALOG_INFO_SIZE)));
        if (vx::tableGet(Archive_arrFileInfo, i) == nullptr) return kVxErrMemory;
        std::memcpy(vx::tableGet(Archive_arrFileInfo, i), r.catalog, VX_CATALOG_INFO_SIZE);
    }
    return kVxOK;
}

uint64_t addSat(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
uint64_t mulSat(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// On-disk bytes of an entry's data blocks.
uint64_t dataBytes(uint64_t length) {
    if (Archive_nVersion <= 10) return E(uint32_t(length));
    uint32_t piece = ArchiveCalcBufSize(uint32_t(length), uint32_t(length >> 32));
    uint64_t block = uint64_t(E(piece)) + 3 * uint64_t(vx::e4());
    uint64_t total = mulSat(length / piece, block);
    uint32_t rest = uint32_t(length % piece);
    if (rest) total = addSat(total, uint64_t(E(rest)) + 3 * uint64_t(vx::e4()));
    return total;
}

// Entry positions from the index: every entry before i is counted as having a stream.
void computePositions() {
    uint64_t pos = Archive_nHeaderPos;
    uint64_t streamHead = 8 + (Archive_bUseCBC ? 8 : 0);
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        vx::tableSet(Archive_arrFilePos, i, pos);
        pos = addSat(pos, streamHead);
        pos = addSat(pos, dataBytes(vx::tableGet(Archive_arrFileLength, i)));
        pos = addSat(pos, Archive_arrFileExtra[i]);
    }
}

// Ends an extraction call: a resource fork that could not be stored makes an otherwise
// complete extraction report 17, so the loss is never silent.
int32_t finishExtraction(int32_t rc) {
    if (rc == 0 && g_lostResourceFork) rc = kVxErrWrite;
    g_lostResourceFork = false;
    return rc;
}

bool ensureScanned(int32_t* rc) {
    *rc = 0;
    if (Archive_bFileIndex || Archive_bHaveScanned) return true;
    *rc = ArchiveReadSequential(1);
    return *rc == 0;
}

// Extracts entry i (tables filled); see ArchiveExtractFileNumber.
int32_t extractNumber(int32_t i) {
    int32_t rc;
    if (!ensureScanned(&rc)) return kVxErrCorrupt;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    if (i < 0 || i >= Archive_nNumFiles) return kVxErrBadIndex;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    uint32_t options = Archive_arrOptions[i];
    // With an index a folder has only its record: there is no stream to open.
    bool stream = !(Archive_bFileIndex && (options & VX_ENTRY_FOLDER));
    if (stream) {
        if (vx::tableGet(Archive_arrFilePos, i) > uint64_t(INT64_MAX) ||
            File_lseeki64(Archive_In_File, int64_t(vx::tableGet(Archive_arrFilePos, i)), 0) < 0)
            return kVxErrCorrupt;
        rc = openStreamHere();
        if (rc != 0) {
            FileIOKill();
            return rc;
        }
        if (!Archive_bFileIndex) {
            Record again;
            rc = readRecord(again, false);
            if (rc == 0 && again.dataLength != vx::tableGet(Archive_arrFileLength, i))
                rc = kVxErrCorrupt;
            if (rc != 0) {
                FileIOKill();
                return rc;
            }
        }
    }
    rc = ArchiveDecryptHere(vx::tableGet(Archive_arrFilename, i), Archive_arrFilenameLength[i],
                            vx::tableGet(Archive_arrFileLength, i), Archive_arrMTime[i],
                            Archive_arrATime[i], Archive_arrAttrib[i],
                            stream ? Archive_arrFileExtra[i] : 0, 0, options,
                            vx::tableGet(Archive_arrFileInfo, i));
    if (stream) FileIOKill();
    return rc;
}

// First entry with exactly this name and options word, or -1; asks the continue callback.
int32_t findEntry(const char* name, uint32_t options, bool* cancelled) {
    *cancelled = !vx::shouldContinue();
    if (*cancelled || name == nullptr) return -1;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i)
        if (Archive_arrOptions[i] == options &&
            std::strcmp(vx::tableGet(Archive_arrFilename, i), name) == 0)
            return i;
    return -1;
}

// The key under which an auxiliary entry's destination is recorded.
int32_t auxKey(int32_t i, char* key) {
    const char* name = vx::tableGet(Archive_arrFilename, i);
    if (Archive_bRelativePaths || !Archive_bDirStructure) {
        const char* leaf = name;
        if (!Archive_bDirStructure) {
            for (const char* p = name; *p; ++p)
                if (*p == '\\' || *p == ':' || *p == '/') leaf = p + 1;
        }
        return AddTwoDir(key, Archive_cSourceDir ? Archive_cSourceDir : "", leaf);
    }
    if (std::strlen(name) >= VX_MAX_PATH) return kVxErrNameTooLong;
    std::strcpy(key, name);
    return kVxOK;
}

// Where auxiliary entry i was (or would be) extracted; the recorded overwrite destination
// when there is one, else the entry's own destination.
int32_t auxPath(int32_t i, char* path) {
    char key[VX_MAX_PATH];
    int32_t rc = auxKey(i, key);
    if (rc != 0) return rc;
    const char* to = FileOverwritePermitted(key);
    std::strcpy(path, to ? to : key);
    return kVxOK;
}

// Deletes an extracted auxiliary file through the same checked walk that created it.
void removeLanded(const char* path) {
    vx::Landing at;
    if (vx::landEntry(path, false, at) != 0) return;
    struct stat st;
    if (fstatat(at.dirfd, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        unlinkat(at.dirfd, at.leaf.c_str(), 0);
}

} // namespace

namespace vx {
void freeEntryTables() {
    freeTablesInternal();
}
void clearLostResourceForks() {
    g_lostResourceFork = false;
}
bool lostResourceForks() {
    return g_lostResourceFork;
}
} // namespace vx

extern "C" {

int32_t SDKCvtOutPath(const char* stored, char* out) {
    if (stored == nullptr || out == nullptr) return kVxErrNullArgument;
    char buf[VX_MAX_PATH];
    size_t n = strnlen(stored, VX_MAX_PATH - 1);
    std::memcpy(buf, stored, n);
    buf[n] = '\0';
    if (SDK_OutFilenameCallback && isMac9()) {
        char mapped[VX_MAX_PATH];
        std::memcpy(mapped, buf, n + 1);
        if (SDK_OutFilenameCallback(buf, mapped, SDK_OutFilenameCookie) != 0) {
            mapped[VX_MAX_PATH - 1] = '\0';
            std::strcpy(out, mapped);
            return kVxOK;
        }
    }
    const char* from = buf;
    if (Archive_nOsTag == VX_OSTAG_WIN) {
        const char* colon = std::strchr(buf, ':');
        if (colon) from = colon + 1;
    }
    std::memmove(out, from, std::strlen(from) + 1);
    replace_char(out, '\\', '/');
    return kVxOK;
}

int32_t AddTwoDir(char* out, const char* folder, const char* name) {
    if (out == nullptr || folder == nullptr || name == nullptr) return kVxErrNullArgument;
    auto sep = [](char c) { return c == '\\' || c == ':' || c == '/'; };
    size_t f = std::strlen(folder);
    bool addSlash = f == 0 || !sep(folder[f - 1]);
    const char* tail = sep(name[0]) ? name + 1 : name;
    size_t t = std::strlen(tail);
    if (f + (addSlash ? 1 : 0) + t >= VX_MAX_PATH) return kVxErrNameTooLong;
    char joined[VX_MAX_PATH];
    std::memcpy(joined, folder, f);
    size_t k = f;
    if (addSlash) joined[k++] = '/';
    std::memcpy(joined + k, tail, t + 1);
    std::strcpy(out, joined);
    return kVxOK;
}

int32_t ArchiveReadInit(const char* path, int32_t algorithm, int32_t cbc, int32_t fileIndex,
                        int32_t validateKey, int32_t dirStructure, int32_t relativePaths,
                        int32_t fileDates, int32_t fileAttributes, uint32_t osTag,
                        uint32_t catalogVersion, const char* destinationFolder,
                        uint32_t destinationLength, uint16_t maxKeyBits, int32_t headerPresent) {
    sfree(Archive_buffer);
    sfree(Archive_newbuf);
    Archive_buffer = Archive_newbuf = nullptr;
    freeTablesInternal();
    Archive_bHaveScanned = 0;
    Archive_bAllowAbsolute = 0;
    Archive_bCompressed = 0;
    g_lostResourceFork = false;
    if (Archive_In_File >= 0) File_Close(Archive_In_File);
    Archive_In_File = -1;
    if (path == nullptr || (destinationFolder == nullptr && destinationLength > 0))
        return kVxErrNullArgument;
    Archive_In_File = File_Open(path, VX_FILE_READ_DATA);
    if (Archive_In_File < 0) return kVxErrOpen;
    Archive_bIsReading = 1;
    if (headerPresent) {
        uint8_t h[VX_ARCHIVE_HEADER_SIZE];
        if (File_ReadPlaintext(Archive_In_File, h, sizeof h) != int32_t(sizeof h))
            return kVxErrCorrupt;
        if (h[0] < 11 || h[0] > 14) {
            if (!SDK_VersionCallback || SDK_VersionCallback(2, h[0], path, SDK_VersionCookie) == 0)
                return kVxErrNewerVersion;
        }
        if (std::memcmp(h + 20, "VNX", 3) != 0) {
            if (!SDK_VersionCallback || SDK_VersionCallback(1, h[0], path, SDK_VersionCookie) == 0)
                return kVxErrNoMarker;
        }
        Archive_nVersion = h[0];
        algorithm = h[1];
        cbc = h[2];
        fileIndex = h[3];
        validateKey = h[4];
        dirStructure = h[5];
        relativePaths = h[6];
        maxKeyBits = uint16_t(h[7] | (h[8] << 8));
        fileDates = h[9];
        fileAttributes = h[10];
        osTag = vx::loadBE32(h + 11);
        catalogVersion = vx::loadBE32(h + 15);
    } else {
        Archive_nVersion = VX_ARCHIVE_VERSION;
    }
    Archive_nAlgorithm = algorithm;
    if (!IsImplementedAlgorithm(algorithm)) return kVxErrUnsupportedAlgorithm;
    Archive_bUseCBC = cbc ? 1 : 0;
    Archive_bFileIndex = fileIndex ? 1 : 0;
    Archive_bValidateKey = validateKey ? 1 : 0;
    Archive_bDirStructure = dirStructure ? 1 : 0;
    Archive_bRelativePaths = relativePaths ? 1 : 0;
    Archive_bFileDateTime = fileDates ? 1 : 0;
    Archive_bFileAttributes = fileAttributes ? 1 : 0;
    Archive_nMaxKeyLen = maxKeyBits;
    Archive_nOsTag = osTag;
    Archive_nFInfoVer = catalogVersion;
    if (Archive_bRelativePaths || !Archive_bDirStructure) {
        sfree(Archive_cSourceDir);
        Archive_cSourceDir = vx::secureString(destinationFolder, destinationLength);
        if (Archive_cSourceDir == nullptr) return kVxErrMemory;
        Archive_nDirLen = destinationLength;
    }
    if (Archive_bUseCBC && IsStreamAlgorithm(algorithm)) return kVxErrBlockOnly;
    Archive_bHeaderExist = headerPresent ? 1 : 0;
    Archive_bIsStream = IsStreamAlgorithm(algorithm) ? 1 : 0;
    Archive_bHaveScanned = 0;
    sfree(Archive_passkey);
    Archive_passkey = nullptr;
    Archive_nKeyLen = 0;
    LockMem(Archive_ValBegin, sizeof Archive_ValBegin);
    LockMem(Archive_ValHash, sizeof Archive_ValHash);
    if (Archive_bValidateKey) {
        if (File_ReadPlaintext(Archive_In_File, Archive_ValBegin, 8) != 8 ||
            File_ReadPlaintext(Archive_In_File, Archive_ValHash, 20) != 20)
            return kVxErrCorrupt;
    }
    InitFileOverwritePermissions();
    return kVxOK;
}

int32_t ArchiveAllowAbsolutePaths(int32_t allow) {
    Archive_bAllowAbsolute = allow ? 1 : 0;
    return kVxOK;
}

int32_t ArchiveSetPasskey(const void* passphrase, uint32_t length) {
    if (!vx::shouldContinue()) return kVxErrCancelled;
    if (passphrase == nullptr && length > 0) return kVxErrNullArgument;
    if (Archive_In_File < 0) return kVxErrOpen;
    sfree(Archive_passkey);
    Archive_passkey = static_cast<uint8_t*>(smalloc(length + 1));
    if (Archive_passkey == nullptr) return kVxErrMemory;
    if (length) std::memcpy(Archive_passkey, passphrase, length);
    Archive_nKeyLen = length;
    freeTablesInternal();
    Archive_bHaveScanned = 0;
    int64_t start = File_telli64(Archive_In_File);
    if (start < 0) return kVxErrCorrupt;
    if (!Archive_bFileIndex) {
        Archive_nHeaderPos = uint64_t(start);
        return kVxOK;
    }
    // First pass: count the records.
    int32_t rc = openStreamHere();
    Record r;
    uint64_t count = 0;
    while (rc == 0) {
        rc = readRecord(r, true);
        if (rc != 0 || r.nameLength == 0) break;
        if (++count > uint64_t(INT32_MAX)) rc = kVxErrCorrupt;
    }
    FileIOKill();
    if (rc != 0) return rc;
    // Second pass: fill the tables.
    if (File_lseeki64(Archive_In_File, start, 0) < 0) return kVxErrCorrupt;
    rc = openStreamHere();
    if (rc == 0 && count > 0) rc = growTables(uint32_t(count), 0);
    uint64_t S = 8 + (Archive_bUseCBC ? 8 : 0) + vx::e4();
    uint32_t stored = 0;
    while (rc == 0) {
        rc = readRecord(r, true);
        if (rc != 0 || r.nameLength == 0) break;
        if (stored == count) {
            rc = kVxErrCorrupt;
            break;
        }
        rc = storeRecord(stored, r);
        Archive_nNumFiles = int32_t(++stored);
        S += E(r.nameLength) + 8 + vx::e4();
        if (Archive_bFileDateTime) S += 2 * vx::e4();
        if (Archive_bFileAttributes) S += vx::e4();
        S += 2 * vx::e4() + r.extra;
    }
    FileIOKill();
    if (rc == 0 && stored != count) rc = kVxErrCorrupt;
    if (rc != 0) {
        freeTablesInternal();
        return rc;
    }
    Archive_nFNHeaderLength = S;
    int64_t here = File_telli64(Archive_In_File);
    if (here < 0) return kVxErrCorrupt;
    Archive_nHeaderPos = uint64_t(here);
    Archive_nNumFiles = int32_t(count);
    computePositions();
    return kVxOK;
}

int32_t ArchiveReadHeader(char* name, uint32_t* nameLength, uint64_t* dataLength,
                          uint32_t* accessTime, uint32_t* modificationTime, uint32_t* attributeWord,
                          uint32_t* extraLength, uint32_t* trailingLength, uint32_t* options,
                          uint8_t* catalogInfo, int32_t* hasCatalogInfo) {
    Record r;
    int32_t rc = readRecord(r, false);
    if (rc != 0) return rc;
    if (name) std::memcpy(name, r.name, r.nameLength + 1);
    if (nameLength) *nameLength = r.nameLength;
    if (dataLength) *dataLength = r.dataLength;
    if (accessTime) *accessTime = r.atime;
    if (modificationTime) *modificationTime = r.mtime;
    if (attributeWord) *attributeWord = r.attrib;
    if (extraLength) *extraLength = r.extra;
    if (trailingLength) *trailingLength = r.trailing;
    if (options) *options = r.options;
    if (catalogInfo && r.hasCatalog) std::memcpy(catalogInfo, r.catalog, VX_CATALOG_INFO_SIZE);
    if (hasCatalogInfo) *hasCatalogInfo = r.hasCatalog ? 1 : 0;
    return kVxOK;
}

int32_t ArchiveReadDataBlock(int32_t fork, uint32_t pieceLength, uint8_t** data, int32_t skip) {
    if (data) *data = nullptr;
    if (pieceLength > VX_ARCHIVE_PIECE_MAX) return kVxErrCorrupt;
    uint32_t flag = 0, storedLength = pieceLength;
    bool v11 = Archive_nVersion >= 11;
    int32_t rc;
    if (v11) {
        uint32_t plain = 0;
        rc = get32(&flag);
        if (rc == 0) rc = get32(&plain);
        if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
        if (plain != pieceLength || flag > 1) return kVxErrCorrupt;
        if (flag == 1) {
            rc = get32(&storedLength);
            if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
            // Data is stored compressed only when that made it shorter.
            if (storedLength >= pieceLength) return kVxErrCorrupt;
        }
    }
    if (!vx::secureGrow(Archive_buffer, E(storedLength))) return kVxErrMemory;
    if (skip && blockAlgorithm())
        return skipForward(uint64_t(E(storedLength)) + (v11 ? vx::e4() : 0));
    rc = Archive_bUseCBC ? FileIOReadCBC(fork, Archive_buffer, storedLength)
                         : FileIORead(fork, Archive_buffer, storedLength);
    if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
    if (v11) {
        uint32_t sum = 0;
        rc = get32(&sum);
        if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
        if (sum != memcrc(Archive_buffer, storedLength)) return kVxErrCorrupt;
    }
    if (flag == 1 && !skip) {
        if (!vx::secureGrow(Archive_newbuf, pieceLength)) return kVxErrMemory;
        uint32_t out = pieceLength;
        rc = SDK_uncompress(Archive_newbuf, &out, Archive_buffer, storedLength);
        if (rc != 0) return rc;
        if (out != pieceLength) return kVxErrCorrupt;
        if (data) *data = Archive_newbuf;
    } else if (data) {
        *data = Archive_buffer;
    }
    return kVxOK;
}

int32_t ArchiveDecryptHere(const char* name, uint32_t nameLength, uint64_t dataLength,
                           uint32_t modificationTime, uint32_t accessTime,
                           uint32_t /*attributeWord*/, uint32_t trailingLength, int32_t skip,
                           uint32_t options, const uint8_t* catalogInformation) {
    if (name == nullptr) return kVxErrNullArgument;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    char destination[VX_MAX_PATH];
    int32_t rc;
    if (Archive_bDirStructure && Archive_bRelativePaths) {
        rc = AddTwoDir(destination, Archive_cSourceDir ? Archive_cSourceDir : "", name);
    } else if (Archive_bDirStructure) {
        rc = std::strlen(name) < VX_MAX_PATH ? kVxOK : kVxErrNameTooLong;
        if (rc == 0) std::strcpy(destination, name);
    } else {
        const char* leaf = name;
        for (const char* p = name; *p; ++p)
            if (*p == '\\' || *p == ':' || *p == '/') leaf = p + 1;
        rc = AddTwoDir(destination, Archive_cSourceDir ? Archive_cSourceDir : "", leaf);
    }
    if (rc != 0 && !skip) return rc;
    if (rc != 0) destination[0] = '\0';
    const bool folder = (options & VX_ENTRY_FOLDER) != 0;
    const bool resource = (options & VX_ENTRY_RESOURCE) != 0 && !folder;
    vx::Landing at;
    if (!skip) {
        // The name is checked in the form it will be created, before anything is made for it.
        if (std::strlen(name) != nameLength) return kVxErrFilename;
        rc = vx::landEntry(destination, Archive_bDirStructure != 0, at);
        if (rc != 0) return rc;
    }
    bool skipData = skip != 0;
    int32_t out = -1;
    if (folder) {
        if (!skip) (void)mkdirat(at.dirfd, at.leaf.c_str(), 0777);
    } else if (!skip) {
        char proposed[VX_MAX_PATH];
        std::strcpy(proposed, destination);
        if (resource && SDK_ResFilenameCallback) {
            char chosen[VX_MAX_PATH];
            std::strcpy(chosen, destination);
            if (SDK_ResFilenameCallback(proposed, chosen, SDK_ResFilenameCookie) == 0) {
                skipData = true;
            } else {
                chosen[VX_MAX_PATH - 1] = '\0';
                std::strcpy(proposed, chosen);
            }
        }
        if (!skipData) {
            char target[VX_MAX_PATH];
            std::strcpy(target, proposed);
            if (SDK_OverwriteCallback) {
                bool exists = SDKFileExists(proposed) != 0;
                if (exists && FileOverwritePermitted(proposed) != nullptr) {
                    PermitFileOverwrite(proposed, FileOverwritePermitted(proposed));
                } else if (exists) {
                    char answer[VX_MAX_PATH];
                    std::strcpy(answer, proposed);
                    if (SDK_OverwriteCallback(proposed, answer, SDK_OverwriteCookie) == 0)
                        return kVxErrCancelled;
                    answer[VX_MAX_PATH - 1] = '\0';
                    PermitFileOverwrite(proposed, answer);
                } else {
                    PermitFileOverwrite(proposed, proposed);
                }
            }
            const char* settled = FileOverwritePermitted(proposed);
            if (settled) std::strcpy(target, settled);
            // Callbacks may have moved the destination: the final path is checked again.
            if (std::strcmp(target, destination) != 0) {
                rc = vx::landEntry(target, Archive_bDirStructure != 0, at);
                if (rc != 0) return rc;
            }
            int fd = vx::openLandedFile(at, resource);
            if (fd < 0) return kVxErrOpen;
            if (resource &&
                (dataLength > vx::kResourceForkMax || !vx::resourceForksSupported(fd))) {
                // Nowhere to keep it: the data fork still comes out, and the loss is reported.
                close(fd);
                g_lostResourceFork = true;
                skipData = true;
            } else {
                out = vx::adoptFork(fd, resource ? VX_FILE_WRITE_RESOURCE : VX_FILE_WRITE_DATA);
                if (out < 0) return kVxErrOpen;
            }
        }
    }
    if (!folder) {
        uint32_t piece = ArchiveCalcBufSize(uint32_t(dataLength), uint32_t(dataLength >> 32));
        uint64_t n = dataLength / piece;
        uint32_t rest = uint32_t(dataLength % piece);
        rc = vx::secureGrow(Archive_buffer, piece) ? kVxOK : kVxErrMemory;
        vx::reportProgress(0, 100, destination);
        uint8_t* data = nullptr;
        for (uint64_t k = 0; rc == 0 && k < n; ++k) {
            if (!vx::shouldContinue()) {
                rc = kVxErrCancelled;
                break;
            }
            vx::reportProgress(int64_t(2 * k), int64_t(2 * n), destination);
            rc = ArchiveReadDataBlock(Archive_In_File, piece, &data, skipData);
            if (rc != 0) break;
            if (!vx::shouldContinue()) {
                rc = kVxErrCancelled;
                break;
            }
            vx::reportProgress(int64_t(2 * k + 1), int64_t(2 * n), destination);
            if (!skipData && File_WritePlaintext(out, data, piece) != int32_t(piece))
                rc = kVxErrWrite;
        }
        if (rc == 0 && rest > 0) {
            if (!vx::shouldContinue())
                rc = kVxErrCancelled;
            else if ((rc = ArchiveReadDataBlock(Archive_In_File, rest, &data, skipData)) != 0)
                ;
            else if (!vx::shouldContinue())
                rc = kVxErrCancelled;
            else if (!skipData && File_WritePlaintext(out, data, rest) != int32_t(rest))
                rc = kVxErrWrite;
        }
        if (out >= 0) {
            if (File_Close(out) != 0 && rc == 0) {
                if (resource)
                    g_lostResourceFork = true;
                else
                    rc = kVxErrWrite;
            }
        }
        if (rc != 0) return rc;
    }
    vx::reportProgress(100, 100, destination);
    if (trailingLength > 0 && (rc = skipForward(trailingLength)) != 0) return rc;
    if (Archive_bFileAttributes && isMac9() && Archive_nFInfoVer != 1) return kVxErrCorrupt;
    if (skipData) return kVxOK;
    if (Archive_bFileDateTime) {
        struct timespec times[2] = {{time_t(accessTime), 0}, {time_t(modificationTime), 0}};
        (void)utimensat(at.dirfd, at.leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // A resource fork precedes its data fork: the file's mode and owner wait for the data
    // fork, or they could forbid writing it.
    if (Archive_bFileAttributes && isMac9() && catalogInformation && !resource)
        (void)vx::applyCatalogAt(at.dirfd, at.leaf.c_str(), catalogInformation);
    return kVxOK;
}

int32_t ArchiveReadSequential(int32_t scanOnly) {
    if (Archive_bHaveScanned) return kVxOK;
    if (Archive_In_File < 0) return kVxErrOpen;
    freeTablesInternal();
    int32_t rc = growTables(10, 0);
    if (rc != 0) return rc;
    int64_t length = File_lengthi64(Archive_In_File);
    if (length < 0 || Archive_nHeaderPos > uint64_t(INT64_MAX) ||
        File_lseeki64(Archive_In_File, int64_t(Archive_nHeaderPos), 0) < 0)
        return kVxErrCorrupt;
    uint32_t count = 0;
    Record r;
    for (;;) {
        int64_t pos = File_telli64(Archive_In_File);
        if (pos < 0) return kVxErrCorrupt;
        if (pos >= length) break;
        rc = openStreamHere();
        if (rc == 0 && !vx::shouldContinue()) rc = kVxErrCancelled;
        if (rc == 0) rc = readRecord(r, false);
        if (rc == 0 && !vx::shouldContinue()) rc = kVxErrCancelled;
        if (rc == 0) {
            bool aux = (r.options & VX_ENTRY_AUX) != 0;
            bool skip = scanOnly || (SDK_AuxFileCallback ? !aux : aux);
            char host[VX_MAX_PATH];
            uint32_t hostLength = 0;
            rc = hostForm(r.name, r.nameLength, host, &hostLength);
            if (rc == 0)
                rc = ArchiveDecryptHere(host, hostLength, r.dataLength, r.mtime, r.atime, r.attrib,
                                        r.trailing, skip ? 1 : 0, r.options,
                                        r.hasCatalog ? r.catalog : nullptr);
        }
        if (rc == 0 && count == g_tableCapacity) {
            if (count > uint32_t(INT32_MAX) / 2)
                rc = kVxErrMemory;
            else
                rc = growTables(count * 2, count);
        }
        if (rc == 0) {
            vx::tableSet(Archive_arrFilePos, count, uint64_t(pos));
            rc = storeRecord(count, r);
            if (rc == 0) Archive_nNumFiles = int32_t(++count);
        }
        FileIOKill();
        if (rc != 0) return rc;
    }
    Archive_nNumFiles = int32_t(count);
    Archive_bHaveScanned = 1;
    return kVxOK;
}

int32_t ArchiveNumFiles(void) {
    int32_t rc;
    if (!ensureScanned(&rc)) return rc == kVxErrCancelled ? kVxErrCancelled : -1;
    return Archive_nNumFiles;
}

#define VX_ENTRY_QUERY(Name, Type, Table)                                                          \
    Type Name(int32_t i) {                                                                         \
        int32_t rc;                                                                                \
        if (!ensureScanned(&rc) || i < 0 || i >= Archive_nNumFiles) return -1;                     \
        return Type(vx::tableGet(Table, i));                                                       \
    }
VX_ENTRY_QUERY(ArchiveOptions, int32_t, Archive_arrOptions)
VX_ENTRY_QUERY(ArchiveAttrib, int32_t, Archive_arrAttrib)
VX_ENTRY_QUERY(ArchiveATime, int32_t, Archive_arrATime)
VX_ENTRY_QUERY(ArchiveMTime, int32_t, Archive_arrMTime)
VX_ENTRY_QUERY(ArchiveFileLength, int64_t, Archive_arrFileLength)
#undef VX_ENTRY_QUERY

const char* ArchiveFilename(int32_t i) {
    int32_t rc;
    if (!ensureScanned(&rc) || i < 0 || i >= Archive_nNumFiles) return nullptr;
    return vx::tableGet(Archive_arrFilename, i);
}

int32_t ArchiveGetFilenameIndex_orig(const char* name, uint32_t options) {
    int32_t rc;
    if (!ensureScanned(&rc)) return rc == kVxErrCancelled ? kVxErrCancelled : -1;
    bool cancelled = false;
    int32_t i = findEntry(name, options, &cancelled);
    return cancelled ? kVxErrCancelled : i;
}

int32_t ArchiveGetFilenameIndex(const char* name) {
    return ArchiveGetFilenameIndex_orig(name, VX_ENTRY_DATA);
}
int32_t ArchiveGetFilenameIndexRes(const char* name) {
    return ArchiveGetFilenameIndex_orig(name, VX_ENTRY_RESOURCE);
}
int32_t ArchiveGetFilenameIndexFolder(const char* name) {
    return ArchiveGetFilenameIndex_orig(name, VX_ENTRY_FOLDER);
}

int32_t ArchiveExtractFileNumber(int32_t i) {
    g_lostResourceFork = false;
    return finishExtraction(extractNumber(i));
}

int32_t ArchiveExtractFilename(const char* name) {
    g_lostResourceFork = false;
    int32_t rc;
    if (!ensureScanned(&rc)) return kVxErrFilename;
    bool cancelled = false;
    int32_t i = findEntry(name, VX_ENTRY_FOLDER, &cancelled);
    if (cancelled) return kVxErrCancelled;
    if (i >= 0) return finishExtraction(extractNumber(i));
    i = findEntry(name, VX_ENTRY_DATA, &cancelled);
    if (cancelled) return kVxErrCancelled;
    if (i < 0) return kVxErrFilename;
    rc = extractNumber(i);
    if (rc != 0) return finishExtraction(rc);
    i = findEntry(name, VX_ENTRY_RESOURCE, &cancelled);
    if (cancelled) return kVxErrCancelled;
    if (i < 0) return finishExtraction(kVxOK);
    return finishExtraction(extractNumber(i));
}

int32_t ArchiveExtractAll(void) {
    g_lostResourceFork = false;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    if (!Archive_bFileIndex && !Archive_bHaveScanned) {
        if (!SDK_AuxFileCallback) return finishExtraction(ArchiveReadSequential(0));
        int32_t rc = ArchiveReadSequential(1);
        if (rc != 0) return rc;
    }
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!vx::shouldContinue()) return kVxErrCancelled;
        if (Archive_arrOptions[i] & VX_ENTRY_AUX) continue;
        int32_t rc = extractNumber(i);
        if (rc != 0) return finishExtraction(rc);
    }
    if (!vx::shouldContinue()) return kVxErrCancelled;
    return finishExtraction(kVxOK);
}

int32_t ArchiveExtractAllAux(void) {
    if (!SDK_AuxFileCallback || !isMac9()) return kVxOK;
    int32_t rc;
    if (!ensureScanned(&rc)) return kVxErrCorrupt;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!(Archive_arrOptions[i] & VX_ENTRY_AUX)) continue;
        if (!vx::shouldContinue()) return kVxErrCancelled;
        rc = extractNumber(i);
        g_lostResourceFork = false;
        if (rc == kVxErrCancelled) return rc;
        if (rc != 0) continue;
        char path[VX_MAX_PATH];
        if (auxPath(i, path) != 0) continue;
        SDK_AuxFileCallback(path, SDK_AuxFileCookie);
        removeLanded(path);
    }
    return kVxOK;
}

int32_t ArchiveRemoveAllAux(void) {
    int32_t rc;
    if (!ensureScanned(&rc)) return kVxErrCorrupt;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!(Archive_arrOptions[i] & VX_ENTRY_AUX)) continue;
        char path[VX_MAX_PATH];
        if (auxPath(i, path) == 0) removeLanded(path);
    }
    return kVxOK;
}

int32_t ArchiveRefreshFilenames(void) {
    if (!SDK_OutFilenameCallback || !isMac9()) return kVxOK;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!vx::shouldContinue()) return kVxErrCancelled;
        char mapped[VX_MAX_PATH];
        std::strcpy(mapped, vx::tableGet(Archive_arrFilename, i));
        if (SDK_OutFilenameCallback(vx::tableGet(Archive_arrFilename, i), mapped,
                                    SDK_OutFilenameCookie) == 0)
            continue;
        mapped[VX_MAX_PATH - 1] = '\0';
        uint32_t n = uint32_t(std::strlen(mapped));
        char* fresh = vx::secureString(mapped, n);
        if (fresh == nullptr) return kVxErrMemory;
        sfree(vx::tableGet(Archive_arrFilename, i));
        vx::tableSet(Archive_arrFilename, i, fresh);
        Archive_arrFilenameLength[i] = n;
    }
    return kVxOK;
}

int32_t ArchiveKill(void) {
    if (Archive_Out_File >= 0) {
        int32_t rc = File_Close(Archive_Out_File);
        Archive_Out_File = -1;
        if (rc != 0) return kVxErrWrite;
    }
    if (Archive_In_File >= 0) {
        File_Close(Archive_In_File);
        Archive_In_File = -1;
    }
    freeTablesInternal();
    ScrambleMemory(Archive_ValBegin, sizeof Archive_ValBegin);
    ScrambleMemory(Archive_ValHash, sizeof Archive_ValHash);
    UnlockMem(Archive_ValBegin, sizeof Archive_ValBegin);
    UnlockMem(Archive_ValHash, sizeof Archive_ValHash);
    ScrambleMemory(&Archive_nKeyLen, sizeof Archive_nKeyLen);
    Archive_nKeyLen = 0;
    sfree(Archive_passkey);
    sfree(Archive_cSourceDir);
    sfree(Archive_buffer);
    sfree(Archive_newbuf);
    Archive_passkey = nullptr;
    Archive_cSourceDir = nullptr;
    Archive_nDirLen = 0;
    Archive_buffer = Archive_newbuf = nullptr;
    Archive_bCompressed = 0;
    Archive_bAllowAbsolute = 0;
    Archive_bHaveScanned = 0;
    Archive_bIsReading = 0;
    g_lostResourceFork = false;
    vx::resetWriterTables();
    KillFileOverwritePermissions();
    return kVxOK;
}

} // extern "C"
