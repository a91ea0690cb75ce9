// Where an extracted entry may be written: names are checked as they will be used, and the
// folders below the destination are walked without following links.
#pragma once

#include <cstdint>
#include <string>

#include "archive/temp_file.h"

namespace vx {

// The folder an entry lands in, held open, and the entry's own name inside it.
struct Landing {
    Folder folder;
    int dirfd = -1; // the folder's descriptor
    std::string leaf;
    Landing() = default;
    Landing(const Landing&) = delete;
    Landing& operator=(const Landing&) = delete;
    void reset();
};

// Checks a host path against the open archive's destination rules, touching nothing: 0, 6 or
// 24 as landEntry would give.
int32_t checkEntryPath(const char* path);

// Checks a host path against the open archive's destination rules (code 6 when refused,
// 24 when too long) and walks to its folder, creating missing folders when create is set
// (9 when that is refused for lack of permission, 1 when the walk meets anything but a
// real folder).
int32_t landEntry(const char* path, bool create, Landing& out);

// The last folder walked to is kept open for the next entry of the same folder during one
// extraction call; this forgets it.
void forgetLandings();

} // namespace vx
