// Pieces the encrypt, decrypt and delete operations share.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "files/walker.h"
#include "outcome/outcome.h"

#include <memory>

class OverwriteDialog;
class Preferences;

namespace ops {

// The shared preference domain.
VXF_API Preferences& prefs();
// Disk and memory passes from "sdOverwriteHD" and "sdOverwriteMem".
VXF_API void setPasses();

// The engine for the length of one operation: started with the pass counts of the settings;
// when it goes, every callback slot is emptied (no slot may point at a window or a job that
// is gone) and the engine is shut down.
class VXF_API EngineSession {
  public:
    EngineSession();
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
};

// Copies a NUL-terminated path into a callback's buffer of VX_CALLBACK_BUFFER bytes; false (and
// an empty buffer) when it does not fit.
VXF_API bool copyPath(const char* path, char* buffer);
// Runs an overwrite question on path and puts the path to write into newPath: 0 Cancel, 1 Yes,
// 2 Yes to all. A question that cannot be shown answers Cancel.
VXF_API int askOverwrite(std::unique_ptr<OverwriteDialog> dialog, const char* path, char* newPath);

// The system's reason for the last failure (errno), as text.
VXF_API QString systemReason(int error);

// Clears the engine's note of the last file that failed, so that what a failed step reports is
// its own.
VXF_API void beginEngineStep();
// The engine's text for a failure code, with the file and the system's reason behind it when
// the engine noted them since beginEngineStep.
VXF_API QString engineFailureText(int32_t code);

// Whether two paths name the same file or folder (links followed).
VXF_API bool sameObject(const QByteArray& a, const QByteArray& b);

// The files among items that have other names (hard links): destroying their data destroys it
// under every name.
VXF_API PathList filesWithOtherNames(const PathList& items);
// Before files with other names are destroyed, the user is told and asked; true to go on (also
// when there are none).
VXF_API extern const QString kOtherNamesTitle;
VXF_API bool confirmOtherNames(const PathList& files);
// Everything to be said before items are destroyed: files that have other names, and volumes
// where overwriting in place may not reach the old data. True to go on.
VXF_API bool confirmDestruction(const PathList& items);

// Securely deletes the named items with everything below them, through the one walk
// (destroyItems): files wiped, folders removed once empty, links removed as links, never
// followed, nothing on another volume. Items the walk leaves out (replaced meanwhile, another
// volume mounted there, changed since they were read) go into outcome.leftOut, counted in
// skipped. A failure is reported with its alert and ends the deletion; outcome takes the
// status and notes the files that had other names.
VXF_API void secureDeleteItems(const PathList& items, OperationOutcome& outcome,
                               const DestroyOptions& options = DestroyOptions());

} // namespace ops
