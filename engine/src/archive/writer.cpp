// The archive writer: header, passphrase check, optional index stream, then one encrypted
// stream per fork, its data in pieces of at most 1,000,000 bytes. The archive is written under
// a temporary name in its folder and replaces the final name only when ArchiveKill commits it.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "archive/archive_state.h"
#include "archive/data_block.h"
#include "archive/forks.h"
#include "archive/format.h"
#include "archive/pieces.h"
#include "archive/prefetch.h"
#include "archive/temp_file.h"
#include "crypto/schedule_ahead.h"
#include "engine_state.h"
#include "platform/catalog.h"
#include "vornex/archive.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace {

// The forks entered into the index, in order, so each fork's stream can be checked against its
// record: a fork left out or changed in size in between would make every later position wrong.
// Paths are kept only as a hash.
struct IndexedFork {
    uint64_t key;
    uint64_t length;
};
std::vector<IndexedFork> g_indexed;
// The file whose data fork the last ArchiveAddFile stored, as it was opened.
VxFileIdentity g_added{};
bool g_haveAdded = false;
size_t g_nextIndexed = 0;
// Set once a folder is in the index: the positions of entry streams are computed as if every
// entry before them had one, so no fork may follow a folder there.
bool g_indexHasFolder = false;

// The writer's health. Broken: a call failed after it had written to the archive, so the archive
// can never be completed; its temporary file is gone and ArchiveKill replaces nothing.
enum class Health { Healthy, Broken, Abandoned };
Health g_health = Health::Healthy;
// Bytes handed to the archive when it was last whole (after ArchiveWriteInit, the end of the
// index, or an outermost call that succeeded), and how deeply writer calls are nested.
uint64_t g_wholeAt = 0;
int g_depth = 0;

vx::TempFile& archiveFile() {
    static auto* file = new vx::TempFile; // outlives every static the fork table needs
    return *file;
}

uint64_t bytesOffered() {
    return vx::forkBytesOffered(Archive_Out_File);
}

void breakWriter() {
    if (g_health == Health::Healthy) g_health = Health::Broken;
    archiveFile().discard();
    Archive_Out_File = -1;
}

// Runs one writer call. A failure after bytes for it reached the archive breaks the writer; a
// failure that wrote nothing leaves it as it was, so the caller may skip and go on.
template <typename Body> int32_t writerCall(Body body) {
    ++g_depth;
    int32_t rc = body();
    --g_depth;
    if (rc != 0) {
        if (bytesOffered() != g_wholeAt) breakWriter();
    } else if (g_depth == 0) {
        g_wholeAt = bytesOffered();
    }
    return rc;
}

uint64_t forkKey(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (const char* p = path; *p; ++p)
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    h = (h ^ uint32_t(forkFlag)) * 1099511628211ull;
    return (h ^ extraOptions) * 1099511628211ull;
}

// Ends the index phase before the first entry stream. The archive is whole again after it.
int32_t endIndexIfFirst() {
    int32_t rc = 0;
    if (Archive_bFirstWrite && Archive_bFileIndex) {
        rc = vx::putWord(0); // the name length that ends the index
        FileIOKill();
        if (rc != 0) rc = kVxErrWrite;
    }
    if (Archive_bFirstWrite) vx::readAhead();
    Archive_bFirstWrite = 0;
    if (rc == 0) g_wholeAt = bytesOffered();
    return rc;
}

struct EntryFacts {
    uint32_t atime = 0, mtime = 0;
    uint8_t catalog[VX_CATALOG_INFO_SIZE];
    bool haveCatalog = false;
};

// The record's dates and catalog information, from one look at the file (links followed, as
// File_stat and get_file_info do).
void gatherFacts(int dirfd, const char* path, int flags, EntryFacts& facts) {
    struct statx sx;
    facts.haveCatalog = statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT,
                              STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
    if (!facts.haveCatalog) return;
    facts.atime = vx::dateField(sx.stx_atime.tv_sec);
    facts.mtime = vx::dateField(sx.stx_mtime.tv_sec);
    vx::catalogFromStatx(sx, facts.catalog);
}

