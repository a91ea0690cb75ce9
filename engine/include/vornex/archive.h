/* The ".vxa" archive: passphrase check, writer, reader and extractor. */
#pragma once

#include <stdint.h>

#include "vornex/export.h"
#include "vornex/wipe.h"

VX_BEGIN_DECLS

/* Number of times the check base is encrypted under the passphrase key: a constant of the
   format, shared by every writer and reader of archives and text blocks. */
#define VX_CHECK_BASE_ENCRYPTIONS 1000

/* Version written into new archives. */
#define VX_ARCHIVE_VERSION 14
/* Size of the plain header, and of the passphrase check that may follow it. */
#define VX_ARCHIVE_HEADER_SIZE 128
#define VX_ARCHIVE_CHECK_SIZE 28
/* Largest data piece, and longest stored name. */
#define VX_ARCHIVE_PIECE_MAX 1000000
#define VX_ARCHIVE_NAME_MAX 4096

/* Options word of an entry. */
#define VX_ENTRY_DATA 0
#define VX_ENTRY_RESOURCE 1
#define VX_ENTRY_FOLDER 2
#define VX_ENTRY_AUX 4

/* Operating-system tags, as four-character codes. */
#define VX_OSTAG_MAC9 0x4D414339u
#define VX_OSTAG_WIN 0x57494E20u

/* Sizes and passphrase check. */
VX_API uint32_t ArchiveEncryptedSize(int32_t id, uint32_t n);
VX_API uint32_t ArchiveCalcBufSize(uint32_t lengthLow, uint32_t lengthHigh);
VX_API int32_t ArchiveGenerateBase(uint8_t* base, uint8_t* check, int32_t algorithm,
                                   const void* passphrase, uint32_t passphraseLength,
                                   uint16_t maxKeyBits);
VX_API int32_t ArchiveKeyIsValid(const void* passphrase, uint32_t passphraseLength);
VX_API int32_t ArchiveValidateBase(const uint8_t* base, const uint8_t* check,
                                   const void* passphrase, uint32_t passphraseLength);
VX_API int32_t ArchiveGetValidateData(uint8_t* base, uint8_t* check);

/* Writer.

   The archive is written to a hidden temporary file in its own folder, ".<name>.<random>.vxtmp"
   (mode 0600), and replaces the final name only when ArchiveKill commits it: the file synced,
   given the ordinary mode (0666 less the umask), renamed over the final name, the folder
   synced. Until then the final name holds whatever stood there before, and a process killed at
   any moment leaves only the temporary file. The overwrite callback is asked as before, before
   anything is created; whatever stands at the final path must be a regular file or nothing
   (else 17).

   The writer is healthy, broken or abandoned:
   - a writer call that fails after bytes for it reached the archive breaks the writer (its
     temporary file is removed at once), and so does a failed ArchiveWriteInit once it had
     created its temporary file (one that failed before leaves no writer at all). A call that
     fails having written nothing (ArchiveAddFile returning 1 for a file that cannot be opened,
     6 for a name outside the source folder) leaves it healthy: the caller may skip the file.
     With a file index, a fork whose index record was written must follow: when it cannot be
     opened or changed in length the writer breaks, and a fork the index does not list is
     refused with 1, nothing written.
   - ArchiveKill on a healthy writer commits: it ends the index if no entry did, checks that
     every indexed fork was added, syncs and renames. It returns 0, or 17 when any step fails
     (temporary file removed, final name untouched; only a failed sync of the folder after the
     rename leaves the new archive in place with 17). On a broken writer it returns 17 and
     replaces nothing. Every secure block is released in all cases.
   - ArchiveAbandon: the caller gives up; the following ArchiveKill removes the temporary file,
     replaces nothing and returns 0. Callers abandon on every path that does not finish the
     archive (an abort, a cancelled add), since a healthy writer is committed.
   A new ArchiveWriteInit first releases whatever an earlier one left open, discarding its
   temporary file. */
VX_API int32_t ArchiveWriteInit(const char* path, const void* passphrase, uint32_t passphraseLength,
                                int32_t algorithm, int32_t cbc, int32_t fileIndex,
                                int32_t validateKey, int32_t dirStructure, int32_t relativePaths,
                                int32_t fileDates, int32_t fileAttributes, const char* sourceDir,
                                uint32_t sourceDirLength, uint16_t maxKeyBits, int32_t compress,
                                int32_t writeHeader);
VX_API int32_t ArchiveAddFile(const char* path);
/* The file whose data fork the last ArchiveAddFile stored, as the descriptor it was read
   through showed it when opened (device, inode, length, times in ns): what a caller compares
   before destroying the file. 0, or 1 when that call stored no data fork. */
