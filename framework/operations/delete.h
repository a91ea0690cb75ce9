// Secure deletion of a selection of files and folders, with everything inside the folders.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "files/walker.h"
#include "outcome/outcome.h"

#include <QString>

#include <cstdint>

// The title of the question asked before a home folder or the mount point of a volume, named
// directly, is destroyed: it names them. Answering it in advance takes a choice of its own.
VXF_API extern const QString kWholePlaceTitle;

// Asks kWholePlaceTitle, naming each home folder and mount point among items; true when there
// is none or the user agreed. enterMountPoints is set when a mount point is among them.
VXF_API bool confirmWholePlaces(const PathList& items, bool& enterMountPoints);

struct VXF_API DeleteOptions {
    // Told of each item the walk lists, before it acts on it (tests).
    WalkObserver* walkObserver = nullptr;
    // Another program asked, over the session bus: the question naming the items always comes
    // then, whatever the reminder setting.
    bool fromSessionBus = false;
};

// paths: absolute paths, as absoluteItemPath makes them. Links are removed as links: neither a
// link among the paths nor one inside a folder is followed; volumes mounted inside a folder are
// not entered, and items replaced while the deletion runs are left out, named. "/" is refused; a
// home folder or a mount point among the paths is destroyed only once the user agreed to that
// question naming it. Reports every outcome to the user; the outcome returned says the same for
// callers that need it.
VXF_API OperationOutcome deleteFiles(const PathList& paths,
                                     const DeleteOptions& options = DeleteOptions());

extern "C" {
// Progress slot; window is the ProgressDialog. Whole percents, redrawn at most every 0.5 s.
VXF_API int32_t DeleteProgressCallback(int64_t done, int64_t total, const char* name, void* window);
VXF_API int32_t DeleteContinueCallback(void* window);
}
