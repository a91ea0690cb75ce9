// The archive reader and extractor: header and check, the index or a scan of the entry
// streams, then extraction through the checked destination walk, or a verification that reads
// everything and writes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/archive_state.h"
#include "archive/entry_rules.h"
#include "archive/extract_file.h"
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

using Record = vx::EntryRecord;
using vx::addSat;

// Largest extra block accepted: the format writes at most e4 + 144 bytes.
constexpr uint32_t kExtraMax = 65536;

uint32_t g_tableCapacity = 0;

// What a pass over an entry does with its data: skip it (a scan), read and check every piece
// without writing anything (verification), or extract it.
enum class Pass { Skip, Verify, Extract };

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

// A whole record; a name length of 0 is accepted only where it ends an index. Every other
// record must be one the writer produces.
int32_t readRecord(Record& r, bool allowEnd) {
    int32_t rc = get32(&r.nameLength);
    if (rc != 0) return rc == kVxErrMemory ? rc : kVxErrCorrupt;
    if (r.nameLength > VX_ARCHIVE_NAME_MAX || (r.nameLength == 0 && !allowEnd))
        return kVxErrCorrupt;
    if (r.nameLength == 0) return kVxOK;
    rc = readRecordBody(r);
    return rc != 0 ? rc : vx::checkRecord(r);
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

// Bytes of entry i's stream: salt, vector in CBC mode, data blocks and trailing bytes.
uint64_t streamBytes(int32_t i) {
    uint64_t head = 8 + (Archive_bUseCBC ? 8 : 0);
    uint64_t data = vx::dataBytes(vx::tableGet(Archive_arrFileLength, i));
    return addSat(addSat(head, data), Archive_arrFileExtra[i]);
}

// With an index a folder has only its record: there is no stream to open.
bool hasStream(int32_t i) {
    return !(Archive_bFileIndex && (Archive_arrOptions[i] & VX_ENTRY_FOLDER));
}

// Entry positions from the index: every entry before i is counted as having a stream.
void computePositions() {
    uint64_t pos = Archive_nHeaderPos;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        vx::tableSet(Archive_arrFilePos, i, pos);
        pos = addSat(pos, streamBytes(i));
    }
}

// Where entry i's stream must end: where its computed size takes it with an index; without
// one, where the next stream starts, or at the end of the archive for the last.
uint64_t streamEnd(int32_t i) {
    if (Archive_bFileIndex) return addSat(vx::tableGet(Archive_arrFilePos, i), streamBytes(i));
    if (i + 1 < Archive_nNumFiles) return vx::tableGet(Archive_arrFilePos, i + 1);
    return uint64_t(File_lengthi64(Archive_In_File));
}

// The index as a whole: entries in an order the writer produces, and streams that fill the
// archive exactly to its end, so an entry cut off, added or resized is damage.
int32_t checkIndexTable() {
    const int32_t n = Archive_nNumFiles;
    for (int32_t i = 1; i < n; ++i) {
        int32_t rc =
            vx::checkSuccession(Archive_arrOptions[i - 1], vx::tableGet(Archive_arrFilename, i - 1),
                                Archive_arrOptions[i], vx::tableGet(Archive_arrFilename, i));
        if (rc != 0) return rc;
    }
    if (n > 0 && vx::checkLast(Archive_arrOptions[n - 1]) != 0) return kVxErrCorrupt;
    uint64_t end = Archive_nHeaderPos;
    for (int32_t i = 0; i < n; ++i)
        if (hasStream(i)) end = addSat(end, streamBytes(i));
    int64_t length = File_lengthi64(Archive_In_File);
    return length >= 0 && end == uint64_t(length) ? kVxOK : kVxErrCorrupt;
}

bool ensureScanned(int32_t* rc) {
    *rc = 0;
    if (Archive_bFileIndex || Archive_bHaveScanned) return true;
    *rc = ArchiveReadSequential(1);
    return *rc == 0;
}

// The destination path of a host-form name, before any callback.
int32_t destinationOf(const char* name, char* destination) {
    const char* folder = Archive_cSourceDir ? Archive_cSourceDir : "";
    if (Archive_bDirStructure && Archive_bRelativePaths)
        return AddTwoDir(destination, folder, name);
    if (Archive_bDirStructure) {
        if (std::strlen(name) >= VX_MAX_PATH) return kVxErrNameTooLong;
        std::strcpy(destination, name);
        return kVxOK;
    }
    const char* leaf = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == ':' || *p == '/') leaf = p + 1;
    return AddTwoDir(destination, folder, leaf);
}

