// Core dumps off for the life of the process, and the process closed to debuggers of the same
// user: a dump or a ptrace would carry passphrases, keys and plain data.
#pragma once

#include "framework_export.h"

VXF_API void disableCoreDumps();
