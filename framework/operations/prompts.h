// The dialogs an operation asks its questions with. The windowed programs and the command line
// take the framework's dialogs (the default); the agent, which runs while nobody may be at the
// screen, gives its automatic dialogs with their time-outs. Alerts go through the installed
// views in both cases (dialogs/alert.h).
#pragma once

#include "framework_export.h"

#include <QString>

#include <cstdint>
#include <memory>

class ProgressDialog;

class VXF_API OperationPrompts {
  public:
    virtual ~OperationPrompts() = default;

    // The passphrase of a new archive, typed twice, into buffer (the caller's 256-byte secure
    // block); deleteAfter receives the state of the box that deletes the items afterwards.
    // False when cancelled (or timed out).
    virtual bool encryptionPassphrase(char* buffer, bool* deleteAfter);
    // The passphrase of an archive into buffer; the states of the delete and extract-all boxes.
    virtual bool decryptionPassphrase(char* buffer, bool* deleteAfter, bool* allItems);
    // path exists: 0 give up, 1 write to newPath (VX_CALLBACK_BUFFER bytes, the user may have
    // chosen another), 2 the same and do not ask again during this operation.
    virtual int overwrite(const char* path, char* newPath, bool decrypting);
    // The operation's progress window.
    virtual std::unique_ptr<ProgressDialog> progressWindow(const QString& title,
                                                           const QString& prompt);

    // The framework's dialogs.
    static OperationPrompts& interactive();
};