// Reads the data blocks of an entry from the open stream, with the progress reports and
// continue questions of an extraction, and hands each piece to write (unless skipping).
template <typename Write>
int32_t readPieces(uint64_t dataLength, const char* text, bool skip, Write write) {
    uint32_t piece = ArchiveCalcBufSize(uint32_t(dataLength), uint32_t(dataLength >> 32));
    uint64_t n = dataLength / piece;
    uint32_t rest = uint32_t(dataLength % piece);
    int32_t rc = vx::secureGrow(Archive_buffer, piece) ? kVxOK : kVxErrMemory;
    vx::reportProgress(0, 100, text);
    uint8_t* data = nullptr;
    for (uint64_t k = 0; rc == 0 && k < n; ++k) {
        if (!vx::shouldContinue()) return kVxErrCancelled;
        vx::reportProgress(int64_t(2 * k), int64_t(2 * n), text);
        rc = ArchiveReadDataBlock(Archive_In_File, piece, &data, skip);
        if (rc != 0) return rc;
        if (!vx::shouldContinue()) return kVxErrCancelled;
        vx::reportProgress(int64_t(2 * k + 1), int64_t(2 * n), text);
        if (!skip && !write(data, piece)) rc = kVxErrWrite;
    }
    if (rc == 0 && rest > 0) {
        if (!vx::shouldContinue()) return kVxErrCancelled;
        if ((rc = ArchiveReadDataBlock(Archive_In_File, rest, &data, skip)) != 0) return rc;
        if (!vx::shouldContinue()) return kVxErrCancelled;
        if (!skip && !write(data, rest)) rc = kVxErrWrite;
    }
    return rc;
}

// Settles where an entry's bytes go: the resource-name callback, then the overwrite question
// and the permission table. A path moved by a callback is landed again and checked.
int32_t settleTarget(const char* destination, bool resource, vx::Landing& at, char* target,
                     bool* skipData) {
    char proposed[VX_MAX_PATH];
    std::strcpy(proposed, destination);
    if (resource && SDK_ResFilenameCallback) {
        char chosen[VX_MAX_PATH];
        std::strcpy(chosen, destination);
        if (SDK_ResFilenameCallback(proposed, chosen, SDK_ResFilenameCookie) == 0) {
            *skipData = true;
            return kVxOK;
        }
        chosen[VX_MAX_PATH - 1] = '\0';
        std::strcpy(proposed, chosen);
    }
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
    if (std::strcmp(target, destination) == 0) return kVxOK;
    return vx::landEntry(target, Archive_bDirStructure != 0, at);
}

// A resource fork's bytes on their way to memory; scrubbed unless handed on.
struct ForkBytes {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ForkBytes() = default;
    ForkBytes(const ForkBytes&) = delete;
    ForkBytes& operator=(const ForkBytes&) = delete;
    ~ForkBytes() { sfree(bytes); }
    bool append(const uint8_t* data, uint32_t n) {
        if (!vx::secureGrow(bytes, length + n)) return false;
        std::memcpy(bytes + length, data, n);
        length += n;
        return true;
    }
};

struct EntryView {
    const char* name;
    uint32_t nameLength;
    uint64_t dataLength;
    uint32_t mtime, atime, trailing, options;
    const uint8_t* catalog;
};

