// Recovery after an interrupted free-space wipe: the record of the running fill file kept in
// the preference domain "com.vornexsoft.temp" (program name -> fill file path), and the
// question at the next start of the program that left one behind.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QList>

// Makes the engine's SaveWipeFileName and DeleteSavedFile write the record (each write is
// durable before it returns). Programs that wipe free space call this once at start-up.
VXF_API void installWipeRecordHandlers();

enum class LeftoverFill {
    None,    // no record, or it named no fill file any more (the record was dropped)
    Removed, // the fill file was removed, then its record
    Kept,    // the question was answered "No", or nobody could answer it: file and record stay
};

struct VXF_API LeftoverReport {
    LeftoverFill state = LeftoverFill::None;
    QByteArray path; // the fill file asked about (the last one, should there be several)
    // Fill files of the record that a running wipe still holds (or that cannot be opened to
    // tell): never asked about, file and record stay.
    QList<QByteArray> running;
};

// Asks through the alert facility, for each fill file the record holds for program name and no
// running wipe holds, whether to remove it, and removes it on "Yes". A path of the record goes only
// together with its file: when the file was removed or is found gone already (or the path names no
// fill file, which is never deleted: only a regular file named like one is). After "No", a question
// nobody could answer or a removal that failed, both stay and the question comes again at the next
// start; a later wipe of the same program records its own fill file beside the kept one.
VXF_API LeftoverReport FindOldFile(const char* name);