void gatherFacts(const char* path, EntryFacts& facts) {
    gatherFacts(AT_FDCWD, path, 0, facts);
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

// Bytes of a file's resource fork, 0 when it has none or it cannot be read.
uint32_t resourceLength(const char* path) {
    const ssize_t n = getxattr(path, VX_RESOURCE_FORK_XATTR, nullptr, 0);
    return n > 0 ? uint32_t(n) : 0;
}

// Adds the resource fork (when not empty) then the data fork through add(path, flag).
template <typename Add> int32_t addBothForks(const char* path, Add add) {
    if (resourceLength(path) > 0) {
        int32_t rc = add(path, VX_FILE_RESOURCE);
        if (rc != 0) return rc;
    }
    return add(path, 0);
}

} // namespace

namespace vx {

int32_t closeWriter(bool commit) {
    int32_t rc = kVxOK;
    const bool open = Archive_Out_File >= 0 || g_health != Health::Healthy;
    if (commit && g_health == Health::Broken) rc = kVxErrWrite;
    if (commit && g_health == Health::Healthy && Archive_Out_File >= 0) {
        // Whole means: the index ended and every indexed fork followed by its stream.
        int32_t code = endIndexIfFirst();
        if (code == 0 && Archive_bFileIndex && g_nextIndexed != g_indexed.size())
            code = kVxErrWrite;
        vx::TempFile& file = archiveFile();
        if (code == 0 && fchmod(file.descriptor(), 0666 & ~currentUmask()) != 0) code = kVxErrWrite;
        // Declined at the overwrite question asked again (the name was taken meanwhile): a
        // cancel, not a write error; nothing of anyone's is lost.
        if (code == 0 && !file.commit()) code = errno == ECANCELED ? kVxErrCancelled : kVxErrWrite;
        rc = code;
    }
    if (open) {
        if (Archive_bFirstWrite && Archive_bFileIndex) FileIOKill(); // the index's key
        archiveFile().discard();
    }
    Archive_Out_File = -1;
    g_health = Health::Healthy;
    g_wholeAt = 0;
    g_depth = 0;
    g_indexed.clear();
    g_indexed.shrink_to_fit();
    g_nextIndexed = 0;
    g_indexHasFolder = false;
    vx::releasePrefetch();
    vx::releaseSchedules();
    return rc;
}

} // namespace vx

