// The engine's own side of the end-request handler (vornex/end_signals.h): the fill file of a
// running free-space wipe, which the handler removes at once so the space comes back.
#pragma once

namespace vx::end_signals {

// path must stay valid until withdrawFillPath() returns; one at a time.
void publishFillPath(const char* path);
// Once this returns, the handler no longer reads the path.
void withdrawFillPath();
// The published path, or nullptr.
const char* fillPath();

} // namespace vx::end_signals
