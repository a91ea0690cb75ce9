#include "checks/wipe_options.h"

#include "values/pref_utils.h"

namespace {

// Only the strings of a stored list; anything else in it is not a path or volume name.
QStringList readStrings(const QVariant& v) {
    QStringList out;
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) return out;
    for (const QVariant& item : v.toList())
        if (item.typeId() == QMetaType::QString) out.append(item.toString());
    return out;
}

} // namespace

WipeOptions WipeOptions::wipeOptionsWithDictionary(const QVariantMap& d) {
    WipeOptions o;
    o.wipeKind = prefUInt8(d.value("wipeKind"));
    o.wipeAllMem = prefUInt8(d.value("wipeAllMem"));
    o.clearHistory = prefUInt8(d.value("clearHistory"));
    // The six defined bits all lie in the low byte.
    o.clearDetails = prefUInt8(d.value("clearDetails"));
    o.stdFiles = readStrings(d.value("stdFiles"));
    o.thorFiles = readStrings(d.value("thorFiles"));
    o.filesOrDirs = readStrings(d.value("filesOrDirs"));
    return o;
}

QVariantMap WipeOptions::dictionary() const {
    QVariantMap d;
    d["wipeKind"] = uint(uint8_t(wipeKind));
    d["wipeAllMem"] = uint(wipeAllMem);
    d["clearHistory"] = uint(clearHistory);
    d["clearDetails"] = uint(uint32_t(clearDetails));
    d["stdFiles"] = stdFiles;
    d["thorFiles"] = thorFiles;
    d["filesOrDirs"] = filesOrDirs;
    return d;
}

bool WipeOptions::operator==(const WipeOptions& o) const {
    return wipeKind == o.wipeKind && wipeAllMem == o.wipeAllMem && clearHistory == o.clearHistory &&
           clearDetails == o.clearDetails && stdFiles == o.stdFiles && thorFiles == o.thorFiles &&
           filesOrDirs == o.filesOrDirs;
}