// One entry whose record has been read and whose stream is open at its data.
int32_t decryptEntry(const EntryView& e, Pass pass) {
    if (e.name == nullptr) return kVxErrNullArgument;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    char destination[VX_MAX_PATH];
    int32_t rc = destinationOf(e.name, destination);
    if (rc != 0 && pass != Pass::Skip) return rc;
    if (rc != 0) destination[0] = '\0';
    const bool folder = (e.options & VX_ENTRY_FOLDER) != 0;
    const bool resource = (e.options & VX_ENTRY_RESOURCE) != 0 && !folder;
    if (Archive_bFileAttributes && isMac9() && Archive_nFInfoVer != 1) return kVxErrCorrupt;
    auto nothing = [](const uint8_t*, uint32_t) { return true; };
    auto finishStream = [&] {
        vx::reportProgress(100, 100, destination);
        return e.trailing > 0 ? skipForward(e.trailing) : kVxOK;
    };
    if (pass == Pass::Verify) {
        // A name extraction would refuse fails verification too.
        if (rc == 0 && std::strlen(e.name) != e.nameLength) rc = kVxErrFilename;
        if (rc == 0) rc = vx::checkEntryPath(destination);
        if (rc != 0) return rc;
    }
    if (pass != Pass::Extract) {
        if (!folder) rc = readPieces(e.dataLength, destination, pass == Pass::Skip, nothing);
        return rc != 0 ? rc : finishStream();
    }

    // The name is checked in the form it will be created, before anything is made for it.
    if (std::strlen(e.name) != e.nameLength) return kVxErrFilename;
    vx::Landing at;
    rc = vx::landEntry(destination, Archive_bDirStructure != 0, at);
    if (rc != 0) return rc;
    const vx::EntryTimes times{Archive_bFileDateTime != 0, e.atime, e.mtime};
    const uint8_t* catalog = Archive_bFileAttributes && isMac9() ? e.catalog : nullptr;
    if (folder) {
        vx::landResourceFork();
        (void)mkdirat(at.dirfd, at.leaf.c_str(), 0777);
        if ((rc = finishStream()) != 0) return rc;
        if (times.apply) {
            struct timespec t[2] = {{time_t(e.atime), 0}, {time_t(e.mtime), 0}};
            (void)utimensat(at.dirfd, at.leaf.c_str(), t, AT_SYMLINK_NOFOLLOW);
        }
        if (catalog) (void)vx::applyCatalogAt(at.dirfd, at.leaf.c_str(), catalog);
        return kVxOK;
    }

    char target[VX_MAX_PATH];
    bool skipData = false;
    rc = settleTarget(destination, resource, at, target, &skipData);
    if (rc != 0) return rc;
    // A resource fork held for another destination is not taken by this entry.
    if (resource || skipData || !vx::resourceForkHeldFor(target)) vx::landResourceFork();
    vx::ExtractedFile file;
    ForkBytes forkBytes;
    if (!skipData && resource) {
        struct stat existing;
        bool exists = false;
        if ((rc = vx::checkDestination(at, &existing, &exists)) != 0) return rc;
        if (e.dataLength > vx::kResourceForkMax || !vx::resourceForksSupported(at.dirfd)) {
            // Nowhere to keep it: the data fork still comes out, and the loss is reported.
            vx::noteLostResourceFork();
            skipData = true;
        } else if (!vx::secureGrow(forkBytes.bytes, uint32_t(e.dataLength))) {
            return kVxErrMemory;
        }
    } else if (!skipData && (rc = file.begin(at, target)) != 0) {
        return rc;
    }
    rc = readPieces(e.dataLength, destination, skipData, [&](const uint8_t* data, uint32_t n) {
        if (resource) return forkBytes.append(data, n);
        return File_WritePlaintext(file.fork(), data, n) == int32_t(n);
    });
    if (rc != 0 || (rc = finishStream()) != 0) return rc;
    if (skipData) return kVxOK;
    if (!resource) return file.finish(times, catalog);
    const uint32_t length = forkBytes.length;
    vx::holdResourceFork(target, forkBytes.bytes, length, times);
    forkBytes.bytes = nullptr;
    return kVxOK;
}

