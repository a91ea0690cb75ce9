// Extraction of entries through the checked destination walk, and verification (see the
// header). Destinations come from names in host form; data comes from the entry's data blocks
// piece by piece.
#include "archive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/archive_state.h"
#include "archive/data_block.h"
#include "archive/entry_table.h"
#include "archive/extract_file.h"
#include "archive/extract_path.h"
#include "archive/forks.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/pieces.h"
#include "archive/scan.h"
#include "crypto/key_material.h"
#include "crypto/schedule_ahead.h"
#include "engine_state.h"
#include "platform/catalog.h"
#include "platform/xattr.h"
#include "vornex/archive.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace {

using vx::Pass;

// Reads the data blocks of an entry from the open stream, with the progress reports and
// continue questions of an extraction, and hands each piece to write (unless skipping).
template <typename Write>
int32_t readPieces(uint64_t dataLength, const char* text, bool skip, Write write) {
    uint8_t* data = nullptr;
    return vx::movePieces(
        dataLength, text, [](uint32_t) { return kVxOK; },
        [&](uint64_t, uint32_t n) {
            return vx::readDataBlock(Archive_In_File, n, &data, skip, true);
        },
        [&](uint64_t, uint32_t n) -> int32_t {
            return skip || write(data, n) ? kVxOK : kVxErrWrite;
        });
}

