#include "operations/prompts.h"

#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "operations/op_support.h"

bool OperationPrompts::encryptionPassphrase(char* buffer, bool* deleteAfter) {
    std::unique_ptr<EncryptFileDialog> dialog =
        EncryptFileDialog::encryptFileDialogWithPswd(buffer);
    if (!dialog || dialog->run() != 0) return false;
    *deleteAfter = dialog->isDeleteFiles();
    return true;
}

bool OperationPrompts::decryptionPassphrase(char* buffer, bool* deleteAfter, bool* allItems) {
    std::unique_ptr<DecryptFileDialog> dialog =
        DecryptFileDialog::decryptFileDialogWithPswd(buffer);
    if (!dialog || dialog->run() != 0) return false;
    *deleteAfter = dialog->isDeleteFiles();
    *allItems = dialog->isAllFiles();
    return true;
}

int OperationPrompts::overwrite(const char* path, char* newPath, bool decrypting) {
    return ops::askOverwrite(decrypting ? OverwriteDialog::overwriteDecryptDialog()
                                        : OverwriteDialog::overwriteEncryptDialog(),
                             path, newPath);
}

std::unique_ptr<ProgressDialog> OperationPrompts::progressWindow(const QString& title,
                                                                 const QString& prompt) {
    return ProgressDialog::progressDialogWithTitle(title, prompt);
}

OperationPrompts& OperationPrompts::interactive() {
    static OperationPrompts prompts;
    return prompts;
}
