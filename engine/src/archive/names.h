// Names between their host form and their stored form. The archive separates folders with
// backslashes and may come from another platform; the in- and out-filename callbacks let the
// application map names its own way. Stored names are turned into host form once, as they are
// read, and the host form is what the tables, look-ups and destinations use.
#pragma once

#include <cstdint>

namespace vx {

// Host form of a stored name of n bytes. A name holding a zero byte, or too long for a host
// path, keeps its stored length, so the extractor can tell it from a clean name (strlen
// differs) and refuse it.
int32_t hostForm(const char* stored, uint32_t n, char* out, uint32_t* outLength);

// The destination path of a host-form name, before any callback: below the destination folder
// (relative paths, or only the last component when folders are not kept), or the name itself.
int32_t destinationOf(const char* name, char* destination);

} // namespace vx