// Opens entry i's stream (a record read again must match the table) and passes over it.
int32_t entryAt(int32_t i, Pass pass) {
    const bool stream = hasStream(i);
    int32_t rc;
    if (stream) {
        if (vx::tableGet(Archive_arrFilePos, i) > uint64_t(INT64_MAX) ||
            File_lseeki64(Archive_In_File, int64_t(vx::tableGet(Archive_arrFilePos, i)), 0) < 0)
            return kVxErrCorrupt;
        rc = openStreamHere();
        if (rc == 0 && !Archive_bFileIndex) {
            Record again;
            rc = readRecord(again, false);
            if (rc == 0 && (again.dataLength != vx::tableGet(Archive_arrFileLength, i) ||
                            again.options != Archive_arrOptions[i] ||
                            again.extra != Archive_arrHeaderExtra[i] ||
                            again.trailing != Archive_arrFileExtra[i]))
                rc = kVxErrCorrupt;
        }
        if (rc != 0) {
            FileIOKill();
            return rc;
        }
    }
    EntryView view{vx::tableGet(Archive_arrFilename, i),
                   Archive_arrFilenameLength[i],
                   vx::tableGet(Archive_arrFileLength, i),
                   Archive_arrMTime[i],
                   Archive_arrATime[i],
                   stream ? Archive_arrFileExtra[i] : 0,
                   Archive_arrOptions[i],
                   vx::tableGet(Archive_arrFileInfo, i)};
    rc = decryptEntry(view, pass);
    if (rc == 0 && stream) {
        int64_t here = File_telli64(Archive_In_File);
        if (here < 0 || uint64_t(here) != streamEnd(i)) rc = kVxErrCorrupt;
    }
    if (stream) FileIOKill();
    return rc;
}

// Extracts entry i (tables filled); see ArchiveExtractFileNumber.
int32_t extractNumber(int32_t i) {
    int32_t rc;
    if (!ensureScanned(&rc)) return kVxErrCorrupt;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    if (i < 0 || i >= Archive_nNumFiles) return kVxErrBadIndex;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    return entryAt(i, Pass::Extract);
}

