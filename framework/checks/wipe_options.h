// What one security check does: volume wiping, memory wiping, history clearing, files to delete.
#pragma once

#include "framework_export.h"

#include <QStringList>
#include <QVariantMap>

#include <cstdint>

class VXF_API WipeOptions {
  public:
    // Volume wiping: 0 standard (free space of stdFiles), 1 thorough (free space and slack of
    // thorFiles), anything else no volume.
    int32_t wipeKind = 0;
    uint8_t wipeAllMem = 1;
    uint8_t clearHistory = 0;
    // Bits: 1 recent applications, 2 recent documents, 4 recent servers, 8 Internet Explorer,
    // 16 Netscape/Mozilla, 32 Safari; 63 selects all.
    int32_t clearDetails = 0;
    QStringList stdFiles;
    QStringList thorFiles;
    QStringList filesOrDirs;

    static WipeOptions wipeOptions() { return WipeOptions(); }
    static WipeOptions wipeOptionsWithDictionary(const QVariantMap& dictionary);
    // Copies share nothing: changing the copy's lists leaves the source as it was.
    static WipeOptions wipeOptionsWithOptions(const WipeOptions& other) { return other; }

    QVariantMap dictionary() const;

    bool operator==(const WipeOptions& o) const;
    bool operator!=(const WipeOptions& o) const { return !(*this == o); }
};
