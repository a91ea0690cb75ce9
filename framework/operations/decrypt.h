// Decrypting one archive into the folder that holds it, and the engine callbacks this operation
// installs.
#pragma once

#include "framework_export.h"

#include "outcome/outcome.h"
#include "operations/prompts.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

// Settings of one call that take the place of the preferences and dialog boxes (a command
// line's flags). Unset fields leave the preferences and the user in charge.
struct VXF_API DecryptOptions {
    QByteArray destination;          // instead of the archive's folder
    std::optional<bool> overwrite;   // "dOverwrite"
    std::optional<bool> deleteAfter; // the dialog's delete box; not remembered in "dDelete"
    std::optional<bool> allItems;    // the dialog's extract-everything box
    // Absolute stored names are restored in place without asking, those the archive's name
    // index gives back included.
    bool restoreAbsolute = false;
    // Called once every member came back, before the archive is deleted.
    std::function<void()> extracted;
    // The dialogs to ask with; null: the framework's.
    OperationPrompts* prompts = nullptr;
    // When set, raised each time the members are listed before anything is extracted (for a
    // choice of members; extracting everything needs no listing).
    int* listings = nullptr;
};

// The question asked before an archive with absolute stored names writes outside the
// destination folder.
VXF_API extern const QString kRestoreAbsoluteTitle;
// Told when the archive was to be deleted but not every member came back.
VXF_API extern const QString kArchiveKeptTitle;

// path: the archive's absolute path. Reports every outcome to the user; the outcome returned
// says the same for callers that need it.
//
// Every file is written under a temporary name beside its final one and takes that name only
// when complete: a failure never leaves a partial file, and never alters a file it was to
// replace. A member that is a folder brings everything inside it. The archive is deleted
// afterwards only when every member came back.
VXF_API OperationOutcome decryptFile(const QByteArray& path,
                                     const DecryptOptions& options = DecryptOptions());

extern "C" {
// Progress slot; window is the ProgressDialog. Tenths of a percent.
VXF_API int32_t DecryptProgressCallback(int64_t done, int64_t total, const char* name,
                                        void* window);
// Progress of the archive's deletion afterwards; whole percents.
VXF_API int32_t DeleteAfterDecryptProgressCallback(int64_t done, int64_t total, const char* name,
                                                   void* window);
VXF_API int32_t DecryptContinueCallback(void* window);
// The cookie is the running decryption.
VXF_API int32_t DecryptOverwriteCallback(const char* path, char* newPath, void* cookie);
// kind 1: no marker; kind 2: a version the reader does not support. 1 to go on. The cookie is
// the running decryption.
VXF_API int32_t DecryptVersionCallback(int32_t kind, int32_t version, const char* archivePath,
                                       void* cookie);
}
