// Internal access to the fork table of the file primitives.
#pragma once

#include <cstdint>

extern "C" {
// Platform result of the last File_ReadPlaintext (0 or an errno value).
extern int32_t _last_error;
extern uint32_t File_creator;
extern uint32_t File_type;
}

namespace vx {

// Makes a fork reference of an already open descriptor, which the fork then owns. flags are
// the engine's open flags (resource, truncate, append). Returns -1 (fd closed) on failure.
int32_t adoptFork(int fd, int32_t flags);

// The descriptor behind a fork, or -1. Pending buffered writes are handed to the system
// first, and the descriptor's position is where the fork's reader is.
int forkDescriptor(int32_t fork);
// The descriptor as it is, buffers untouched: only for reads at a given offset (pread), which
// leave the position alone.
int positionedReadDescriptor(int32_t fork);

// Ends a fork without closing its descriptor, which goes to the caller (pending writes handed
// to the system first); -1 with errno set, and the descriptor closed, when that fails.
int releaseFork(int32_t fork);

// Lets a data fork gather writes (forWriting) or read ahead in a buffer of `bytes`; false when
// it cannot. The archive's forks use it: their many small chunks would each be a system call.
bool bufferFork(int32_t fork, uint32_t bytes, bool forWriting);

// Bytes handed to File_WritePlaintext on a fork so far, whether or not they were written (0
// for a fork that is not open): a write that failed still changed what follows it.
uint64_t forkBytesOffered(int32_t fork);

} // namespace vx