// Scans an archive without index from its first entry stream to its end, filling the tables;
// each entry is skipped, verified or extracted as pass says (auxiliary entries are extracted
// only when the aux-file callback is installed, the others only when it is not).
int32_t readSequential(Pass pass) {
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
            // The entry's data must fit in what is left of the archive.
            int64_t here = File_telli64(Archive_In_File);
            if (here < 0 ||
                addSat(vx::minDataBytes(r.dataLength), r.trailing) > uint64_t(length - here))
                rc = kVxErrCorrupt;
        }
        char host[VX_MAX_PATH];
        uint32_t hostLength = 0;
        if (rc == 0) rc = hostForm(r.name, r.nameLength, host, &hostLength);
        if (rc == 0 && count > 0)
            rc = vx::checkSuccession(Archive_arrOptions[count - 1],
                                     vx::tableGet(Archive_arrFilename, count - 1), r.options, host);
        if (rc == 0) {
            Pass entryPass = pass;
            const bool aux = (r.options & VX_ENTRY_AUX) != 0;
            if (pass == Pass::Extract && (SDK_AuxFileCallback ? !aux : aux)) entryPass = Pass::Skip;
            rc = decryptEntry({host, hostLength, r.dataLength, r.mtime, r.atime, r.trailing,
                               r.options, r.hasCatalog ? r.catalog : nullptr},
                              entryPass);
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
    if (count > 0 && (rc = vx::checkLast(Archive_arrOptions[count - 1])) != 0) return rc;
    Archive_nNumFiles = int32_t(count);
    Archive_bHaveScanned = 1;
    return kVxOK;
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
void closeReader() {
    if (Archive_In_File >= 0) File_Close(Archive_In_File);
    Archive_In_File = -1;
    freeTablesInternal();
    ScrambleMemory(Archive_ValBegin, sizeof Archive_ValBegin);
    ScrambleMemory(Archive_ValHash, sizeof Archive_ValHash);
    UnlockMem(Archive_ValBegin, sizeof Archive_ValBegin);
    UnlockMem(Archive_ValHash, sizeof Archive_ValHash);
    Archive_bAllowAbsolute = 0;
    Archive_bHaveScanned = 0;
    Archive_bIsReading = 0;
    vx::resetExtraction();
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
    (void)vx::closeWriter(false); // one archive at a time: a writer still open is discarded
    sfree(Archive_buffer);
    sfree(Archive_newbuf);
    Archive_buffer = Archive_newbuf = nullptr;
    freeTablesInternal();
    Archive_bHaveScanned = 0;
    Archive_bAllowAbsolute = 0;
    Archive_bCompressed = 0;
    vx::resetExtraction();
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
    rc = checkIndexTable();
    if (rc != 0) freeTablesInternal();
    return rc;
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
        // Pieces are never compressed with an index: their sizes place every later stream.
        if (plain != pieceLength || flag > 1 || (flag == 1 && Archive_bFileIndex))
            return kVxErrCorrupt;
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
    return decryptEntry({name, nameLength, dataLength, modificationTime, accessTime, trailingLength,
                         options, catalogInformation},
                        skip ? Pass::Skip : Pass::Extract);
}

int32_t ArchiveReadSequential(int32_t scanOnly) {
    return readSequential(scanOnly ? Pass::Skip : Pass::Extract);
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

int64_t ArchiveModificationDate(int32_t i) {
    int32_t rc;
    if (!ensureScanned(&rc) || i < 0 || i >= Archive_nNumFiles) return 0;
    if (const uint8_t* record = vx::tableGet(Archive_arrFileInfo, i)) {
        const int64_t date = vx::catalogDate(record, vx::cat::kContentModDate);
        if (date != 0) return date;
    }
    return int64_t(uint32_t(Archive_arrMTime[i]));
}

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
    vx::beginExtraction();
    return vx::endExtraction(extractNumber(i));
}

int32_t ArchiveExtractFilename(const char* name) {
    vx::beginExtraction();
    int32_t rc;
    if (!ensureScanned(&rc)) return vx::endExtraction(kVxErrFilename);
    bool cancelled = false;
    int32_t i = findEntry(name, VX_ENTRY_FOLDER, &cancelled);
    if (cancelled) return vx::endExtraction(kVxErrCancelled);
    if (i >= 0) return vx::endExtraction(extractNumber(i));
    i = findEntry(name, VX_ENTRY_DATA, &cancelled);
    if (cancelled) return vx::endExtraction(kVxErrCancelled);
    if (i < 0) return vx::endExtraction(kVxErrFilename);
    rc = extractNumber(i);
    if (rc != 0) return vx::endExtraction(rc);
    // The resource fork comes after its data fork here: it is set on the finished file.
    i = findEntry(name, VX_ENTRY_RESOURCE, &cancelled);
    if (cancelled) return vx::endExtraction(kVxErrCancelled);
    if (i < 0) return vx::endExtraction(kVxOK);
    return vx::endExtraction(extractNumber(i));
}

int32_t ArchiveExtractAll(void) {
    vx::beginExtraction();
    if (!vx::shouldContinue()) return vx::endExtraction(kVxErrCancelled);
    if (!Archive_bFileIndex && !Archive_bHaveScanned) {
        if (!SDK_AuxFileCallback) return vx::endExtraction(readSequential(Pass::Extract));
        int32_t rc = readSequential(Pass::Skip);
        if (rc != 0) return vx::endExtraction(rc);
    }
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!vx::shouldContinue()) return vx::endExtraction(kVxErrCancelled);
        if (Archive_arrOptions[i] & VX_ENTRY_AUX) continue;
        int32_t rc = extractNumber(i);
        if (rc != 0) return vx::endExtraction(rc);
    }
    if (!vx::shouldContinue()) return vx::endExtraction(kVxErrCancelled);
    return vx::endExtraction(kVxOK);
}

int32_t ArchiveExtractAllAux(void) {
    if (!SDK_AuxFileCallback || !isMac9()) return kVxOK;
    int32_t rc;
    if (!ensureScanned(&rc)) return kVxErrCorrupt;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!(Archive_arrOptions[i] & VX_ENTRY_AUX)) continue;
        if (!vx::shouldContinue()) return kVxErrCancelled;
        vx::beginExtraction();
        rc = vx::endExtraction(extractNumber(i));
        if (rc == kVxErrCancelled) return rc;
        if (rc != 0) continue;
        char path[VX_MAX_PATH];
        if (auxPath(i, path) != 0) continue;
        SDK_AuxFileCallback(path, SDK_AuxFileCookie);
        removeLanded(path);
    }
    return kVxOK;
}

int32_t ArchiveVerify(void) {
    if (!Archive_bIsReading || Archive_In_File < 0 || Archive_passkey == nullptr) return kVxErrOpen;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    // Without an index and not yet scanned, one pass both fills the tables and verifies.
    if (!Archive_bFileIndex && !Archive_bHaveScanned) return readSequential(Pass::Verify);
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!vx::shouldContinue()) return kVxErrCancelled;
        int32_t rc = entryAt(i, Pass::Verify);
        if (rc != 0) return rc;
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

} // extern "C"
