// The rules of sound entry records (see the header).
#include "archive/entry_rules.h"

#include <sys/stat.h>

#include <cstring>

#include "archive/archive_state.h"
#include "platform/catalog.h"
#include "vornex/buffer.h"
#include "vornex/sdk.h"

namespace vx {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

uint32_t E(uint32_t n) {
    return GetEncryptedSize(Archive_nAlgorithm, n);
}

bool knownOptions(uint32_t options) {
    return options == VX_ENTRY_DATA || options == VX_ENTRY_RESOURCE || options == VX_ENTRY_FOLDER ||
           options == VX_ENTRY_AUX;
}

} // namespace

int32_t checkRecord(const EntryRecord& r) {
    if (r.nameLength == 0 || r.nameLength > VX_ARCHIVE_NAME_MAX) return kVxErrCorrupt;
    if (std::memchr(r.name, 0, r.nameLength) != nullptr) return kVxErrCorrupt;
    // Without directory structure the writer stores the text after the last separator.
    if (!Archive_bDirStructure) {
        for (uint32_t i = 1; i < r.nameLength; ++i)
            if (isSeparator(r.name[i])) return kVxErrCorrupt;
    }
    if (!knownOptions(r.options)) return kVxErrCorrupt;
    // The extra block holds the options word whenever it is not 0 or attributes are kept, and
    // catalog information only with attributes.
    const uint32_t e = e4();
    if (Archive_bFileAttributes ? r.extra != e && r.extra != e + VX_CATALOG_INFO_SIZE
                                : r.extra != (r.options != 0 ? e : 0))
        return kVxErrCorrupt;
    if (r.options == VX_ENTRY_FOLDER && r.dataLength != 0) return kVxErrCorrupt;
    // An empty resource fork is never entered.
    if (r.options == VX_ENTRY_RESOURCE && r.dataLength == 0) return kVxErrCorrupt;
    if (r.hasCatalog) {
        uint16_t mode;
        std::memcpy(&mode, r.catalog + cat::kMode, sizeof mode);
        const unsigned type = mode & S_IFMT;
        if (type != 0 && type != (r.options == VX_ENTRY_FOLDER ? S_IFDIR : S_IFREG))
            return kVxErrCorrupt;
    }
    return kVxOK;
}

int32_t checkSuccession(uint32_t prevOptions, const char* prevName, uint32_t options,
                        const char* name) {
    if (prevOptions == VX_ENTRY_RESOURCE &&
        (options != VX_ENTRY_DATA || std::strcmp(prevName, name) != 0))
        return kVxErrCorrupt;
    if (Archive_bFileIndex && prevOptions == VX_ENTRY_FOLDER && options != VX_ENTRY_FOLDER)
        return kVxErrCorrupt;
    return kVxOK;
}

int32_t checkLast(uint32_t options) {
    return options == VX_ENTRY_RESOURCE ? kVxErrCorrupt : kVxOK;
}

uint64_t dataBytes(uint64_t length) {
    if (Archive_nVersion <= 10) return E(uint32_t(length));
    uint32_t piece = ArchiveCalcBufSize(uint32_t(length), uint32_t(length >> 32));
    uint64_t block = uint64_t(E(piece)) + 3 * uint64_t(e4());
    uint64_t total = mulSat(length / piece, block);
    uint32_t rest = uint32_t(length % piece);
    if (rest) total = addSat(total, uint64_t(E(rest)) + 3 * uint64_t(e4()));
    return total;
}

uint64_t minDataBytes(uint64_t length) {
    if (length == 0) return 0;
    if (Archive_nVersion <= 10) return E(uint32_t(length));
    uint32_t piece = ArchiveCalcBufSize(uint32_t(length), uint32_t(length >> 32));
    uint64_t pieces = length / piece + (length % piece ? 1 : 0);
    // Flag, plain length and checksum, and at least one stored byte.
    return mulSat(pieces, 3 * uint64_t(e4()) + E(1));
}

} // namespace vx