VX_API int32_t ArchiveAddedFileIdentity(VxFileIdentity* out);
VX_API int32_t ArchiveAddFolder(const char* path);
VX_API int32_t ArchiveAddAux(const char* path);
VX_API int32_t ArchiveAddIndexFilename(const char* path);
VX_API int32_t ArchiveAddIndexAux(const char* path);
VX_API int32_t ArchiveAddIndexFolder(const char* path);
VX_API int32_t ArchiveAddFile_orig(const char* path, int32_t forkFlag, uint32_t extraOptions);
VX_API int32_t ArchiveAddIndexFilename_orig(const char* path, int32_t forkFlag,
                                            uint32_t extraOptions);
VX_API int32_t ArchiveWriteHeader(const char* name, uint64_t dataLength, uint32_t accessTime,
                                  uint32_t modificationTime, uint32_t attributeWord,
                                  uint32_t extraLength, uint32_t trailingLength, uint32_t options,
                                  void* catalogInfo);
VX_API int32_t ArchiveWriteDataBlock(const void* data, uint32_t n, int32_t compress);
VX_API int32_t ArchiveInitFilename(const char* path, char* out);
VX_API int32_t SDKCvtInPath(const char* source, char* destination);
VX_API int32_t ArchiveAbandon(void);

/* ArchiveExpectFiles, on a writer: announces the files whose data forks the caller is about to
   add (ArchiveAddFile, ArchiveAddFile_orig with the data fork, ArchiveAddAux), in that order.
   Helper threads then open, read and, when the archive compresses, compress them ahead, a few
   pieces at a time, while the adds store them; everything an add does on the caller's thread
   (callbacks in their order, the compress-filename question, records, keys, encryption,
   writes) is unchanged, and the archive is the same as without the announcement. Announced
   before an index, the files are also looked at ahead for its records. A file added
   out of turn drops the files announced before it; a path not announced drops the whole
   announcement; a cancelled add drops it too. The paths are copied. Returns 0, 10 for a null
   list, 1 when no writer is open. */
VX_API int32_t ArchiveExpectFiles(const char* const* paths, int32_t count);
/* Closes the archive: commits a writer (see above), closes a reader. */
VX_API int32_t ArchiveKill(void);

/* Queries on the open archive (either side). */
VX_API int32_t ArchiveAlgorithm(void);
VX_API int32_t ArchiveCBC(void);
VX_API int32_t ArchiveValidateKey(void);
VX_API int32_t ArchiveDirStructure(void);
VX_API int32_t ArchiveRelativePaths(void);
VX_API int32_t ArchiveRandomAccess(void);
VX_API int32_t ArchiveMaxKeyLen(void);

/* Reader. */
VX_API int32_t ArchiveReadInit(const char* path, int32_t algorithm, int32_t cbc, int32_t fileIndex,
                               int32_t validateKey, int32_t dirStructure, int32_t relativePaths,
                               int32_t fileDates, int32_t fileAttributes, uint32_t osTag,
                               uint32_t catalogVersion, const char* destinationFolder,
                               uint32_t destinationLength, uint16_t maxKeyBits,
                               int32_t headerPresent);
/* Absolute stored names (relative paths off) are restored in place only after the program
   opts in for the open archive; otherwise they are refused with code 6. Reset by
   ArchiveReadInit and ArchiveKill. */
VX_API int32_t ArchiveAllowAbsolutePaths(int32_t allow);
VX_API int32_t ArchiveSetPasskey(const void* passphrase, uint32_t length);
VX_API int32_t ArchiveNumFiles(void);
VX_API int32_t ArchiveOptions(int32_t i);
VX_API int32_t ArchiveAttrib(int32_t i);
VX_API int32_t ArchiveATime(int32_t i);
VX_API int32_t ArchiveMTime(int32_t i);
VX_API int64_t ArchiveFileLength(int32_t i);
/* Entry i's modification date in seconds since 1970 (UTC), whole: from its catalog
   information, which also holds dates before 1970 and after 2106, else from the 32-bit field
   ArchiveMTime gives. 0 when there is no such entry. */
VX_API int64_t ArchiveModificationDate(int32_t i);
VX_API const char* ArchiveFilename(int32_t i);
VX_API int32_t ArchiveGetFilenameIndex(const char* name);
VX_API int32_t ArchiveGetFilenameIndexRes(const char* name);
VX_API int32_t ArchiveGetFilenameIndexFolder(const char* name);
VX_API int32_t ArchiveGetFilenameIndex_orig(const char* name, uint32_t options);
VX_API int32_t ArchiveExtractFileNumber(int32_t i);
VX_API int32_t ArchiveExtractFilename(const char* name);
VX_API int32_t ArchiveExtractAll(void);
VX_API int32_t ArchiveExtractAllAux(void);

