// Secure deletion of a selection of files and folders, with everything inside the folders.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "operations/outcome.h"

#include <cstdint>

// paths: absolute paths. Links are removed as links: neither a link among the paths nor one
// inside a folder is followed. Reports every outcome to the user; the outcome returned says the
// same for callers that need it.
// fromSessionBus: another program asked (over the session bus); the question always comes then,
// whatever the reminder setting.
VXF_API OperationOutcome deleteFiles(const PathList& paths, bool fromSessionBus = false);

extern "C" {
// Progress slot; window is the ProgressDialog. Whole percents, redrawn at most every 0.5 s.
VXF_API int32_t DeleteProgressCallback(int64_t done, int64_t total, const char* name, void* window);
VXF_API int32_t DeleteContinueCallback(void* window);
}
