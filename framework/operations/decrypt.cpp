#include "operations/decrypt.h"

#include "dialogs/alert.h"
#include "dialogs/decrypt_file_list_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "files/ftree.h"
#include "operations/op_support.h"
#include "preferences/preferences.h"
#include "vornex/archive.h"
#include "vornex/callbacks.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

const QString kRestoreAbsoluteTitle =
    QStringLiteral("This archive restores its files at absolute paths.");

namespace {

// The decrypt side's yes-to-all, separate from the encrypt side's; cleared at every call.
bool bYesToAll = false;
std::optional<bool> g_overwrite;
// The version callback turned down an archive the reader cannot decrypt (as opposed to the user
// declining to try).
bool g_versionRefused = false;

// Where the newer-version message sends the user.
const QString kProductSite = QStringLiteral("https://www.vornexsoft.com/");

struct DecryptCall {
    bool readerOpen = false;
    bool mapLive = false;
    dict map{};
    std::unique_ptr<ProgressDialog> window;

    void closeReader() {
        if (mapLive) dict_free(&map);
        mapLive = false;
        if (readerOpen) ArchiveKill();
        readerOpen = false;
    }
    void end() {
        closeReader();
        KillVornexSDK();
        if (window) window->stopRun();
        window.reset();
    }
};

OperationOutcome failed(DecryptCall& call, const QString& title, int32_t code) {
    call.closeReader();
    if (code != kVxErrCancelled) showAlert(title, QString::fromUtf8(GetErrorText(code)));
    call.end();
    return outcomeOfCode(code);
}

void openProgress(DecryptCall& call) {
    call.window = ProgressDialog::progressDialogWithTitle(QStringLiteral("Vornex Decrypt Progress"),
                                                          QStringLiteral("Decrypting"));
    call.window->initRun();
    SetProgressCallback(DecryptProgressCallback, call.window.get());
    SetContinueCallback(DecryptContinueCallback, call.window.get());
}

} // namespace

OperationOutcome decryptFile(const QString& path, const DecryptOptions& options) {
    // 1. Preparation.
    bYesToAll = false;
    g_overwrite = options.overwrite;
    g_versionRefused = false;
    InitVornexSDK();
    ops::setPasses();
    Preferences& p = ops::prefs();
    SetOverwriteCallback(DecryptOverwriteCallback, nullptr);
    SetVersionCallback(DecryptVersionCallback, nullptr);
    DecryptCall call;

    // 2. Destination.
    QString destination =
        options.destination.isEmpty() ? QFileInfo(path).path() : options.destination;
    if (!destination.endsWith('/')) destination += '/';
    const QByteArray destBytes = QFile::encodeName(destination);

    // 3. Open the archive; its header supplies algorithm, modes and flags.
    const QByteArray archiveBytes = QFile::encodeName(path);
    int32_t result = ArchiveReadInit(archiveBytes.constData(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     destBytes.constData(), uint32_t(destBytes.size()), 0, 1);
    call.readerOpen = true;
    if (result != 0) {
        call.closeReader();
        if (result != kVxErrCancelled && result != kVxErrNewerVersion)
            showAlert(QStringLiteral("Failed opening archive"),
                      QString::fromUtf8(GetErrorText(result)));
        call.end();
        if (result == kVxErrNewerVersion && !g_versionRefused) return cancelledOutcome();
        return outcomeOfCode(result);
    }

    // Names stored with full paths would be written outside the destination: only with the
    // user's agreement.
    if (!ArchiveRelativePaths()) {
        const bool agreed =
            options.restoreAbsolute ||
            showAlert(kRestoreAbsoluteTitle,
                      QStringLiteral("Its members were stored with their full paths and will be "
                                     "written there, not into \"%1\", replacing files of the "
                                     "same names.\nDo you want to restore them at those paths?")
                          .arg(destination),
                      QStringLiteral("Restore"), QStringLiteral("Cancel")) == 1;
        if (!agreed) {
            call.end();
            return cancelledOutcome();
        }
        ArchiveAllowAbsolutePaths(1);
    }

    // 4. Passphrase.
    ops::PassphraseBlock passphrase;
    std::unique_ptr<DecryptFileDialog> dialog =
        passphrase ? DecryptFileDialog::decryptFileDialogWithPswd(passphrase.data()) : nullptr;
    if (!dialog || dialog->run() != 0) {
        dialog.reset();
        passphrase.release();
        call.end();
        return cancelledOutcome();
    }
    const bool deleteAfter = options.deleteAfter.value_or(dialog->isDeleteFiles());
    const bool allItems = options.allItems.value_or(dialog->isAllFiles());
    dialog.reset();

    // 5. The delete box's state, kept when the user asked for that (a flag is for this run).
    if (!options.deleteAfter && p.getBool(QStringLiteral("dRemember"), false))
        p.setBool(deleteAfter, QStringLiteral("dDelete"));

    // 6. Check the passphrase.
    const uint32_t length = uint32_t(std::strlen(passphrase.data()));
    result = ArchiveKeyIsValid(passphrase.data(), length);
    if (result != 0) {
        passphrase.release();
        return failed(call, QStringLiteral("Bad password"), result);
    }

    // 7. Set the key; the block goes whatever the result.
    result = ArchiveSetPasskey(passphrase.data(), length);
    passphrase.release();
    if (result != 0) return failed(call, QStringLiteral("Failed setting password"), result);

    // 8. The index file restores names that hold backslashes.
    dict_init(&call.map, 1);
    call.mapLive = true;
    DecryptAuxCookie auxCookie{&call.map, destBytes.constData()};
    SetAuxFileCallback(DecryptAuxFnCallback, &auxCookie);
    result = ArchiveExtractAllAux();
    if (result != 0) return failed(call, QStringLiteral("Error extracting aux file"), result);

    // 9. Member names through the map.
    SetOutFilenameCallback(DecryptOutFnCallback, &call.map);
    ArchiveRefreshFilenames();

    // 10. Nothing in it.
    if (ArchiveNumFiles() < 1) {
        call.closeReader();
        KillVornexSDK();
        showAlert(QStringLiteral("Encrypted archive is empty, possibly the file has been "
                                 "corrupted."),
                  QStringLiteral("If you have downloaded this file, you should try downloading "
                                 "it again."));
        OperationOutcome o;
        o.status = OperationStatus::Failed;
        return o;
    }

    // 11. Extract.
    if (!allItems) {
        QStringList names;
        const int32_t count = ArchiveNumFiles();
        for (int32_t i = 0; i < count; ++i) {
            if (ArchiveOptions(i) & VX_ENTRY_AUX) continue;
            const char* name = ArchiveFilename(i);
            if (!name) continue;
            names << QString::fromUtf8(name);
            if (ArchiveGetFilenameIndexRes(name) >= 0) ++i;
        }
        std::unique_ptr<DecryptFileListDialog> list =
            DecryptFileListDialog::decryptFileListDialog(names);
        if (!list || list->run() != 0) {
            call.end();
            return cancelledOutcome();
        }
        list->removeNonSelectedFiles();
        openProgress(call);
        for (const QString& name : names) {
            result = ArchiveExtractFilename(name.toUtf8().constData());
            if (result != 0) return failed(call, QStringLiteral("Error extracting files"), result);
        }
    } else {
        openProgress(call);
        result = ArchiveExtractAll();
        if (result != 0) return failed(call, QStringLiteral("Error extracting files"), result);
    }

    // 12. Success; the archive goes when the user asked for that.
    call.closeReader();
    OperationOutcome outcome;
    if (deleteAfter) {
        SetProgressCallback(DeleteAfterDecryptProgressCallback, call.window.get());
        call.window->setTitle(QStringLiteral("Vornex Secure Delete Progress"));
        call.window->setPrompt(QStringLiteral("Secure Deleting"));
        result = WipeFile(archiveBytes.constData());
        if (result != 0) {
            if (result != kVxErrCancelled)
                showAlert(QStringLiteral("Error deleting file"),
                          QString::fromUtf8(GetErrorText(result)));
            outcome = outcomeOfCode(result);
        }
    }

    // 13. End.
    call.end();
    return outcome;
}

int32_t DecryptProgressCallback(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name, false);
}

