#include "operations/delete.h"

#include "dialogs/progress_dialog.h"
#include "dialogs/secure_delete_dialog.h"
#include "operations/engine_guard.h"
#include "operations/op_support.h"
#include "preferences/preferences.h"
#include "vornex/callbacks.h"

OperationOutcome deleteFiles(const PathList& paths, bool fromSessionBus) {
    EngineGuard guard;
    if (!guard.held()) return EngineGuard::refuseBusy(), failedOutcome();

    // 1, 2. The reminder; a reminder that cannot be shown deletes nothing.
    PathList items = paths;
    if (fromSessionBus || ops::prefs().getBool(QStringLiteral("sdRemindDelete"), true)) {
        std::unique_ptr<SecureDeleteDialog> reminder =
            SecureDeleteDialog::secureDeleteDialog(items);
        if (!reminder || reminder->run() != 0) return cancelledOutcome();
    }

    // 3. Contents of folders come into the list, nothing twice.
    DeleteSubFiles(items);
    AddSubFiles(items);
    if (!ops::confirmDestruction(items)) return cancelledOutcome();

    // 4, 5. Engine and progress.
    ops::EngineSession engine;
    std::unique_ptr<ProgressDialog> window = ProgressDialog::progressDialogWithTitle(
        QStringLiteral("Vornex Secure Delete Progress"), QStringLiteral("Secure Deleting"));
    window->initRun();
    SetProgressCallback(DeleteProgressCallback, window.get());
    SetContinueCallback(DeleteContinueCallback, window.get());

    // 6, 7.
    OperationOutcome outcome;
    ops::secureDeleteItems(items, outcome);
    window->stopRun();
    return outcome;
}

int32_t DeleteProgressCallback(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t DeleteContinueCallback(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}
