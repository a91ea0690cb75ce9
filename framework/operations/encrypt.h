// Encrypting files and folders into one archive placed in the folder the items have in common,
// and the engine callbacks this operation installs.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "files/walker.h"
#include "outcome/outcome.h"
#include "operations/prompts.h"

#include <cstdint>
#include <functional>
#include <optional>

// Settings of one call that take the place of the preferences (a command line's flags). Unset
// fields leave the preference in charge, as in the windowed programs.
struct VXF_API EncryptOptions {
    std::optional<int> algorithm;    // "eAlgorithm"
    std::optional<bool> cbc;         // "eCBCMode"
    std::optional<bool> compress;    // "eCompress"
    std::optional<bool> overwrite;   // "eOverwrite"
    std::optional<bool> deleteAfter; // the dialog's delete box; not remembered in "eDelete"
    QByteArray archivePath;          // instead of the name made from the items
    // Items are stored under their full paths (relative paths off), so that decrypting puts
    // them back where they were: the background agent's archives.
    bool fullPaths = false;
    // The folder of the name index file; empty: the items' common folder.
    QByteArray indexFolder;
    // Called once the archive is complete under its name, before any item is deleted.
    std::function<void(const QByteArray& archive)> archiveWritten;
    // The dialogs to ask with; null: the framework's.
    OperationPrompts* prompts = nullptr;
    // Told of each item the deletion afterwards lists, before it acts on it (tests).
    WalkObserver* walkObserver = nullptr;
};

// Titles of the questions and messages callers may want to answer in advance.
VXF_API extern const QString kLeftOutTitle;      // items that cannot be stored as they are
VXF_API extern const QString kAbortedTitle;      // "Encryption has been aborted"
VXF_API extern const QString kVerifyFailedTitle; // the archive did not read back; originals kept
VXF_API extern const QString kArchiveAmongItemsText;  // the archive would replace or lie in an item
VXF_API extern const QString kSparseStoredWholeTitle; // sparse files stored at their full length

// paths: absolute paths, not empty. Reports every outcome to the user; the outcome returned
// says the same for callers that need it.
//
// The archive is written under a temporary name beside its final one and takes that name only
// when complete: a failure never leaves a partial archive, and never destroys a file it was to
// replace. With deletion afterwards the items go only once the archive was read back whole and
// found to hold every one of them.
VXF_API OperationOutcome encryptFiles(const PathList& paths,
                                      const EncryptOptions& options = EncryptOptions());

extern "C" {
// Progress slot; window is the ProgressDialog. Whole percents, redrawn at most every 0.5 s.
VXF_API int32_t EncryptProgressCallback(int64_t done, int64_t total, const char* name,
                                        void* window);
VXF_API int32_t DeleteAfterEncryptProgressCallback(int64_t done, int64_t total, const char* name,
                                                   void* window);
// Continue slot: 0 once Cancel was pressed in the window.
VXF_API int32_t EncryptContinueCallback(void* window);
// Overwrite slot: 1 to write the archive at newPath (VX_CALLBACK_BUFFER bytes), 0 to give up.
// The cookie is the running encryption.
VXF_API int32_t EncryptOverwriteCallback(const char* path, char* newPath, void* cookie);
// Compress-filename slot: 0 for files whose extension is listed and enabled in "eExtensions".
// The cookie is the running encryption, which read the list when it opened the archive; without
// one the settings are read at each call.
VXF_API int32_t EncryptCompressFilenameCallback(const char* path, void* cookie);
}