int32_t DeleteAfterDecryptProgressCallback(int64_t done, int64_t total, const char* name,
                                           void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t DecryptContinueCallback(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}

int32_t DecryptOverwriteCallback(const char* path, char* newPath, void*) {
    const bool overwrite =
        g_overwrite.value_or(ops::prefs().getBool(QStringLiteral("dOverwrite"), false));
    if (overwrite || bYesToAll) return ops::copyPath(path, newPath) ? 1 : 0;
    const int answer = ops::askOverwrite(OverwriteDialog::overwriteDecryptDialog(), path, newPath);
    if (answer == 2) bYesToAll = true;
    return answer == 0 ? 0 : 1;
}

int32_t DecryptVersionCallback(int32_t kind, int32_t version, const char*, void*) {
    const QString title = QStringLiteral("Vornex Decrypt");
    if (kind == 1)
        return showAlert(title,
                         QStringLiteral("This file does not have the 'VNX' marker tags and was "
                                        "most likely not created with Vornex.\n\nWould you like "
                                        "to try to decrypt the file anyway?"),
                         QStringLiteral("OK"), QStringLiteral("Cancel")) == 1
                   ? 1
                   : 0;
    if (kind == 2 && version < 8) {
        showCriticalAlert(
            title, QStringLiteral("This file was created with a version of Vornex less than "
                                  "Vornex 2.0. Vornex 2.21 and upward do not support decryption "
                                  "of pre-2.0 archives. You should re-install an older version "
                                  "of Vornex and use that to decrypt these files."));
        g_versionRefused = true;
        return 0;
    }
    if (kind == 2)
        return showAlert(title,
                         QStringLiteral("This file was created with a newer version of Vornex. "
                                        "Some or all of the encrypted archive may not decrypt "
                                        "correctly. You should download the new version of "
                                        "Vornex from:\n\t") +
                             kProductSite +
                             QStringLiteral("\n\nWould you like to try to decrypt the file "
                                            "anyway?"),
                         QStringLiteral("OK"), QStringLiteral("Cancel")) == 1
                   ? 1
                   : 0;
    return 0;
}
