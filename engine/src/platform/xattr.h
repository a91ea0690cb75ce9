// Resource forks on Linux: the extended attribute user.com.apple.ResourceFork.
#pragma once

#include <cstdint>

namespace vx {

// Largest value the kernel accepts for one attribute.
constexpr uint32_t kResourceForkMax = 65536;

// Reads the resource fork of an open file into a secure block (*data, *length). A file
// system without user attributes, or a file without the attribute, gives an empty fork.
// Returns 0, or -1 with errno set.
int readResourceFork(int fd, uint8_t** data, uint32_t* length);

// Replaces the resource fork of an open file; an empty fork removes the attribute.
// Returns 0, or -1 with errno set (ENOTSUP where the file system has no user attributes).
int writeResourceFork(int fd, const uint8_t* data, uint32_t length);

// True when the file system of an open file stores user attributes.
bool resourceForksSupported(int fd);

} // namespace vx
