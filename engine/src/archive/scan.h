// The scan of an archive without index: its entry streams read one after another from the
// first to the end of the file, filling the tables and remembering where each stream starts.
// An extract-all or a verification may do its work during this one pass.
#pragma once

#include <cstdint>

#include "archive/extract.h"

namespace vx {

// Scans once (0 when already scanned); each entry is skipped, verified or extracted as pass
// says. With Pass::Extract, auxiliary entries are extracted only when the aux-file callback is
// installed, the others only when it is not.
int32_t readSequential(Pass pass);

// True when the tables are filled: with an index always, else after a scan made now if
// needed (false with its code in *rc when it fails).
bool ensureScanned(int32_t* rc);

} // namespace vx
