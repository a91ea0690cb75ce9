// What an operation ended with. The operations report every outcome to the user themselves
// (alerts); the outcome is for callers that need more, such as a command's exit status.
#pragma once

#include <QString>

#include <cstdint>

enum class OperationStatus {
    Done,      // everything asked for was done (see skipped)
    Cancelled, // the user (or a question nobody could answer) stopped it
    Failed,    // an error ended it; its message was shown
};

struct OperationOutcome {
    OperationStatus status = OperationStatus::Done;
    // The engine's code of the failure (13 when cancelled from a progress window); 0 when the
    // failure has no engine code (a folder or link that could not be removed).
    int32_t code = 0;
    // Items the user chose to leave out (unreadable files skipped).
    int skipped = 0;
    // The archive written or being written (encrypting).
    QString archivePath;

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
