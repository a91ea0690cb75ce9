// The rules of sound entry records (see the header).
#include "archive/entry_rules.h"

#include <sys/stat.h>

#include <cstring>

#include "archive/archive_state.h"
#include "archive/pieces.h"
#include "platform/catalog.h"
#include "vornex/buffer.h"
#include "vornex/sdk.h"

namespace vx {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/' || c == ':';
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
    // The extra block is the one the writer gives the entry, with catalog information or
    // (attributes kept) without.
    if (r.extra != extraBlockLength(r.options, false) &&
        !(Archive_bFileAttributes && r.extra == extraBlockLength(r.options, true)))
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
    if (Archive_nVersion <= 10) return encryptedSize(uint32_t(length));
    const PieceCut cut = cutPieces(length);
    uint64_t block = uint64_t(encryptedSize(cut.size)) + 3 * uint64_t(e4());
    uint64_t total = mulSat(cut.count, block);
    if (cut.rest) total = addSat(total, uint64_t(encryptedSize(cut.rest)) + 3 * uint64_t(e4()));
    return total;
}

uint64_t minDataBytes(uint64_t length) {
    if (length == 0) return 0;
    if (Archive_nVersion <= 10) return encryptedSize(uint32_t(length));
    const PieceCut cut = cutPieces(length);
    uint64_t pieces = cut.count + (cut.rest ? 1 : 0);
    // Flag, plain length and checksum, and at least one stored byte.
    return mulSat(pieces, 3 * uint64_t(e4()) + encryptedSize(1));
}

} // namespace vx
