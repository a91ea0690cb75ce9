// The scan of an archive without index: its entry streams read one after another from the
// first to the end of the file, filling the tables and remembering where each stream starts.
// An extract-all or a verification may do its work during this one pass.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/extract.h"

namespace vx {

// Which entries of an extraction wait for the auxiliary files: those the function answers
// nonzero for (all without one). Their numbers go to later, in order.
struct WaitRule {
    int32_t (*waits)(const char* name, void* cookie);
    void* cookie;
    std::vector<int32_t>* later;
};

// Scans once (0 when already scanned); each entry is skipped, verified or extracted as pass
// says. With Pass::Extract and no rule, auxiliary entries are extracted only when the aux-file
// callback is installed, the others only when it is not. With a rule, the auxiliary entries and
// those the rule makes wait are skipped, the others extracted.
int32_t readSequential(Pass pass, const WaitRule* rule = nullptr);

// True when the tables are filled: with an index always, else after a scan made now if
// needed (false with its code in *rc when it fails).
bool ensureScanned(int32_t* rc);

} // namespace vx
