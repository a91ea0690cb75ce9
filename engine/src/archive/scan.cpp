// The scan of an archive without index (see the header).
#include "archive/scan.h"

#include "archive/archive_state.h"
#include "archive/entry_rules.h"
#include "archive/entry_table.h"
#include "archive/extract_file.h"
#include "archive/format.h"
#include "archive/names.h"
#include "engine_state.h"
#include "vornex/archive.h"
#include "vornex/fileio.h"
#include "vornex/files.h"
#include "vornex/sdk.h"

namespace vx {

// Walks the archive's entry streams from the end of the header to the end of the file. Each record
// is read, checked against the entry before it, handed to decryptEntry with the pass chosen for
// it, then stored in the shared tables. ensureScanned runs the walk only when neither an index nor
// an earlier scan has filled them, and ArchiveReadSequential extracts during it unless asked only
// to scan.
int32_t readSequential(Pass pass, const WaitRule* rule) {
    if (Archive_bHaveScanned) return kVxOK;
    if (Archive_In_File < 0) return kVxErrOpen;
    freeTables();
    int32_t rc = growTables(10, 0);
    if (rc != 0) return rc;
    int64_t length = File_lengthi64(Archive_In_File);
    if (length < 0 || Archive_nHeaderPos > uint64_t(INT64_MAX) ||
        File_lseeki64(Archive_In_File, int64_t(Archive_nHeaderPos), 0) < 0)
        return kVxErrCorrupt;
    uint32_t count = 0;
    EntryRecord r;
    for (;;) {
        // Taken before the stream is opened, so the table keeps where the stream starts, not where
        // its data does.
        int64_t pos = File_telli64(Archive_In_File);
        if (pos < 0) return kVxErrCorrupt;
        if (pos >= length) break;
        rc = openReadStream();
        if (rc == 0 && !shouldContinue()) rc = kVxErrCancelled;
        if (rc == 0) rc = readRecord(r, false);
        if (rc == 0 && !shouldContinue()) rc = kVxErrCancelled;
        if (rc == 0) {
            // The entry's data must fit in what is left of the archive.
            int64_t here = File_telli64(Archive_In_File);
            if (here < 0 ||
                addSat(minDataBytes(r.dataLength), r.trailing) > uint64_t(length - here))
                rc = kVxErrCorrupt;
        }
        char host[VX_MAX_PATH];
        uint32_t hostLength = 0;
        if (rc == 0) rc = hostForm(r.name, r.nameLength, host, &hostLength);
        // The first entry has no predecessor; later ones are judged against the row stored in the
        // previous round.
        if (rc == 0 && count > 0)
            rc = checkSuccession(Archive_arrOptions[count - 1],
                                 tableGet(Archive_arrFilename, count - 1), r.options, host);
        if (rc == 0) {
            Pass entryPass = pass;
            const bool aux = (r.options & VX_ENTRY_AUX) != 0;
            if (pass == Pass::Extract && rule) {
                if (aux) {
                    entryPass = Pass::Skip;
                } else if (!rule->waits || rule->waits(host, rule->cookie) != 0) {
                    entryPass = Pass::Skip;
                    // The number is the row this entry is about to get in the tables, so the
                    // caller can find it there later.
                    rule->later->push_back(int32_t(count));
                }
            } else if (pass == Pass::Extract && (SDK_AuxFileCallback ? !aux : aux)) {
                entryPass = Pass::Skip;
            }
            rc = decryptEntry({host, hostLength, r.dataLength, r.mtime, r.atime, r.trailing,
                               r.options, r.hasCatalog ? r.catalog : nullptr, int64_t(count)},
                              entryPass);
        }
        // Capacity doubles when full, 10 rows becoming 20, then 40. Above 1,073,741,823 rows the
        // doubled count would no longer fit an int32_t.
        if (rc == 0 && count == tableCapacity()) {
            if (count > uint32_t(INT32_MAX) / 2)
                rc = kVxErrMemory;
            else
                rc = growTables(count * 2, count);
        }
        if (rc == 0) {
            tableSet(Archive_arrFilePos, count, uint64_t(pos));
            rc = storeRecord(count, r);
            if (rc == 0) Archive_nNumFiles = int32_t(++count);
        }
        // Reached on failure too, so the stream opened in this round is ended before any return
        // below it.
        FileIOKill();
        if (rc != 0) return rc;
    }
    if (count > 0 && (rc = checkLast(Archive_arrOptions[count - 1])) != 0) return rc;
    Archive_nNumFiles = int32_t(count);
    // Set only after a complete walk: after a failure the next call frees the tables and starts
    // again.
    Archive_bHaveScanned = 1;
    return kVxOK;
}

bool ensureScanned(int32_t* rc) {
    *rc = 0;
    if (Archive_bFileIndex || Archive_bHaveScanned) return true;
    *rc = readSequential(Pass::Skip);
    return *rc == 0;
}

} // namespace vx

extern "C" int32_t ArchiveReadSequential(int32_t scanOnly) {
    return vx::settleExtracted(vx::readSequential(scanOnly ? vx::Pass::Skip : vx::Pass::Extract));
}
