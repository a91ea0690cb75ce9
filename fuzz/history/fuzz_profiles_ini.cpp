// The Firefox profile list, profiles.ini, as history clearing reads it: whatever the text, no
// profile comes out that leaves the profiles folder, names the root, or holds a byte the C
// library would cut the path at.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "history/profiles_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QByteArray kRoot = "/home/user/.mozilla/firefox";
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const history::MozillaProfile& p : history::parseProfilesIni(text, kRoot)) {
        if (!p.folder.startsWith('/') || p.folder == "/" || p.folder.contains('\0')) std::abort();
        for (const QByteArray& part : p.folder.split('/'))
            if (part == "..") std::abort();
        if (!p.relative.isEmpty() && p.folder != kRoot + '/' + p.relative) std::abort();
    }
    return 0;
}