// What SDKFileExists says of a landed name (a file whose data can be opened for reading), in
// two calls instead of an open and a close.
bool readableFileAt(const vx::Landing& at) {
    struct stat st;
    return fstatat(at.dirfd, at.leaf.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
           faccessat(at.dirfd, at.leaf.c_str(), R_OK, AT_EACCESS) == 0;
}

// Whether the name landed on is the archive being read (under any of its names).
bool isArchiveBeingRead(const vx::Landing& at) {
    struct stat named, archive;
    const int fd = vx::forkDescriptor(Archive_In_File);
    return fd >= 0 && fstat(fd, &archive) == 0 &&
           fstatat(at.dirfd, at.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == archive.st_dev && named.st_ino == archive.st_ino;
}

// Settles where an entry's bytes go: the resource-name callback, then the overwrite question
// and the permission table. A path moved by a callback is landed again and checked.
int32_t settleTarget(const char* destination, bool resource, vx::Landing& at, char* target,
                     bool* skipData, bool absent) {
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
        bool exists = std::strcmp(proposed, destination) == 0 ? !absent && readableFileAt(at)
                                                              : SDKFileExists(proposed) != 0;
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

} // namespace

namespace vx {

int32_t decryptEntry(const EntryView& e, Pass pass) {
    if (e.name == nullptr) return kVxErrNullArgument;
    if (!shouldContinue()) return kVxErrCancelled;
    char destination[VX_MAX_PATH];
    int32_t rc = destinationOf(e.name, destination);
    if (rc != 0 && pass != Pass::Skip) return rc;
    if (rc != 0) destination[0] = '\0';
    const bool folder = (e.options & VX_ENTRY_FOLDER) != 0;
    const bool resource = (e.options & VX_ENTRY_RESOURCE) != 0 && !folder;
    if (Archive_bFileAttributes && isMac9() && Archive_nFInfoVer != 1) return kVxErrCorrupt;
    auto nothing = [](const uint8_t*, uint32_t) { return true; };
    auto finishStream = [&] {
        reportProgress(100, 100, destination);
        return e.trailing > 0 ? skipForward(e.trailing) : kVxOK;
    };
    if (pass == Pass::Verify) {
        // A name extraction would refuse fails verification too.
        if (rc == 0 && std::strlen(e.name) != e.nameLength) rc = kVxErrFilename;
        if (rc == 0) rc = checkEntryPath(destination);
        if (rc != 0) return rc;
    }
    if (pass != Pass::Extract) {
        if (!folder) rc = readPieces(e.dataLength, destination, pass == Pass::Skip, nothing);
        return rc != 0 ? rc : finishStream();
    }

    // The name is checked in the form it will be created, before anything is made for it.
    if (std::strlen(e.name) != e.nameLength) return kVxErrFilename;
    Landing at;
    rc = landEntry(destination, Archive_bDirStructure != 0, at);
    if (rc != 0) return rc;
    const EntryTimes times{Archive_bFileDateTime != 0, e.atime, e.mtime};
    const uint8_t* catalog = Archive_bFileAttributes && isMac9() ? e.catalog : nullptr;
    if (folder) {
        landResourceFork();
        // Files waiting to be renamed into it would change its dates after they are set.
        if ((rc = publishWaiting()) != 0) return rc;
        (void)mkdirat(at.dirfd, at.leaf.c_str(), 0700);
        if ((rc = finishStream()) != 0) return rc;
        holdFolder(at, destination, times, catalog);
        return kVxOK;
    }

    // Most names are new: one look-up tells that to every check below, while the name landed
    // on stays the entry's own and no callback has run.
    struct stat seen;
    bool absent = !resource &&
                  fstatat(at.dirfd, at.leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 &&
                  errno == ENOENT;
    char target[VX_MAX_PATH];
    bool skipData = false;
    rc = settleTarget(destination, resource, at, target, &skipData, absent);
    if (rc != 0) return rc;
    absent = absent && std::strcmp(target, destination) == 0;
    if (!skipData && !absent && isArchiveBeingRead(at)) {
        leaveOut(target, "this is the name of the archive being read, which a member never "
                         "replaces");
        skipData = true;
    } else if (!skipData && !resource && !claimTarget(target, e.index)) {
        leaveOut(target, "another member of this name came first and was kept");
        skipData = true;
    }
    // A resource fork held for another destination is not taken by this entry.
    if (resource || skipData || !resourceForkHeldFor(target)) landResourceFork();
    ExtractedFile file;
    ForkBytes forkBytes;
    if (!skipData && resource) {
        struct stat existing;
        bool exists = false;
        if ((rc = checkDestination(at, &existing, &exists)) != 0) return rc;
        if (e.dataLength > kResourceForkMax || !resourceForksSupported(at.dirfd)) {
            // Nowhere to keep it: the data fork still comes out, and the loss is reported.
            noteLostResourceFork(
                target,
                lostForkReason(e.dataLength > kResourceForkMax ? E2BIG : ENOTSUP, e.dataLength));
            skipData = true;
        } else if (!secureGrow(forkBytes.bytes, uint32_t(e.dataLength))) {
            return kVxErrMemory;
        }
    } else if (!skipData &&
               (rc = absent ? file.beginAbsent(at, target) : file.begin(at, target)) != 0) {
        return rc;
    }
    rc = readPieces(e.dataLength, destination, skipData, [&](const uint8_t* data, uint32_t n) {
        if (resource) return forkBytes.append(data, n);
        return file.write(data, n);
    });
    if (rc != 0 || (rc = finishStream()) != 0) return rc;
    if (skipData) return kVxOK;
    if (!resource) return file.finish(times, catalog, e.dataLength);
    const uint32_t length = forkBytes.length;
    holdResourceFork(target, forkBytes.bytes, length, times);
    forkBytes.bytes = nullptr;
    return kVxOK;
}

} // namespace vx

namespace {

// How far ahead keys are prepared (the cache holds fewer), and the fewest asked for at once:
// each batch wakes a helper.
constexpr int32_t kKeysAhead = 16;
constexpr int kKeysPerBatch = 4;

// The entries visited after the current one: the following numbers, or those of a list.
struct Upcoming {
    const int32_t* list = nullptr; // null: the numbers after the current entry
    size_t count = 0;
};

// The keys of the streams visited after entry i: their salts are read where the table places
// them and their Blowfish schedules computed by helpers, while this thread extracts. The salt
// and the passphrase give the key material exactly as opening the stream will.
void prepareKeysAfter(int32_t i, Upcoming next) {
    if (Archive_nAlgorithm != kVxBlowfish || Archive_passkey == nullptr) return;
    vx::dropSchedulesBefore(i);
    const int room = std::min<int>(vx::scheduleRoom(), kKeysAhead);
    const int fd = vx::positionedReadDescriptor(Archive_In_File);
    if (room < kKeysPerBatch || Archive_nMaxKeyLen < 8 || fd < 0) return;
    // Static like the hash's own context, and locked once: its page stays locked while the
    // engine works (a lock and an unlock per entry cost two system calls and a split of the
    // mapping each).
    static vx::KeyRequest batch[kKeysAhead];
    static const bool locked = LockMem(batch, sizeof batch) != 0;
    (void)locked;
    int n = 0;
    for (int32_t k = 0; k < kKeysAhead && n < room; ++k) {
        if (next.list && size_t(k) >= next.count) break;
        const int32_t j = next.list ? next.list[k] : i + 1 + k;
        if (j >= Archive_nNumFiles) break;
        if (!vx::hasStream(j) || vx::hasSchedule(j)) continue;
        const uint64_t at = vx::tableGet(Archive_arrFilePos, j);
        uint8_t salt[8];
        if (at > uint64_t(INT64_MAX) || pread(fd, salt, sizeof salt, off_t(at)) != 8) break;
        vx::KeyRequest& r = batch[n++];
        r.length = vx::hashedKeyMaterial(Archive_passkey, Archive_nKeyLen, salt, sizeof salt,
                                         Archive_nMaxKeyLen, r.material);
        r.tag = j;
    }
    vx::requestSchedules(batch, n);
    // Only the requests filled: scrambling all sixteen drew from the generator for each entry.
    ScrambleMemory(batch, uint32_t(sizeof batch[0]) * uint32_t(n));
}

// Opens entry i's stream (a record read again must match the table) and passes over it.
int32_t entryAt(int32_t i, Pass pass, Upcoming next = {}) {
    const bool stream = vx::hasStream(i);
    int32_t rc;
    if (stream) {
        prepareKeysAfter(i, next);
        if (vx::tableGet(Archive_arrFilePos, i) > uint64_t(INT64_MAX) ||
            File_lseeki64(Archive_In_File, int64_t(vx::tableGet(Archive_arrFilePos, i)), 0) < 0)
            return kVxErrCorrupt;
        rc = vx::openReadStream();
        if (rc == 0 && !Archive_bFileIndex) {
            vx::EntryRecord again;
            rc = vx::readRecord(again, false);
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
    vx::EntryView view{vx::tableGet(Archive_arrFilename, i),
                       Archive_arrFilenameLength[i],
                       vx::tableGet(Archive_arrFileLength, i),
                       Archive_arrMTime[i],
                       Archive_arrATime[i],
                       stream ? Archive_arrFileExtra[i] : 0,
                       Archive_arrOptions[i],
                       vx::tableGet(Archive_arrFileInfo, i),
                       i};
    rc = vx::decryptEntry(view, pass);
    if (rc == 0 && stream) {
        int64_t here = File_telli64(Archive_In_File);
        if (here < 0 || uint64_t(here) != vx::streamEnd(i)) rc = kVxErrCorrupt;
    }
    if (stream) FileIOKill();
    return rc;
}

// Extracts entry i (tables filled); see ArchiveExtractFileNumber.
int32_t extractNumber(int32_t i, Upcoming next = {}) {
    int32_t rc;
    if (!vx::ensureScanned(&rc)) return kVxErrCorrupt;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    if (i < 0 || i >= Archive_nNumFiles) return kVxErrBadIndex;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    return entryAt(i, Pass::Extract, next);
}

// Where auxiliary entry i was (or would be) extracted; the recorded overwrite destination
// when there is one, else the entry's own destination, the key it is recorded under.
int32_t auxPath(int32_t i, char* path) {
    char key[VX_MAX_PATH];
    int32_t rc = vx::destinationOf(vx::tableGet(Archive_arrFilename, i), key);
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

extern "C" {

int32_t ArchiveDecryptHere(const char* name, uint32_t nameLength, uint64_t dataLength,
                           uint32_t modificationTime, uint32_t accessTime,
                           uint32_t /*attributeWord*/, uint32_t trailingLength, int32_t skip,
                           uint32_t options, const uint8_t* catalogInformation) {
    // Entries given one by one have no number: each call counts as an entry of its own.
    static int64_t g_unnumbered = -1;
    return vx::settleExtracted(
        vx::decryptEntry({name, nameLength, dataLength, modificationTime, accessTime,
                          trailingLength, options, catalogInformation, g_unnumbered--},
                         skip ? Pass::Skip : Pass::Extract));
}

int32_t ArchiveLeftOutCount(void) {
    return int32_t(vx::leftOutCount());
}

const char* ArchiveLeftOutName(int32_t i) {
    const auto* item = i >= 0 ? vx::leftOutAt(size_t(i)) : nullptr;
    return item ? item->first.c_str() : nullptr;
}

const char* ArchiveLeftOutReason(int32_t i) {
    const auto* item = i >= 0 ? vx::leftOutAt(size_t(i)) : nullptr;
    return item ? item->second.c_str() : nullptr;
}

int32_t ArchiveExtractFileNumber(int32_t i) {
    vx::beginExtraction();
    return vx::endExtraction(extractNumber(i));
}

int32_t ArchiveExtractFilename(const char* name) {
    vx::beginExtraction();
    int32_t rc;
    if (!vx::ensureScanned(&rc)) return vx::endExtraction(kVxErrFilename);
    bool cancelled = false;
    int32_t i = vx::findEntry(name, VX_ENTRY_FOLDER, &cancelled);
    if (cancelled) return vx::endExtraction(kVxErrCancelled);
    if (i >= 0) return vx::endExtraction(extractNumber(i));
    i = vx::findEntry(name, VX_ENTRY_DATA, &cancelled);
    if (cancelled) return vx::endExtraction(kVxErrCancelled);
    if (i < 0) return vx::endExtraction(kVxErrFilename);
    rc = extractNumber(i);
    if (rc != 0) return vx::endExtraction(rc);
    // The resource fork comes after its data fork here: it is set on the finished file.
    i = vx::findEntry(name, VX_ENTRY_RESOURCE, &cancelled);
    if (cancelled) return vx::endExtraction(kVxErrCancelled);
    if (i < 0) return vx::endExtraction(kVxOK);
    return vx::endExtraction(extractNumber(i));
}

} // extern "C"

namespace {

int32_t extractAll() {
    vx::beginExtraction();
    if (!vx::shouldContinue()) return vx::endExtraction(kVxErrCancelled);
    if (!Archive_bFileIndex && !Archive_bHaveScanned) {
        if (!SDK_AuxFileCallback) return vx::endExtraction(vx::readSequential(Pass::Extract));
        int32_t rc = vx::readSequential(Pass::Skip);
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

// The auxiliary entries (tables filled), each extracted, handed to the aux-file callback and
// removed; one that cannot be extracted is passed over.
int32_t extractAux() {
    int32_t rc;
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

// ArchiveExtractAllOnce (see the header). Without index and not yet scanned, one reading of
// the archive extracts the entries no name from the auxiliary files can change; those files
// and the entries that wait for them come after, through the tables that reading filled.
int32_t extractAllOnce(VxExtractAllOptions& o) {
    vx::beginExtraction();
    if (!vx::shouldContinue()) return vx::endExtraction(kVxErrCancelled);
    const bool aux = SDK_AuxFileCallback && vx::isMac9();
    std::vector<int32_t> later; // entries extracted after the auxiliary files, in order
    int32_t rc;
    if (!Archive_bFileIndex && !Archive_bHaveScanned) {
        vx::WaitRule rule{o.waits, o.cookie, &later};
        ++o.passes;
        rc = vx::readSequential(Pass::Extract, aux ? &rule : nullptr);
        o.deferred = int32_t(later.size());
        if (rc != 0 || !aux) return vx::endExtraction(rc);
    } else {
        ++o.passes;
        for (int32_t i = 0; i < Archive_nNumFiles; ++i)
            if (!(Archive_arrOptions[i] & VX_ENTRY_AUX)) later.push_back(i);
    }
    if (aux) {
        if ((rc = extractAux()) != 0) return vx::endExtraction(rc);
        if ((rc = ArchiveRefreshFilenames()) != 0) return vx::endExtraction(rc);
    }
    for (size_t k = 0; k < later.size(); ++k) {
        if (!vx::shouldContinue()) return vx::endExtraction(kVxErrCancelled);
        rc = extractNumber(later[k], Upcoming{later.data() + k + 1, later.size() - k - 1});
        if (rc != 0) return vx::endExtraction(rc);
    }
    if (!vx::shouldContinue()) return vx::endExtraction(kVxErrCancelled);
    return vx::endExtraction(kVxOK);
}
} // namespace

extern "C" {

int32_t ArchiveExtractAll(void) {
    const int32_t rc = extractAll();
    vx::finishFolders(); // everything is in place: the folders take their own modes
    return rc;
}

int32_t ArchiveExtractAllAux(void) {
    if (!SDK_AuxFileCallback || !vx::isMac9()) return kVxOK;
    int32_t rc;
    if (!vx::ensureScanned(&rc)) return kVxErrCorrupt;
    return extractAux();
}

int32_t ArchiveExtractAllOnce(VxExtractAllOptions* options) {
    VxExtractAllOptions none{nullptr, nullptr, 0, 0};
    const int32_t rc = extractAllOnce(options ? *options : none);
    vx::finishFolders(); // everything is in place: the folders take their own modes
    return rc;
}

int32_t ArchiveVerify(void) {
    if (!Archive_bIsReading || Archive_In_File < 0 || Archive_passkey == nullptr) return kVxErrOpen;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    // Without an index and not yet scanned, one pass both fills the tables and verifies.
    if (!Archive_bFileIndex && !Archive_bHaveScanned) return vx::readSequential(Pass::Verify);
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!vx::shouldContinue()) return kVxErrCancelled;
        int32_t rc = entryAt(i, Pass::Verify);
        if (rc != 0) return rc;
    }
    return kVxOK;
}

int32_t ArchiveRemoveAllAux(void) {
    int32_t rc;
    if (!vx::ensureScanned(&rc)) return kVxErrCorrupt;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        if (!(Archive_arrOptions[i] & VX_ENTRY_AUX)) continue;
        char path[VX_MAX_PATH];
        if (auxPath(i, path) == 0) removeLanded(path);
    }
    return kVxOK;
}

} // extern "C"
