// The archive reader: opening an archive (its header and passphrase check), taking the
// passphrase and, with an index, reading it into the entry tables; and the queries about the
// entries. Scanning an archive without index, extraction and names live beside it.
#include <cstring>

#include "archive/archive_state.h"
#include "archive/entry_table.h"
#include "archive/extract_file.h"
#include "archive/forks.h"
#include "archive/format.h"
#include "archive/scan.h"
#include "engine_state.h"
#include "platform/catalog.h"
#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace vx {
// Ends reading. Extracted folders are finished first, while the file is still open and the
// settings stand; the tables and flags are reset only after that. Setting Archive_In_File to -1
// keeps a later call from closing the same descriptor again.
void closeReader() {
    vx::finishFolders(); // while the destination rules still hold
    if (Archive_In_File >= 0) File_Close(Archive_In_File);
    Archive_In_File = -1;
    vx::freeTables();
    // Both check values are overwritten before UnlockMem, so nothing of them is left by the time
    // the lock ends.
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

// Clears what the last archive left, opens the new one and settles its settings, from the header
// or else the arguments. On success the file stands just behind the header and any check values,
// where ArchiveSetPasskey goes on. An error after the opening leaves the file open until
// closeReader or the next call here.
int32_t ArchiveReadInit(const char* path, int32_t algorithm, int32_t cbc, int32_t fileIndex,
                        int32_t validateKey, int32_t dirStructure, int32_t relativePaths,
                        int32_t fileDates, int32_t fileAttributes, uint32_t osTag,
                        uint32_t catalogVersion, const char* destinationFolder,
                        uint32_t destinationLength, uint16_t maxKeyBits, int32_t headerPresent) {
    (void)vx::closeWriter(false); // one archive at a time: a writer still open is discarded
    vx::finishFolders();          // the last archive's extraction ends here
    vx::forgetLeftOut();
    sfree(Archive_buffer);
    sfree(Archive_newbuf);
    Archive_buffer = Archive_newbuf = nullptr;
    vx::freeTables();
    Archive_bHaveScanned = 0;
    Archive_bAllowAbsolute = 0;
    Archive_bCompressed = 0;
    vx::resetExtraction();
    if (Archive_In_File >= 0) File_Close(Archive_In_File);
    Archive_In_File = -1;
    // Tested after the reset, so even a refused call has ended the previous archive. A null
    // destination is accepted when its length is 0.
    if (path == nullptr || (destinationFolder == nullptr && destinationLength > 0))
        return kVxErrNullArgument;
    Archive_In_File = File_Open(path, VX_FILE_READ_DATA);
    if (Archive_In_File < 0) return kVxErrOpen;
    // Records and small pieces are read from memory a buffer's worth at a time.
    (void)vx::bufferFork(Archive_In_File, 128 * 1024, false);
    Archive_bIsReading = 1;
    // Without a header, the arguments describe the archive.
    vx::ArchiveHeader settings{VX_ARCHIVE_VERSION,
                               uint32_t(algorithm),
                               uint32_t(cbc),
                               uint32_t(fileIndex),
                               uint32_t(validateKey),
                               uint32_t(dirStructure),
                               uint32_t(relativePaths),
                               maxKeyBits,
                               uint32_t(fileDates),
                               uint32_t(fileAttributes),
                               osTag,
                               catalogVersion,
                               true};
    if (headerPresent) {
        uint8_t h[VX_ARCHIVE_HEADER_SIZE];
        if (File_ReadPlaintext(Archive_In_File, h, sizeof h) != int32_t(sizeof h))
            return kVxErrCorrupt;
        // The header replaces every setting built from the arguments, so algorithm, cbc and the
        // others count only when headerPresent is 0.
        settings = vx::decodeHeader(h);
        const int32_t version = int32_t(settings.version);
        // Versions 11 to 14 pass unasked. Any other, 10 as well as 15, goes on only if the
        // callback exists and returns non-zero.
        if (version < 11 || version > 14) {
            if (!SDK_VersionCallback ||
                SDK_VersionCallback(2, version, path, SDK_VersionCookie) == 0)
                return kVxErrNewerVersion;
        }
        // A separate question with code 1 instead of 2, so an archive with an unusual version and
        // no marker asks the callback twice.
        if (!settings.marked) {
            if (!SDK_VersionCallback ||
                SDK_VersionCallback(1, version, path, SDK_VersionCookie) == 0)
                return kVxErrNoMarker;
        }
    }
    Archive_nVersion = int32_t(settings.version);
    Archive_nAlgorithm = int32_t(settings.algorithm);
    if (!IsImplementedAlgorithm(Archive_nAlgorithm)) return kVxErrUnsupportedAlgorithm;
    vx::takeSettings(settings);
    // The destination folder is needed only when stored paths are relative or the folder structure
    // is dropped; otherwise Archive_cSourceDir is left as it was.
    if (Archive_bRelativePaths || !Archive_bDirStructure) {
        sfree(Archive_cSourceDir);
        Archive_cSourceDir = vx::secureString(destinationFolder, destinationLength);
        if (Archive_cSourceDir == nullptr) return kVxErrMemory;
        Archive_nDirLen = destinationLength;
    }
    // CBC chains whole cipher blocks, which a stream algorithm does not have.
    if (Archive_bUseCBC && IsStreamAlgorithm(Archive_nAlgorithm)) return kVxErrBlockOnly;
    Archive_bHeaderExist = headerPresent ? 1 : 0;
    Archive_bIsStream = IsStreamAlgorithm(Archive_nAlgorithm) ? 1 : 0;
    Archive_bHaveScanned = 0;
    sfree(Archive_passkey);
    Archive_passkey = nullptr;
    Archive_nKeyLen = 0;
    // Locked before the values are read in, and even when there are none, since closeReader
    // unlocks without asking.
    LockMem(Archive_ValBegin, sizeof Archive_ValBegin);
    LockMem(Archive_ValHash, sizeof Archive_ValHash);
    // The 8 and 20 bytes are only read here; no passphrase is known yet to check them against.
    if (Archive_bValidateKey) {
        if (File_ReadPlaintext(Archive_In_File, Archive_ValBegin, 8) != 8 ||
            File_ReadPlaintext(Archive_In_File, Archive_ValHash, 20) != 20)
            return kVxErrCorrupt;
    }
    InitFileOverwritePermissions();
    return kVxOK;
}

// Call this after ArchiveReadInit, which sets the permission back to 0, as closeReader does.
int32_t ArchiveAllowAbsolutePaths(int32_t allow) {
    Archive_bAllowAbsolute = allow ? 1 : 0;
    return kVxOK;
}

// Keeps a copy of the passphrase and, with an index, reads the index twice from the current
// position: once to count the records, once to store them. The tables can thus be sized before
// anything is filled in.
int32_t ArchiveSetPasskey(const void* passphrase, uint32_t length) {
    if (!vx::shouldContinue()) return kVxErrCancelled;
    if (passphrase == nullptr && length > 0) return kVxErrNullArgument;
    if (Archive_In_File < 0) return kVxErrOpen;
    sfree(Archive_passkey);
    // The extra byte keeps the request above zero for an empty passphrase, so a null result means
    // that memory was refused.
    Archive_passkey = static_cast<uint8_t*>(smalloc(length + 1));
    if (Archive_passkey == nullptr) return kVxErrMemory;
    if (length) std::memcpy(Archive_passkey, passphrase, length);
    Archive_nKeyLen = length;
    vx::freeTables();
    Archive_bHaveScanned = 0;
    int64_t start = File_telli64(Archive_In_File);
    if (start < 0) return kVxErrCorrupt;
    // Without an index the data starts right here, and the entries stay unscanned until a query
    // calls ensureScanned.
    if (!Archive_bFileIndex) {
        Archive_nHeaderPos = uint64_t(start);
        return kVxOK;
    }
    // First pass: count the records.
    int32_t rc = vx::openReadStream();
    vx::EntryRecord r;
    uint64_t count = 0;
    while (rc == 0) {
        rc = vx::readRecord(r, true);
        if (rc != 0 || r.nameLength == 0) break;
        // Entry numbers and Archive_nNumFiles are int32_t, so a larger count could not be
        // represented.
        if (++count > uint64_t(INT32_MAX)) rc = kVxErrCorrupt;
    }
    // Runs before rc is looked at, so the stream is ended after a failed pass too.
    FileIOKill();
    if (rc != 0) return rc;
    // Second pass: fill the tables.
    if (File_lseeki64(Archive_In_File, start, 0) < 0) return kVxErrCorrupt;
    rc = vx::openReadStream();
    if (rc == 0 && count > 0) rc = vx::growTables(uint32_t(count), 0);
    // The index's size on disk: salt, vector in CBC mode, the records and the name length of 0
    // that ends them.
    uint64_t S = 8 + (Archive_bUseCBC ? 8 : 0) + vx::e4();
    uint32_t stored = 0;
    while (rc == 0) {
        rc = vx::readRecord(r, true);
        if (rc != 0 || r.nameLength == 0) break;
        // The tables were sized for count entries. With a count of 3, a fourth record arrives
        // while stored is 3 and stops here instead of being stored past the end.
        if (stored == count) {
            rc = kVxErrCorrupt;
            break;
        }
        rc = vx::storeRecord(stored, r);
        Archive_nNumFiles = int32_t(++stored);
        S += vx::recordBytes(r);
    }
    FileIOKill();
    // The opposite case: the second pass met the end mark earlier than the first.
    if (rc == 0 && stored != count) rc = kVxErrCorrupt;
    if (rc != 0) {
        vx::freeTables();
        return rc;
    }
    Archive_nFNHeaderLength = S;
    // With the index read, the file stands just behind it; this position plays the part that start
    // plays without an index.
    int64_t here = File_telli64(Archive_In_File);
    if (here < 0) return kVxErrCorrupt;
    Archive_nHeaderPos = uint64_t(here);
    Archive_nNumFiles = int32_t(count);
    vx::computePositions();
    // A table that fails the check is dropped whole, so queries never see its entries.
    rc = vx::checkIndexTable();
    if (rc != 0) vx::freeTables();
    return rc;
}

// A cancelled scan keeps its own code; every other scan failure becomes -1.
int32_t ArchiveNumFiles(void) {
    int32_t rc;
    if (!vx::ensureScanned(&rc)) return rc == kVxErrCancelled ? kVxErrCancelled : -1;
    return Archive_nNumFiles;
}

#define VX_ENTRY_QUERY(Name, Type, Table)                                                          \
    Type Name(int32_t i) {                                                                         \
        int32_t rc;                                                                                \
        if (!vx::ensureScanned(&rc) || i < 0 || i >= Archive_nNumFiles) return -1;                 \
        return Type(vx::tableGet(Table, i));                                                       \
    }
// Each line defines one exported query, which gives -1 when the scan fails or the number is out of
// range. The length alone is 64 bits wide, for files of 2 GB and more.
VX_ENTRY_QUERY(ArchiveOptions, int32_t, Archive_arrOptions)
VX_ENTRY_QUERY(ArchiveAttrib, int32_t, Archive_arrAttrib)
VX_ENTRY_QUERY(ArchiveATime, int32_t, Archive_arrATime)
VX_ENTRY_QUERY(ArchiveMTime, int32_t, Archive_arrMTime)
VX_ENTRY_QUERY(ArchiveFileLength, int64_t, Archive_arrFileLength)
#undef VX_ENTRY_QUERY

int64_t ArchiveModificationDate(int32_t i) {
    int32_t rc;
    // Failure gives 0 here, not -1 as in the queries above.
    if (!vx::ensureScanned(&rc) || i < 0 || i >= Archive_nNumFiles) return 0;
    if (const uint8_t* record = vx::tableGet(Archive_arrFileInfo, i)) {
        // A catalog date of 0 counts as absent and falls through to the plain modification time.
        const int64_t date = vx::catalogDate(record, vx::cat::kContentModDate);
        if (date != 0) return date;
    }
    // Going through uint32_t keeps late dates positive: stored bits 0x80000000 give 2147483648,
    // not -2147483648.
    return int64_t(uint32_t(Archive_arrMTime[i]));
}

const char* ArchiveFilename(int32_t i) {
    int32_t rc;
    if (!vx::ensureScanned(&rc) || i < 0 || i >= Archive_nNumFiles) return nullptr;
    // No copy is made here, so the caller must not free the name, nor use it once the tables are
    // freed.
    return vx::tableGet(Archive_arrFilename, i);
}

int32_t ArchiveGetFilenameIndex_orig(const char* name, uint32_t options) {
    int32_t rc;
    if (!vx::ensureScanned(&rc)) return rc == kVxErrCancelled ? kVxErrCancelled : -1;
    bool cancelled = false;
    // Cancellation comes back through its own flag and takes precedence over whatever index
    // findEntry returned.
    int32_t i = vx::findEntry(name, options, &cancelled);
    return cancelled ? kVxErrCancelled : i;
}

// This and the two functions below differ only in the kind of entry they ask for: data fork,
// resource fork or folder.
int32_t ArchiveGetFilenameIndex(const char* name) {
    return ArchiveGetFilenameIndex_orig(name, VX_ENTRY_DATA);
}
int32_t ArchiveGetFilenameIndexRes(const char* name) {
    return ArchiveGetFilenameIndex_orig(name, VX_ENTRY_RESOURCE);
}
int32_t ArchiveGetFilenameIndexFolder(const char* name) {
    return ArchiveGetFilenameIndex_orig(name, VX_ENTRY_FOLDER);
}

} // extern "C"