/* ArchiveExtractAllOnce: every entry, as ArchiveExtractAll and ArchiveExtractAllAux then
   ArchiveRefreshFilenames before it, in one reading of an archive without index. The auxiliary
   files come last in such an archive, so an entry whose name they might change waits for them:
   waits answers for each entry (its name as stored, in host form; nonzero: it waits); without
   waits every entry waits, which is two readings again. Waiting entries are extracted, in
   archive order, once the auxiliary files went to the aux-file callback and the names were
   refreshed. Without the aux-file callback nothing waits. passes is raised by one for each
   reading of all the entries, deferred by the number of entries that waited. Null options:
   every entry waits. Codes as ArchiveExtractAll. */
typedef struct VxExtractAllOptions {
    int32_t (*waits)(const char* name, void* cookie);
    void* cookie;
    int32_t passes;
    int32_t deferred;
} VxExtractAllOptions;
VX_API int32_t ArchiveExtractAllOnce(VxExtractAllOptions* options);
VX_API int32_t ArchiveRemoveAllAux(void);
VX_API int32_t ArchiveRefreshFilenames(void);

/* Members the extractions of the open archive went on without, each with the path it would
   have had and the reason, in the order met: a member whose name is the archive being read
   (under any of its names), a second member of a name another member took, a resource fork
   the destination's file system could not keep (its data fork came back). The extraction
   calls still return 0 for them. Kept until the next ArchiveReadInit. */
VX_API int32_t ArchiveLeftOutCount(void);
VX_API const char* ArchiveLeftOutName(int32_t i);
VX_API const char* ArchiveLeftOutReason(int32_t i);

/* Extraction writes each file to a hidden temporary file beside its destination (same naming
   as the writer's) and renames it over the destination only when complete and synced; a
   failure never truncates or changes the file that stood there. A name that was free when its
   member began is taken only while still free: one taken meanwhile brings the overwrite
   callback again (declined: 13, the file there kept). Modes follow GNU tar: the superuser
   gets stored modes and owners; anyone else the stored mode masked by the umask, never a
   set-id bit, and folders keep their owner's access until the extraction ends (the end of
   ArchiveExtractAll, or ArchiveKill), when their modes and dates are applied. A destination
   that holds
   anything but a regular file (folder, link, FIFO, socket, device) is refused with 1 and left
   alone. Entry records are checked against the rules a writer keeps (names, options word,
   extra length, folder and resource lengths, a resource entry followed by the data entry of
   its name, with an index folders last and streams filling the archive exactly): anything
   else is damage, 16.

   ArchiveVerify, on a reader after ArchiveSetPasskey: reads every entry completely (every
   piece decrypted, every checksum and decompressed length checked, every record rule above),
   auxiliary entries included, writes nothing and calls neither the overwrite nor the aux-file
   callback. Names are held to the destination rules an extraction applies (6 for a name it
   would refuse; archives written with relative paths off need ArchiveAllowAbsolutePaths
   first). Progress and continue calls are those of an extraction. Returns 0 when the archive
   is sound, else the first code (16 damage, 13 cancelled, 6 or 24 a name, 15 memory; 1 when
   no keyed reader is open). Afterwards
   ArchiveNumFiles, ArchiveFilename, ArchiveFileLength and ArchiveOptions describe the archive,
   so the caller can compare them with what it is about to destroy. What the format cannot
   tell: a changed name, time, attribute word or catalog field decrypts to a plausible value;
   those show only in that comparison. Nor are the plain header's flags protected: compare
   ArchiveRelativePaths and ArchiveDirStructure with what was written as well. */
VX_API int32_t ArchiveVerify(void);

/* Reader steps. */
VX_API int32_t ArchiveReadHeader(char* name, uint32_t* nameLength, uint64_t* dataLength,
                                 uint32_t* accessTime, uint32_t* modificationTime,
                                 uint32_t* attributeWord, uint32_t* extraLength,
                                 uint32_t* trailingLength, uint32_t* options, uint8_t* catalogInfo,
                                 int32_t* hasCatalogInfo);
VX_API int32_t ArchiveReadDataBlock(int32_t fork, uint32_t pieceLength, uint8_t** data,
                                    int32_t skip);
VX_API int32_t ArchiveReadSequential(int32_t scanOnly);
VX_API int32_t ArchiveDecryptHere(const char* name, uint32_t nameLength, uint64_t dataLength,
                                  uint32_t modificationTime, uint32_t accessTime,
                                  uint32_t attributeWord, uint32_t trailingLength, int32_t skip,
                                  uint32_t options, const uint8_t* catalogInformation);
VX_API int32_t SDKCvtOutPath(const char* stored, char* out);
VX_API int32_t AddTwoDir(char* out, const char* folder, const char* name);
VX_API int32_t ArchiveReallocAndCopy(void** table, uint32_t elementSize, uint32_t newCount,
                                     uint32_t oldCount);

VX_END_DECLS