namespace {

// Chunks gather in memory up to this much before they are written.
constexpr uint32_t kWriteBuffer = 256 * 1024;

// Splits a path into its folder and last component and opens the folder.
int openParent(const char* path, std::string* leaf) {
    const char* slash = std::strrchr(path, '/');
    std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    *leaf = slash ? slash + 1 : path;
    if (leaf->empty() || *leaf == "." || *leaf == "..") {
        errno = EISDIR;
        return -1;
    }
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Creates the archive's temporary file beside target. Whatever stands at target must be a
// regular file (it is replaced only at the end) or nothing.
int32_t createArchiveFile(const char* target) {
    std::string leaf;
    int folder = openParent(target, &leaf);
    if (folder < 0) {
        vx::noteFailure(target, errno);
        return kVxErrWrite;
    }
    struct stat st;
    bool writable = fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                        ? errno == ENOENT
                        : S_ISREG(st.st_mode);
    if (!writable) vx::noteFailure(target, "something other than a regular file is there");
    bool created = writable && archiveFile().create(folder, leaf);
    if (writable && !created) vx::noteFailure(target, errno);
    close(folder);
    if (!created) return kVxErrWrite;
    Archive_Out_File = archiveFile().fork();
    (void)vx::bufferFork(Archive_Out_File, kWriteBuffer, true); // unbuffered still works
    return kVxOK;
}

int32_t writeInit(const char* path, const void* passphrase, uint32_t passphraseLength,
                  int32_t algorithm, int32_t cbc, int32_t fileIndex, int32_t validateKey,
                  int32_t dirStructure, int32_t relativePaths, int32_t fileDates,
                  int32_t fileAttributes, const char* sourceDir, uint32_t sourceDirLength,
                  uint16_t maxKeyBits, int32_t compress, int32_t writeHeader) {
    if (!IsImplementedEncryptionAlgorithm(algorithm)) return kVxErrUnsupportedAlgorithm;
    if (path == nullptr || (passphrase == nullptr && passphraseLength > 0) ||
        (relativePaths && sourceDir == nullptr && sourceDirLength > 0))
        return kVxErrNullArgument;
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
    int32_t rc = createArchiveFile(target);
    if (rc != 0) return rc;

    Archive_passkey = static_cast<uint8_t*>(smalloc(passphraseLength + 1));
    if (Archive_passkey == nullptr) return kVxErrMemory;
    if (passphraseLength) std::memcpy(Archive_passkey, passphrase, passphraseLength);
    Archive_nKeyLen = passphraseLength;
    Archive_nAlgorithm = algorithm;
    Archive_nVersion = VX_ARCHIVE_VERSION;
    Archive_bHeaderExist = writeHeader ? 1 : 0;
    vx::takeSettings({VX_ARCHIVE_VERSION, uint32_t(algorithm), uint32_t(cbc), uint32_t(fileIndex),
                      uint32_t(validateKey), uint32_t(dirStructure), uint32_t(relativePaths),
                      maxKeyBits, uint32_t(fileDates), uint32_t(fileAttributes), VX_OSTAG_MAC9, 1,
                      true});
    if (relativePaths) {
        Archive_cSourceDir = vx::secureString(sourceDir, sourceDirLength);
        if (Archive_cSourceDir == nullptr) return kVxErrMemory;
        Archive_nDirLen = sourceDirLength;
    }

    if (writeHeader) {
        uint8_t h[VX_ARCHIVE_HEADER_SIZE];
        vx::encodeHeader(vx::settledHeader(), h);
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
        rc = ArchiveGenerateBase(work, check + 8, algorithm, passphrase, passphraseLength,
                                 maxKeyBits);
        if (rc != 0) return rc;
        if (File_WritePlaintext(Archive_Out_File, check, sizeof check) != int32_t(sizeof check))
            return kVxErrWrite;
    }

    Archive_bFirstWrite = 1;
    Archive_bIsReading = 0;
    if (Archive_bFileIndex) {
        rc = vx::openWriteStream();
        if (rc != 0) return rc;
    }
    InitFileOverwritePermissions();
    return kVxOK;
}

} // namespace

extern "C" {

int32_t ArchiveWriteInit(const char* path, const void* passphrase, uint32_t passphraseLength,
                         int32_t algorithm, int32_t cbc, int32_t fileIndex, int32_t validateKey,
                         int32_t dirStructure, int32_t relativePaths, int32_t fileDates,
                         int32_t fileAttributes, const char* sourceDir, uint32_t sourceDirLength,
                         uint16_t maxKeyBits, int32_t compress, int32_t writeHeader) {
    // One archive at a time: whatever an earlier call left open is released, and an earlier
    // writer's archive is discarded, not committed.
    vx::releaseArchive(false);
    int32_t rc = writeInit(path, passphrase, passphraseLength, algorithm, cbc, fileIndex,
                           validateKey, dirStructure, relativePaths, fileDates, fileAttributes,
                           sourceDir, sourceDirLength, maxKeyBits, compress, writeHeader);
    if (rc == 0)
        g_wholeAt = bytesOffered();
    else if (archiveFile().active())
        breakWriter(); // nothing was created otherwise: there is no writer to break
    return rc;
}

} // extern "C"

namespace {

uint32_t optionsFor(int32_t forkFlag, uint32_t extraOptions) {
    return (forkFlag == VX_FILE_RESOURCE ? VX_ENTRY_RESOURCE : 0) | extraOptions;
}

// Copies a resource fork into the open entry stream, piece by piece.
int32_t writeForkData(int32_t fork, const char* path, uint64_t length, bool compressIt) {
    int32_t rc = vx::movePieces(
        length, path,
        [](uint32_t size) { return vx::secureGrow(Archive_buffer, size) ? kVxOK : kVxErrMemory; },
        [&](uint64_t, uint32_t n) -> int32_t {
            return File_ReadPlaintext(fork, Archive_buffer, n) == int32_t(n) ? kVxOK
                                                                             : kVxErrCorrupt;
        },
        [&](uint64_t, uint32_t n) { return vx::writeDataBlock(Archive_buffer, n, compressIt); });
    if (rc == 0) vx::reportProgress(100, 100, path);
    return rc;
}

// Stores the data fork begun with beginFork, piece by piece as the helpers have them ready.
int32_t writePrefetched(const char* path, uint64_t length, bool compressIt) {
    vx::ReadyPiece piece;
    int32_t rc = vx::movePieces(
        length, path, [](uint32_t) { return kVxOK; },
        [&](uint64_t k, uint32_t n) {
            piece = vx::takePiece(k, n);
            // The file ended before the length it had when opened: said of the file, since
            // the archive being written is not what is damaged.
            if (piece.status == kVxErrCorrupt)
                vx::noteFailure(path, "it got shorter while it was being read");
            return piece.status;
        },
        [&](uint64_t, uint32_t n) {
            int32_t code;
            // A hole is stored as compressed zeros wherever compressed pieces may stand (not
            // with a file index, whose table places streams by their plain sizes).
            if (piece.packed != nullptr && (compressIt || (piece.hole && !Archive_bFileIndex)))
                code = vx::writeStoredPiece(piece.packed, piece.packedLength, n, true,
                                            &piece.packedSum);
            else // the helper summed the plain bytes unless it made a compressed form
                code = vx::writeStoredPiece(piece.plain, n, n, false,
                                            piece.packed ? nullptr : &piece.plainSum);
            vx::releasePiece();
            return code;
        });
    if (rc == 0) vx::reportProgress(100, 100, path);
    return rc;
}

// Name and compression choice of an entry without index, then its stream and record.
int32_t openEntry(const char* path, uint64_t length, uint32_t options, const EntryFacts& facts,
                  bool* compressIt) {
    char name[VX_MAX_PATH];
    int32_t rc = 0;
    *compressIt = false;
    if (!Archive_bFileIndex) {
        rc = ArchiveInitFilename(path, name);
        *compressIt = Archive_bCompressed != 0;
        if (*compressIt && SDK_CompressFilenameCallback)
            *compressIt = SDK_CompressFilenameCallback(path, SDK_CompressFilenameCookie) != 0;
    }
    if (rc == 0) rc = vx::openWriteStream();
    if (rc == 0 && !Archive_bFileIndex)
        rc = vx::writeRecord(name, length, facts.atime, facts.mtime, 0, 0, 0, options,
                             facts.haveCatalog ? facts.catalog : nullptr);
    return rc;
}

// With an index, each stream must be the next fork it lists: its record promises it. Checks
// the fork against it (1: never entered, skipped like an unreadable file; 16: changed since
// its record was written, which breaks the writer).
int32_t checkListed(bool listed, uint64_t length) {
    if (!Archive_bFileIndex) return kVxOK;
    if (!listed) return kVxErrOpen;
    if (g_indexed[g_nextIndexed++].length == length) return kVxOK;
    breakWriter();
    return kVxErrCorrupt;
}

bool nextListed(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    return Archive_bFileIndex && g_nextIndexed < g_indexed.size() &&
           g_indexed[g_nextIndexed].key == forkKey(path, forkFlag, extraOptions);
}

// A resource fork: read from its attribute on this thread.
int32_t addResourceFork(const char* path, uint32_t extraOptions) {
    if (!vx::shouldContinue()) return kVxErrCancelled;
    int32_t rc = endIndexIfFirst();
    if (rc != 0) return rc;
    const bool listed = nextListed(path, VX_FILE_RESOURCE, extraOptions);
    int32_t fork;
    uint64_t length;
    rc = openFork(path, VX_FILE_RESOURCE, &fork, &length);
    if (rc != 0) {
        if (listed) breakWriter(); // the listed stream can no longer follow
        return rc;
    }
    if ((rc = checkListed(listed, length)) != 0) {
        File_Close(fork);
        return rc;
    }
    // Name and choices first: a name refused here leaves nothing written.
    EntryFacts facts;
    if (!Archive_bFileIndex) gatherFacts(path, facts);
    bool compressIt = false;
    rc = openEntry(path, length, optionsFor(VX_FILE_RESOURCE, extraOptions), facts, &compressIt);
    if (rc == 0) rc = writeForkData(fork, path, length, compressIt);
    FileIOKill();
    File_Close(fork);
    return rc;
}

// A data fork: opened, read and compressed ahead by the helpers (beginFork), stored here.
int32_t addDataFork(const char* path, uint32_t extraOptions, const vx::OpenedFork& opened) {
    if (!vx::shouldContinue()) return kVxErrCancelled;
    int32_t rc = endIndexIfFirst();
    if (rc != 0) return rc;
    const bool listed = nextListed(path, 0, extraOptions);
    if (opened.error != 0) {
        if (opened.error == ENXIO)
            vx::noteFailure(path, "not a regular file");
        else
            vx::noteFailure(path, opened.error);
        if (listed) breakWriter();
        return kVxErrOpen;
    }
    if ((rc = checkListed(listed, opened.length)) != 0) return rc;
    EntryFacts facts;
    facts.atime = opened.atime;
    facts.mtime = opened.mtime;
    facts.haveCatalog = opened.haveCatalog;
    std::memcpy(facts.catalog, opened.catalog, sizeof facts.catalog);
    bool compressIt = false;
    rc = openEntry(path, opened.length, optionsFor(0, extraOptions), facts, &compressIt);
    if (rc == 0) rc = writePrefetched(path, opened.length, compressIt);
    FileIOKill();
    if (rc == 0) {
        g_added = opened.identity;
        g_haveAdded = true;
    }
    return rc;
}

int32_t addFork(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    if (path == nullptr) return kVxErrNullArgument;
    if (forkFlag == VX_FILE_RESOURCE) return addResourceFork(path, extraOptions);
    const int32_t rc = addDataFork(path, extraOptions, vx::beginFork(path));
    vx::endFork();
    // A stop drops what was read ahead: nothing more is going to be added.
    if (rc == kVxErrCancelled) vx::dropExpected();
    return rc;
}

// A file: its resource fork (when not empty) then its data fork.
int32_t addFileForks(const char* path) {
    const vx::OpenedFork& opened = vx::beginFork(path);
    if (opened.error == 0 && opened.resourceLength > 0) {
        const int32_t rc = addResourceFork(path, 0);
        if (rc != 0) {
            vx::endFork();
            if (rc == kVxErrCancelled) vx::dropExpected();
            return rc;
        }
    }
    return addFork(path, 0, 0); // takes the fork begun above
}

int32_t addFolder(const char* path) {
    if (path == nullptr) return kVxErrNullArgument;
    if (!vx::shouldContinue()) return kVxErrCancelled;
    int32_t rc = endIndexIfFirst();
    if (rc != 0) return rc;
    if (!isFolder(path)) return kVxErrOpen;
    if (Archive_bFileIndex) return kVxOK;
    char name[VX_MAX_PATH];
    rc = ArchiveInitFilename(path, name);
    if (rc != 0) return rc;
    EntryFacts facts;
    gatherFacts(path, facts);
    rc = vx::openWriteStream();
    if (rc == 0)
        rc = vx::writeRecord(name, 0, facts.atime, facts.mtime, 0, 0, 0, VX_ENTRY_FOLDER,
                             facts.haveCatalog ? facts.catalog : nullptr);
    FileIOKill();
    return rc;
}

int32_t indexFork(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    if (path == nullptr) return kVxErrNullArgument;
    if (!Archive_bFileIndex) return kVxErrNeedsIndex;
    if (g_indexHasFolder || !Archive_bFirstWrite) return kVxErrInternal;
    int32_t fork;
    uint64_t length;
    int32_t rc = openFork(path, forkFlag, &fork, &length);
    if (rc != 0) return rc;
    EntryFacts facts;
    const int fd = vx::forkDescriptor(fork);
    if (fd >= 0)
        gatherFacts(fd, "", AT_EMPTY_PATH, facts); // the file just opened
    else
        gatherFacts(path, facts);
    char name[VX_MAX_PATH];
    rc = ArchiveInitFilename(path, name);
    if (rc == 0) {
        rc = vx::writeRecord(name, length, facts.atime, facts.mtime, 0, 0, 0,
                             optionsFor(forkFlag, extraOptions),
                             facts.haveCatalog ? facts.catalog : nullptr);
        if (rc == 0) g_indexed.push_back({forkKey(path, forkFlag, extraOptions), length});
    }
    File_Close(fork);
    return rc;
}

// The index record of a plain file (a data fork, no resource fork) from one opening: its kind,
// length and facts in one look, where the general path looks four times (a tree of thousands of
// small files spent a third of its uncompressed write in those looks). Anything else, and any
// opening that fails, is left to the general path, which says why: false then.
// Files announced before the index are looked at ahead by the helpers, a run per job.
bool indexPlainFile(const char* path, int32_t* rc, bool* folder) {
    *folder = false;
    vx::LookedFile look;
    if (!vx::lookAhead(path, &look)) look = vx::lookAt(path);
    if (!look.opened) return false;
    const struct statx& sx = look.sx;
    *folder = look.looked && S_ISDIR(sx.stx_mode);
    const bool plain = look.looked && S_ISREG(sx.stx_mode) && !look.resourceFork;
    if (!plain) return false;
    if (g_indexHasFolder || !Archive_bFirstWrite) {
        *rc = kVxErrInternal;
        return true;
    }
    EntryFacts facts;
    facts.haveCatalog = true;
    facts.atime = vx::dateField(sx.stx_atime.tv_sec);
    facts.mtime = vx::dateField(sx.stx_mtime.tv_sec);
    vx::catalogFromStatx(sx, facts.catalog);
    char name[VX_MAX_PATH];
    *rc = ArchiveInitFilename(path, name);
    if (*rc == 0) {
        *rc =
            vx::writeRecord(name, sx.stx_size, facts.atime, facts.mtime, 0, 0, 0, 0, facts.catalog);
        if (*rc == 0) g_indexed.push_back({forkKey(path, 0, 0), sx.stx_size});
    }
    return true;
}

int32_t indexFolder(const char* path) {
    if (path == nullptr) return kVxErrNullArgument;
    if (!Archive_bFileIndex) return kVxErrNeedsIndex;
    if (!Archive_bFirstWrite) return kVxErrInternal;
    struct stat st;
    if (File_stat(path, &st) != 0) return kVxErrOpen;
    EntryFacts facts;
    gatherFacts(path, facts);
    char name[VX_MAX_PATH];
    int32_t rc = ArchiveInitFilename(path, name);
    if (rc != 0) return rc;
    rc = vx::writeRecord(name, 0, facts.atime, facts.mtime, 0, 0, 0, VX_ENTRY_FOLDER,
                         facts.haveCatalog ? facts.catalog : nullptr);
    if (rc == 0) g_indexHasFolder = true;
    return rc;
}

} // namespace

extern "C" {

int32_t ArchiveWriteHeader(const char* name, uint64_t dataLength, uint32_t accessTime,
                           uint32_t modificationTime, uint32_t attributeWord, uint32_t extraLength,
                           uint32_t trailingLength, uint32_t options, void* catalogInfo) {
    return writerCall([&] {
        return vx::writeRecord(name, dataLength, accessTime, modificationTime, attributeWord,
                               extraLength, trailingLength, options, catalogInfo);
    });
}

int32_t ArchiveWriteDataBlock(const void* data, uint32_t n, int32_t compressIt) {
    return writerCall([&] { return vx::writeDataBlock(data, n, compressIt != 0); });
}

int32_t ArchiveAddFile_orig(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    return writerCall([&] { return addFork(path, forkFlag, extraOptions); });
}

int32_t ArchiveAddFolder(const char* path) {
    return writerCall([&] { return addFolder(path); });
}

int32_t ArchiveAddFile(const char* path) {
    g_haveAdded = false;
    if (path == nullptr) return kVxErrNullArgument;
    // An announced path was looked at by a helper already.
    if (vx::isExpected(path)) {
        if (vx::beginFork(path).folder) {
            vx::endFork();
            return ArchiveAddFolder(path);
        }
    } else if (isFolder(path)) {
        return ArchiveAddFolder(path);
    }
    // The resource fork and the data fork are one unit: a failure of the second after the
    // first was written breaks the writer.
    return writerCall([&] { return addFileForks(path); });
}

int32_t ArchiveAddedFileIdentity(VxFileIdentity* out) {
    if (out == nullptr) return kVxErrNullArgument;
    if (!g_haveAdded) return kVxErrOpen;
    *out = g_added;
    return kVxOK;
}

int32_t ArchiveExpectFiles(const char* const* paths, int32_t count) {
    if (count < 0 || (paths == nullptr && count > 0)) return kVxErrNullArgument;
    if (Archive_Out_File < 0) return kVxErrOpen;
    vx::expectFiles(paths, size_t(count), Archive_bCompressed != 0,
                    Archive_bFileIndex && Archive_bFirstWrite);
    return kVxOK;
}

int32_t ArchiveAddAux(const char* path) {
    return ArchiveAddFile_orig(path, 0, VX_ENTRY_AUX);
}

int32_t ArchiveAddIndexFilename_orig(const char* path, int32_t forkFlag, uint32_t extraOptions) {
    return writerCall([&] { return indexFork(path, forkFlag, extraOptions); });
}

int32_t ArchiveAddIndexFolder(const char* path) {
    return writerCall([&] { return indexFolder(path); });
}

int32_t ArchiveAddIndexFilename(const char* path) {
    if (path == nullptr) return kVxErrNullArgument;
    if (Archive_bFileIndex) {
        int32_t rc = 0;
        bool folder = false;
        if (writerCall([&] { return indexPlainFile(path, &rc, &folder) ? rc : -1; }) != -1)
            return rc;
        if (folder) return ArchiveAddIndexFolder(path);
    }
    if (isFolder(path)) return ArchiveAddIndexFolder(path);
    return writerCall([&] {
        return addBothForks(path,
                            [](const char* p, int32_t flag) { return indexFork(p, flag, 0); });
    });
}

int32_t ArchiveAddIndexAux(const char* path) {
    return ArchiveAddIndexFilename_orig(path, 0, VX_ENTRY_AUX);
}

int32_t ArchiveAbandon(void) {
    if (Archive_Out_File >= 0 || g_health == Health::Broken) g_health = Health::Abandoned;
    return kVxOK;
}

} // extern "C"
