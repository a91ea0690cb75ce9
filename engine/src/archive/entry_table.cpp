// The per-entry tables (see the header).
#include "archive/entry_table.h"

#include <cstring>

#include "archive/archive_state.h"
#include "archive/entry_rules.h"
#include "archive/names.h"
#include "crypto/schedule_ahead.h"
#include "engine_state.h"
#include "vornex/archive.h"
#include "vornex/files.h"
#include "vornex/sdk.h"

namespace vx {

namespace {

uint32_t g_tableCapacity = 0;

// Calls fn(table, elementSize) for every table, in one order, until it returns other than 0.
template <typename Fn> int32_t forEachTable(Fn fn) {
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
        int32_t rc = fn(t.table, t.size);
        if (rc != 0) return rc;
    }
    return kVxOK;
}

// Bytes of entry i's stream: salt, vector in CBC mode, data blocks and trailing bytes.
uint64_t streamBytes(int32_t i) {
    uint64_t head = 8 + (Archive_bUseCBC ? 8 : 0);
    uint64_t data = dataBytes(tableGet(Archive_arrFileLength, i));
    return addSat(addSat(head, data), Archive_arrFileExtra[i]);
}

} // namespace

void freeTables() {
    releaseSchedules(); // prepared for streams of these entries
    for (uint32_t i = 0; i < g_tableCapacity; ++i) {
        if (Archive_arrFilename) sfree(tableGet(Archive_arrFilename, i));
        if (Archive_arrFileInfo) sfree(tableGet(Archive_arrFileInfo, i));
    }
    forEachTable([](void** table, uint32_t) {
        sfree(*table);
        *table = nullptr;
        return kVxOK;
    });
    g_tableCapacity = 0;
    Archive_nNumFiles = 0;
}

int32_t growTables(uint32_t newCount, uint32_t count) {
    int32_t rc = forEachTable([&](void** table, uint32_t size) {
        return ArchiveReallocAndCopy(table, size, newCount, count);
    });
    if (rc != 0) return rc;
    // Pointer slots past count start empty (smalloc clears new blocks).
    g_tableCapacity = newCount;
    return kVxOK;
}

uint32_t tableCapacity() {
    return g_tableCapacity;
}

int32_t storeRecord(uint32_t i, const EntryRecord& r) {
    char host[VX_MAX_PATH];
    uint32_t hostLength = 0;
    int32_t rc = hostForm(r.name, r.nameLength, host, &hostLength);
    if (rc != 0) return rc;
    tableSet(Archive_arrFilename, i, secureString(host, uint32_t(std::strlen(host))));
    if (tableGet(Archive_arrFilename, i) == nullptr) return kVxErrMemory;
    Archive_arrFilenameLength[i] = hostLength;
    tableSet(Archive_arrFileLength, i, r.dataLength);
    Archive_arrATime[i] = r.atime;
    Archive_arrMTime[i] = r.mtime;
    Archive_arrAttrib[i] = r.attrib;
    Archive_arrHeaderExtra[i] = r.extra;
    Archive_arrFileExtra[i] = r.trailing;
    Archive_arrOptions[i] = r.options;
    if (r.hasCatalog) {
        tableSet(Archive_arrFileInfo, i, static_cast<uint8_t*>(smalloc(VX_CATALOG_INFO_SIZE)));
        if (tableGet(Archive_arrFileInfo, i) == nullptr) return kVxErrMemory;
        std::memcpy(tableGet(Archive_arrFileInfo, i), r.catalog, VX_CATALOG_INFO_SIZE);
    }
    return kVxOK;
}

bool hasStream(int32_t i) {
    return !(Archive_bFileIndex && (Archive_arrOptions[i] & VX_ENTRY_FOLDER));
}

void computePositions() {
    uint64_t pos = Archive_nHeaderPos;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i) {
        tableSet(Archive_arrFilePos, i, pos);
        pos = addSat(pos, streamBytes(i));
    }
}

uint64_t streamEnd(int32_t i) {
    if (Archive_bFileIndex) return addSat(tableGet(Archive_arrFilePos, i), streamBytes(i));
    if (i + 1 < Archive_nNumFiles) return tableGet(Archive_arrFilePos, i + 1);
    return uint64_t(File_lengthi64(Archive_In_File));
}

int32_t checkIndexTable() {
    const int32_t n = Archive_nNumFiles;
    for (int32_t i = 1; i < n; ++i) {
        int32_t rc =
            checkSuccession(Archive_arrOptions[i - 1], tableGet(Archive_arrFilename, i - 1),
                            Archive_arrOptions[i], tableGet(Archive_arrFilename, i));
        if (rc != 0) return rc;
    }
    if (n > 0 && checkLast(Archive_arrOptions[n - 1]) != 0) return kVxErrCorrupt;
    uint64_t end = Archive_nHeaderPos;
    for (int32_t i = 0; i < n; ++i)
        if (hasStream(i)) end = addSat(end, streamBytes(i));
    int64_t length = File_lengthi64(Archive_In_File);
    return length >= 0 && end == uint64_t(length) ? kVxOK : kVxErrCorrupt;
}

int32_t findEntry(const char* name, uint32_t options, bool* cancelled) {
    *cancelled = !shouldContinue();
    if (*cancelled || name == nullptr) return -1;
    for (int32_t i = 0; i < Archive_nNumFiles; ++i)
        if (Archive_arrOptions[i] == options &&
            std::strcmp(tableGet(Archive_arrFilename, i), name) == 0)
            return i;
    return -1;
}

} // namespace vx

extern "C" {

int32_t ArchiveReallocAndCopy(void** table, uint32_t elementSize, uint32_t newCount,
                              uint32_t oldCount) {
    if (table == nullptr) return kVxErrMemory;
    uint64_t bytes = uint64_t(elementSize) * newCount;
    uint64_t keep = uint64_t(elementSize) * (oldCount < newCount ? oldCount : newCount);
    if (bytes > UINT32_MAX - 8) return kVxErrMemory;
    void* fresh = smalloc(uint32_t(bytes));
    if (fresh == nullptr) return kVxErrMemory;
    if (keep && *table) std::memcpy(fresh, *table, size_t(keep));
    sfree(*table); // also when oldCount is 0, so no table is left behind
    *table = fresh;
    return kVxOK;
}

} // extern "C"
