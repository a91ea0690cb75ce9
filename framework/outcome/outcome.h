// What an operation ended with. The operations report every outcome to the user themselves
// (alerts); the outcome is for callers that need more, such as a command's exit status.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

enum class OperationStatus {
    Done,      // everything asked for was done (see skipped and leftOut)
    Cancelled, // the user (or a question nobody could answer) stopped it
    Failed,    // an error ended it; its message was shown
};

// An item an operation could not take as it is, and why ("a link to a folder", the system's
// reason for an unreadable folder, ...).
struct VXF_API LeftOutItem {
    QByteArray path;
    QString reason;
};

struct VXF_API OperationOutcome {
    OperationStatus status = OperationStatus::Done;
    // The engine's code of the failure (13 when cancelled from a progress window); 0 when the
    // failure has no engine code (a folder or link that could not be removed).
    int32_t code = 0;
    // Items left out: those the user chose to skip (unreadable files) and those that cannot be
    // stored as they are (leftOut names them).
    int skipped = 0;
    QList<LeftOutItem> leftOut;
    // The archive written or being written (encrypting).
    QByteArray archivePath;
    // Files destroyed that had other names (hard links): their data is gone under every name.
    QList<QByteArray> otherLinks;
    // What the user was told besides errors, such as why originals were kept.
    QStringList notes;

    bool succeeded() const { return status == OperationStatus::Done && skipped == 0; }
};

// The outcome of an engine result that ended an operation: 13 is a cancel, anything else a
// failure.
inline OperationOutcome outcomeOfCode(int32_t code) {
    OperationOutcome o;
    o.status = code == 13 ? OperationStatus::Cancelled : OperationStatus::Failed;
    o.code = code;
    return o;
}

inline OperationOutcome cancelledOutcome() {
    OperationOutcome o;
    o.status = OperationStatus::Cancelled;
    return o;
}

inline OperationOutcome failedOutcome(int32_t code = 0) {
    OperationOutcome o;
    o.status = OperationStatus::Failed;
    o.code = code;
    return o;
}
