// The file and the system's reason behind the last failure of a file primitive, an extraction
// or an archive's creation, for messages that name them instead of leaving the user guessing.
#include <cstdio>
#include <cstring>

#include "engine_state.h"
#include "vornex/files.h"
#include "vornex/sdk.h"

namespace {

char g_detail[VX_MAX_PATH + 160];

} // namespace

namespace vx {

void noteFailure(const char* path, const char* reason) {
    std::snprintf(g_detail, sizeof g_detail, "%s: %s", path ? path : "", reason ? reason : "");
}

void noteFailure(const char* path, int error) {
    noteFailure(path, std::strerror(error));
}

} // namespace vx

extern "C" {

const char* GetFailureDetail(void) {
    return g_detail[0] ? g_detail : nullptr;
}

void ClearFailureDetail(void) {
    g_detail[0] = '\0';
}
}
