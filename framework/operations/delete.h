// Secure deletion of a selection of files and folders, with everything inside the folders.
#pragma once

#include "operations/outcome.h"

#include <QStringList>

#include <cstdint>

// paths: absolute paths. Reports every outcome to the user; the outcome returned says the same
// for callers that need it.
OperationOutcome deleteFiles(const QStringList& paths);

extern "C" {
// Progress slot; window is the ProgressDialog. Whole percents, redrawn at most every 0.5 s.
int32_t DeleteProgressCallback(int64_t done, int64_t total, const char* name, void* window);
int32_t DeleteContinueCallback(void* window);
}
