// The lists of recently used files: any document is read without harm, and the emptied list
// made from it is always a readable list with nothing in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "history/xbel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    history::readXbel(document);
    const history::XbelList emptied = history::readXbel(history::emptyXbel(document));
    if (!emptied.readable || emptied.entries != 0) std::abort();
    return 0;
}
