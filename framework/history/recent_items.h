// The desktop's records of recently used applications, documents and servers.
#pragma once

#include "files/file_utils.h"
#include "history/history.h"

#include <QStringList>

namespace history {

enum class RecentKind { Applications, Documents, Servers };

struct RecentOutcome {
    int status = 0;       // 0, or the code of the first failure (SQLite's or errno)
    QStringList failures; // one log line per failure
    qint64 rowsDeleted = 0;
    PathList wipe;      // files to delete securely
    PathList oldCopies; // the former contents of the lists emptied, among wipe: removed even
                        // when their secure deletion does not happen
};

// Edits the records of kind in place and lists the files to delete.
RecentOutcome clearRecent(RecentKind kind, const HistoryPlaces& places);

} // namespace history
