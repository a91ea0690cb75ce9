// Automatic encryption of the auto-crypt list ("acFiles") at log-out into one archive in the home
// folder, "arc_%Y%m%d_%H%M%S.vxa", stored under full paths, the listed items then securely
// deleted; and its decryption at the next log-in, which puts every item back where it was and
// deletes the archive. The archive waiting in between is recorded under "AutoArchive" in the
// agent's own domain. Both use the framework's operations with the agent's automatic dialogs.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "operations/prompts.h"

#include <QByteArray>
#include <QString>

class AutoDecryptDialog;
class AutoEncryptDialog;
class AutoOverwriteDialog;
class SentryProgress;
struct TaskContext;

// The agent's own domain, and its record of the archive waiting to be decrypted.
VXF_API extern const QString kSentryDomain;   // "com.vornexsoft.sentry"
VXF_API extern const QString kAutoArchiveKey; // "AutoArchive"
VXF_API QByteArray pendingAutoArchive();

// The agent's dialogs, made once at start-up on the main thread; each may be null (no
// windows). The operations call them from the worker; they run on the main thread.
struct VXF_API AutoCryptDialogs {
    AutoEncryptDialog* encrypt = nullptr;
    AutoDecryptDialog* decrypt = nullptr;
    AutoOverwriteDialog* overwriteEncrypt = nullptr;
    AutoOverwriteDialog* overwriteDecrypt = nullptr;
};

// The dialogs the framework's operations ask with inside the agent: the automatic ones, run on
// the main thread, the progress window lowered while a question is up.
class VXF_API SentryPrompts : public OperationPrompts {
  public:
    SentryPrompts(const AutoCryptDialogs& dialogs, SentryProgress& progress)
        : m_dialogs(dialogs), m_progress(progress) {}
    bool encryptionPassphrase(char* buffer, bool* deleteAfter) override;
    bool decryptionPassphrase(char* buffer, bool* deleteAfter, bool* allItems) override;
    int overwrite(const char* path, char* newPath, bool decrypting) override;

  private:
    AutoCryptDialogs m_dialogs;
    SentryProgress& m_progress;
};

// The listed items that exist now.
PathList autoCryptItemsPresent();
// Without a display no passphrase can be asked: the listed items stay as they are, the log says
// so now, and the agent's domain keeps the date so that the next log-in says so too.
void noteAutoEncryptNotDone(int itemCount);
// The message for the log-in after such a log-out, once; empty when there was none.
QString takeAutoEncryptNotDone();

// 0 when done or nothing was listed; 13 when cancelled before the archive was complete.
VXF_API int32_t autoEncrypt(TaskContext& context, const AutoCryptDialogs& dialogs);
// 0 when nothing waits, or it came back and the archive went.
VXF_API int32_t autoDecrypt(TaskContext& context, const AutoCryptDialogs& dialogs);
// Closes the progress window and tells the user that decryption is tried again at the next
// log-in.
VXF_API void autoDecryptAbortMessage(TaskContext& context);
