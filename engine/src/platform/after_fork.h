// Resets in a child of fork(). The engine's helper threads do not exist in a child, and a lock
// one of them held at the moment of the fork stays held there for ever: every part with such
// state gives a reset here, and the child runs them all, in the order given, before fork()
// returns in it.
#pragma once

namespace vx {

// Adds a reset; false when the table is full or the process refused (the reset never runs).
bool resetAfterFork(void (*reset)());

} // namespace vx
