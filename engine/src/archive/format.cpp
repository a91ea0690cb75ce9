// The header and the entry record, encoded and decoded from one description each (see the
// header file).
#include "archive/format.h"

#include <cstring>

#include "archive/archive_state.h"
#include "archive/entry_rules.h"
#include "engine_state.h"
#include "platform/catalog.h"
#include "vornex/fileio.h"
#include "vornex/sdk.h"

namespace vx {

namespace {

// Where each setting lies in the header: its offset, its width in bytes, and its byte order.
struct HeaderField {
    uint32_t ArchiveHeader::*member;
    uint8_t offset, size;
    bool bigEndian;
};

constexpr HeaderField kHeaderFields[] = {
    {&ArchiveHeader::version, 0, 1, false},
    {&ArchiveHeader::algorithm, 1, 1, false},
    {&ArchiveHeader::cbc, 2, 1, false},
    {&ArchiveHeader::fileIndex, 3, 1, false},
    {&ArchiveHeader::validateKey, 4, 1, false},
    {&ArchiveHeader::dirStructure, 5, 1, false},
    {&ArchiveHeader::relativePaths, 6, 1, false},
    {&ArchiveHeader::maxKeyBits, 7, 2, false},
    {&ArchiveHeader::fileDates, 9, 1, false},
    {&ArchiveHeader::fileAttributes, 10, 1, false},
    // A four-character code, its first character first.
    {&ArchiveHeader::osTag, 11, 4, true},
    {&ArchiveHeader::catalogVersion, 15, 4, true},
};

constexpr size_t kMarkerAt = 20;
constexpr char kMarker[3] = {'V', 'N', 'X'};

uint32_t shiftOf(const HeaderField& f, uint32_t i) {
    return 8 * (f.bigEndian ? f.size - 1 - i : i);
}

// Largest extra block accepted: the format writes at most e4 + 144 bytes.
constexpr uint32_t kExtraMax = 65536;

// Marks the name length 0 that ends an index while the fields are walked.
constexpr int32_t kIndexEnd = -1;

// The fields of a record in file order, each one chunk of the stream: io.word moves a 4-byte
// field, io.wide the 8-byte data length, io.name the name and io.extraBlock the extra block
// (options word, then catalog information). The first code other than 0 stops the walk.
template <typename Io> int32_t recordFields(EntryRecord& r, Io& io) {
    int32_t rc = io.word(r.nameLength);
    if (rc == 0) rc = io.name(r);
    if (rc == 0) rc = io.wide(r.dataLength);
    if (rc == 0 && Archive_bFileDateTime) rc = io.word(r.atime);
    if (rc == 0 && Archive_bFileDateTime) rc = io.word(r.mtime);
    if (rc == 0 && Archive_bFileAttributes) rc = io.word(r.attrib);
    if (rc == 0) rc = io.word(r.extra);
    if (rc == 0) rc = io.word(r.trailing);
    if (rc == 0) rc = io.extraBlock(r);
    return rc;
}

// Every failure to write is 17.
struct RecordWriter {
    static int32_t written(int32_t rc) { return rc == 0 ? kVxOK : kVxErrWrite; }
    int32_t word(uint32_t& v) { return written(putWord(v)); }
    int32_t wide(uint64_t& v) {
        uint8_t b[8];
        storeLE32(b, uint32_t(v));
        storeLE32(b + 4, uint32_t(v >> 32));
        return written(FileIOWrite(Archive_Out_File, b, 8));
    }
    int32_t name(EntryRecord& r) {
        return written(FileIOWrite(Archive_Out_File, r.name, r.nameLength));
    }
    // Written as two chunks, the options word and the catalog information.
    int32_t extraBlock(EntryRecord& r) {
        if (r.options == 0 && !Archive_bFileAttributes) return kVxOK;
        int32_t rc = word(r.options);
        if (rc != 0 || !r.hasCatalog) return rc;
        catalogToStorage(r.catalog, r.options == VX_ENTRY_FOLDER);
        return written(FileIOWrite(Archive_Out_File, r.catalog, VX_CATALOG_INFO_SIZE));
    }
};

// Every failure to read is damage (16), but refused memory (15).
struct RecordReader {
    bool allowEnd;
    static int32_t damage(int32_t rc) { return rc == kVxErrMemory ? rc : kVxErrCorrupt; }
    int32_t word(uint32_t& v) {
        int32_t rc = getWord(&v);
        return rc == 0 ? kVxOK : damage(rc);
    }
    int32_t wide(uint64_t& v) {
        uint8_t b[8];
        int32_t rc = FileIORead(Archive_In_File, b, 8);
        if (rc != 0) return damage(rc);
        v = loadLE32(b) | (uint64_t(loadLE32(b + 4)) << 32);
        return kVxOK;
    }
    int32_t name(EntryRecord& r) {
        if (r.nameLength > VX_ARCHIVE_NAME_MAX || (r.nameLength == 0 && !allowEnd))
            return kVxErrCorrupt;
        if (r.nameLength == 0) return kIndexEnd;
        int32_t rc = FileIORead(Archive_In_File, r.name, r.nameLength);
        if (rc != 0) return damage(rc);
        r.name[r.nameLength] = '\0';
        return kVxOK;
    }
    // Read back as one chunk of the extra length: the options word is its first 4 bytes, the
    // catalog information starts at e4.
    int32_t extraBlock(EntryRecord& r) {
        r.options = 0;
        r.hasCatalog = false;
        if (r.extra == 0) return kVxOK;
        if (r.extra > kExtraMax) return kVxErrCorrupt;
        uint8_t* block = static_cast<uint8_t*>(smalloc(r.extra));
        if (block == nullptr) return kVxErrMemory;
        int32_t rc = FileIORead(Archive_In_File, block, r.extra);
        if (rc == 0) {
            if (r.extra >= 4) r.options = loadLE32(block);
            if (Archive_bFileAttributes && isMac9() && r.extra >= e4() + VX_CATALOG_INFO_SIZE) {
                std::memcpy(r.catalog, block + e4(), VX_CATALOG_INFO_SIZE);
                catalogFromStorage(r.catalog, r.options == VX_ENTRY_FOLDER);
                r.hasCatalog = true;
            }
        }
        sfree(block);
        return rc == 0 ? kVxOK : damage(rc);
    }
};

} // namespace

void encodeHeader(const ArchiveHeader& h, uint8_t* out) {
    std::memset(out, 0, VX_ARCHIVE_HEADER_SIZE);
    for (const HeaderField& f : kHeaderFields)
        for (uint32_t i = 0; i < f.size; ++i)
            out[f.offset + i] = uint8_t(h.*f.member >> shiftOf(f, i));
    std::memcpy(out + kMarkerAt, kMarker, sizeof kMarker);
}

ArchiveHeader decodeHeader(const uint8_t* bytes) {
    ArchiveHeader h;
    for (const HeaderField& f : kHeaderFields)
        for (uint32_t i = 0; i < f.size; ++i)
            h.*f.member |= uint32_t(bytes[f.offset + i]) << shiftOf(f, i);
    h.marked = std::memcmp(bytes + kMarkerAt, kMarker, sizeof kMarker) == 0;
    return h;
}

void takeSettings(const ArchiveHeader& h) {
    Archive_bUseCBC = h.cbc ? 1 : 0;
    Archive_bFileIndex = h.fileIndex ? 1 : 0;
    Archive_bValidateKey = h.validateKey ? 1 : 0;
    Archive_bDirStructure = h.dirStructure ? 1 : 0;
    Archive_bRelativePaths = h.relativePaths ? 1 : 0;
    Archive_bFileDateTime = h.fileDates ? 1 : 0;
    Archive_bFileAttributes = h.fileAttributes ? 1 : 0;
    Archive_nMaxKeyLen = uint16_t(h.maxKeyBits);
    Archive_nOsTag = h.osTag;
    Archive_nFInfoVer = h.catalogVersion;
}

ArchiveHeader settledHeader() {
    return {uint32_t(Archive_nVersion),
            uint32_t(Archive_nAlgorithm),
            uint32_t(Archive_bUseCBC),
            uint32_t(Archive_bFileIndex),
            uint32_t(Archive_bValidateKey),
            uint32_t(Archive_bDirStructure),
            uint32_t(Archive_bRelativePaths),
            Archive_nMaxKeyLen,
            uint32_t(Archive_bFileDateTime),
            uint32_t(Archive_bFileAttributes),
            Archive_nOsTag,
            Archive_nFInfoVer,
            true};
}

uint32_t extraBlockLength(uint32_t options, bool withCatalog) {
    if (options == 0 && !Archive_bFileAttributes) return 0;
    return e4() + (withCatalog ? VX_CATALOG_INFO_SIZE : 0);
}

uint64_t recordBytes(const EntryRecord& r) {
    uint64_t n = e4() + uint64_t(encryptedSize(r.nameLength)) + 8;
    if (Archive_bFileDateTime) n += 2 * e4();
    if (Archive_bFileAttributes) n += e4();
    return n + 2 * e4() + r.extra;
}

int32_t writeRecord(const char* name, uint64_t dataLength, uint32_t accessTime,
                    uint32_t modificationTime, uint32_t attributeWord, uint32_t extraLength,
                    uint32_t trailingLength, uint32_t options, const void* catalogInfo) {
    if (name == nullptr) return kVxErrNullArgument;
    size_t n = std::strlen(name);
    if (n > VX_ARCHIVE_NAME_MAX) return kVxErrNameTooLong;
    EntryRecord r;
    std::memcpy(r.name, name, n + 1);
    r.nameLength = uint32_t(n);
    r.dataLength = dataLength;
    r.atime = accessTime;
    r.mtime = modificationTime;
    r.attrib = attributeWord;
    r.trailing = trailingLength;
    r.options = options;
    r.hasCatalog = Archive_bFileAttributes && catalogInfo != nullptr;
    if (r.hasCatalog) std::memcpy(r.catalog, catalogInfo, VX_CATALOG_INFO_SIZE);
    r.extra = extraLength + extraBlockLength(options, r.hasCatalog);
    RecordWriter io;
    return recordFields(r, io);
}

int32_t readRecord(EntryRecord& r, bool allowEnd) {
    RecordReader io{allowEnd};
    int32_t rc = recordFields(r, io);
    if (rc == kIndexEnd) return kVxOK;
    if (rc != 0) return rc;
    if (Archive_bFileAttributes && isMac9() && Archive_nFInfoVer != 1) return kVxErrCorrupt;
    return checkRecord(r);
}

int32_t putWord(uint32_t v) {
    uint8_t b[4];
    storeLE32(b, v);
    return FileIOWrite(Archive_Out_File, b, 4);
}

int32_t getWord(uint32_t* v) {
    uint8_t b[4];
    int32_t rc = FileIORead(Archive_In_File, b, 4);
    if (rc == 0) *v = loadLE32(b);
    return rc;
}

int32_t openWriteStream() {
    return FileIOWriteInit(Archive_Out_File, Archive_nAlgorithm, Archive_passkey, Archive_nKeyLen,
                           Archive_bUseCBC, Archive_nMaxKeyLen);
}

int32_t openReadStream() {
    return FileIOReadInit(Archive_In_File, Archive_nAlgorithm, Archive_passkey, Archive_nKeyLen,
                          Archive_bUseCBC, Archive_nMaxKeyLen);
}

int32_t skipForward(uint64_t n) {
    int64_t pos = File_telli64(Archive_In_File), len = File_lengthi64(Archive_In_File);
    if (pos < 0 || len < 0 || n > uint64_t(len - pos)) return kVxErrCorrupt;
    return File_lseeki64(Archive_In_File, int64_t(n), 1) < 0 ? kVxErrCorrupt : kVxOK;
}

} // namespace vx

extern "C" {

int32_t ArchiveReadHeader(char* name, uint32_t* nameLength, uint64_t* dataLength,
                          uint32_t* accessTime, uint32_t* modificationTime, uint32_t* attributeWord,
                          uint32_t* extraLength, uint32_t* trailingLength, uint32_t* options,
                          uint8_t* catalogInfo, int32_t* hasCatalogInfo) {
    vx::EntryRecord r;
    int32_t rc = vx::readRecord(r, false);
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

} // extern "C"
