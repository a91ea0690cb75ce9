#include "operations/encrypt.h"

#include "checks/extension_array.h"
#include "dialogs/alert.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "files/file_utils.h"
#include "files/ftree.h"
#include "operations/op_support.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "vornex/archive.h"
#include "vornex/callbacks.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

// The encrypt side's yes-to-all, cleared at the start of every call.
bool bYesToAll = false;
// This call's replacement for "eOverwrite", and the archive path the overwrite question may
// have changed (the abort path offers to delete that file).
std::optional<bool> g_overwrite;
QString g_archivePath;

const QString kIndexFormat = QStringLiteral("_INDEX#%016llX.txt");

// The state an exit path has to undo.
struct EncryptCall {
    FTreeNode* root = nullptr;
    char indexPath[kItemPathBuffer] = {};
    bool hasIndexPath = false;
    bool indexWritten = false;
    bool engineUp = false;
    std::unique_ptr<ProgressDialog> window;

    void dropIndexAndTree() {
        if (indexWritten) File_remove(indexPath);
        indexWritten = false;
        if (root) DisposeFTree(root);
        root = nullptr;
    }
    // The end of every path: engine down, progress session over.
    void end() {
        dropIndexAndTree();
        if (engineUp) KillVornexSDK();
        engineUp = false;
        if (window) window->stopRun();
        window.reset();
    }
};

// What exists and whether it is a folder, links followed. Unnamed: not even the name is there
// (it vanished, or its bytes are not a name this list can carry), as opposed to a link whose
// target is missing.
enum class Kind { Missing, Unnamed, File, Folder };
Kind kindOf(const QString& path) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return ::lstat(name.constData(), &st) != 0 ? Kind::Unnamed : Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
}

// Waits for the preference editor to report a change, turning the run loop a second at a time.
void waitForDefaultsChanged(PrefPane& pane) {
    while (!pane.isDefaultsChanged())
        ops::runLoopOneSecond();
}

// Step 4: an algorithm must be chosen before anything is written. -1 when the user gave up.
int chooseAlgorithm() {
    Preferences& p = ops::prefs();
    int algorithm = p.getInt(QStringLiteral("eAlgorithm"), -1);
    if (algorithm != -1) return algorithm;
    showAlert(QStringLiteral("You have not selected an encryption algorithm yet."),
              QStringLiteral("Before you encrypt any files, you must specify which encryption "
                             "algorithm you would like to use. \nThe encryption options dialog "
                             "box will now be displayed."));
    PrefPane& pane = *PrefPane::prefPane();
    for (;;) {
        pane.resetDefaultsChanged();
        pane.openPreferencesWithTab(QStringLiteral("Encrypt"));
        waitForDefaultsChanged(pane);
        algorithm = p.getInt(QStringLiteral("eAlgorithm"), -1);
        if (algorithm != -1) return algorithm;
        const int answer =
            showAlert(QStringLiteral("You must specify an algorithm before encrypting."),
                      QStringLiteral("If you do not wish to specify an encryption algorithm at "
                                     "this time, press Cancel and the encryption process will be "
                                     "aborted."),
                      QStringLiteral("OK"), QStringLiteral("Cancel"));
        if (answer != 1) return -1;
    }
}

// The archive's name: "<common folder>.vxa" when the first item is the common folder, else the
// first item not named with a leading "/" or "." followed by ".vxa", in the common folder.
QString archivePathFor(const QStringList& items, const QString& common) {
    if (items.isEmpty()) return QString();
    if (common == items.first()) return common + QStringLiteral(".vxa");
    for (const QString& item : items) {
        const QString name = QFileInfo(item).fileName();
        if (name.isEmpty() || name.startsWith('/') || name.startsWith('.')) continue;
        return common + name + QStringLiteral(".vxa");
    }
    return QString();
}

// The abort path of the file pass.
OperationOutcome abortEncryption(EncryptCall& call, int32_t result) {
    call.dropIndexAndTree();
    ArchiveKill();
    if (result != kVxErrCancelled && result != kVxErrOpen)
        showCriticalAlert(QStringLiteral("Error adding file to archive"),
                          QString::fromUtf8(GetErrorText(result)));
    const int answer = showAlert(
        QStringLiteral("Encryption has been aborted"),
        QStringLiteral("Encrypted archive \"%1\" can be corrupted.\nDo you want to delete it?")
            .arg(g_archivePath),
        QStringLiteral("Yes"), QStringLiteral("No"));
    if (answer == 1) File_remove(QFile::encodeName(g_archivePath).constData());
    call.end();
    OperationOutcome o = outcomeOfCode(result);
    o.archivePath = g_archivePath;
    return o;
}

// Step 15: the selected items go, contents before their folder. The outcome of the deletion.
OperationOutcome deleteItemsAfterEncryption(const QStringList& items, ProgressDialog& window) {
    SetProgressCallback(DeleteAfterEncryptProgressCallback, &window);
    window.setTitle(QStringLiteral("Vornex Secure Delete Progress"));
    window.setPrompt(QStringLiteral("Secure Deleting"));
    return ops::secureDeleteItems(items);
}

} // namespace

OperationOutcome encryptFiles(const QStringList& paths, const EncryptOptions& options) {
    // 1. Selection.
    QStringList items = paths;
    bYesToAll = false;
    g_overwrite = options.overwrite;
    DeleteSubFiles(items);
    if (items.isEmpty()) return cancelledOutcome();
    const QString common = GetCommonPath(items);
    AddSubFiles(items);

    // 2. Tree and index.
    EncryptCall call;
    call.root = CreateFileTree(items);
    const QByteArray commonBytes = QFile::encodeName(common);
    FTreeNode* commonNode = Path2Node(call.root, commonBytes.constData());
    call.hasIndexPath =
        GenerateIndexFile(commonBytes.constData(), kIndexFormat.toLatin1().constData(),
                          call.indexPath) != nullptr;
    if (call.hasIndexPath) AddPath2FTree(call.root, call.indexPath);
    if (FindAndRenameBackSlash(call.root, commonNode) > 0 && call.hasIndexPath &&
        WriteFTreeToFile(call.root, commonNode, call.indexPath) == 0)
        call.indexWritten = true;

    // 3. Archive name.
    g_archivePath =
        options.archivePath.isEmpty() ? archivePathFor(items, common) : options.archivePath;

    // 4. Algorithm.
    const int algorithm = options.algorithm ? *options.algorithm : chooseAlgorithm();
    if (algorithm == -1) {
        call.end();
        return cancelledOutcome();
    }

    // 5. Engine.
    InitVornexSDK();
    call.engineUp = true;
    Preferences& p = ops::prefs();
    ops::setPasses();

    // 6. Passphrase.
    ops::PassphraseBlock passphrase;
    std::unique_ptr<EncryptFileDialog> dialog =
        passphrase ? EncryptFileDialog::encryptFileDialogWithPswd(passphrase.data()) : nullptr;
    if (!dialog || dialog->run() != 0) {
        dialog.reset();
        passphrase.release();
        call.end();
        return cancelledOutcome();
    }
    const bool deleteAfter = options.deleteAfter.value_or(dialog->isDeleteFiles());
    dialog.reset();

    // 7. The box's state, kept when the user asked for that (a flag is for this run only).
    if (!options.deleteAfter && p.getBool(QStringLiteral("eRemember"), false))
        p.setBool(deleteAfter, QStringLiteral("eDelete"));

    // 8. Options and progress.
    const bool cbc = options.cbc.value_or(p.getBool(QStringLiteral("eCBCMode"), true));
    const int compress =
        options.compress ? (*options.compress ? 1 : 0) : p.getInt(QStringLiteral("eCompress"), 1);
    const bool storeFolder = p.getBool(QStringLiteral("eStoreFolder"), true);
    call.window = ProgressDialog::progressDialogWithTitle(QStringLiteral("Vornex Encrypt Progress"),
                                                          QStringLiteral("Encrypting"));
    call.window->initRun();
    SetProgressCallback(EncryptProgressCallback, call.window.get());
    SetContinueCallback(EncryptContinueCallback, call.window.get());
    SetOverwriteCallback(EncryptOverwriteCallback, nullptr);
    SetCompressFilenameCallback(EncryptCompressFilenameCallback, nullptr);

    // 9. Open the archive; the writer keeps its own copy of the passphrase.
    const QByteArray archiveBytes = QFile::encodeName(g_archivePath);
    int32_t result = ArchiveWriteInit(archiveBytes.constData(), passphrase.data(),
                                      uint32_t(std::strlen(passphrase.data())), algorithm,
                                      cbc ? 1 : 0, 1, 1, 1, 1, 1, 1, commonBytes.constData(),
                                      uint32_t(commonBytes.size()), 10000, compress, 1);
    passphrase.release();
    if (result != 0) {
        call.dropIndexAndTree();
        ArchiveKill();
        if (result != kVxErrCancelled)
            showAlert(QStringLiteral("Failed creating archive."),
                      QString::fromUtf8(GetErrorText(result)));
        call.end();
        OperationOutcome o = outcomeOfCode(result);
        o.archivePath = g_archivePath;
        return o;
    }

    // 10. In-archive names from the tree.
    SetInFilenameCallback(EncryptInFnCallback, commonNode);

    // 11. Index pass.
    if (ArchiveRandomAccess()) {
        result = 0;
        for (const QString& item : items) {
            if (kindOf(item) != Kind::File) continue;
            const int32_t r = ArchiveAddIndexFilename(QFile::encodeName(item).constData());
            if (r > 1) {
                result = r;
                break;
            }
        }
        if (result == 0 && call.hasIndexPath) ArchiveAddIndexAux(call.indexPath);
        if (result == 0 && storeFolder) {
            for (qsizetype i = items.size() - 1; i >= 0 && result == 0; --i)
                if (kindOf(items[i]) == Kind::Folder)
                    result = ArchiveAddIndexFilename(QFile::encodeName(items[i]).constData());
        }
        if (result != 0) {
            call.dropIndexAndTree();
            ArchiveKill();
            if (result != kVxErrCancelled)
                showAlert(QStringLiteral("Error adding index to archive"),
                          QString::fromUtf8(GetErrorText(result)));
            call.end();
            OperationOutcome o = outcomeOfCode(result);
            o.archivePath = g_archivePath;
            return o;
        }
    }

    // 12. Files.
    bool skipAll = false;
    int skipped = 0;
    for (const QString& item : items) {
        const Kind kind = kindOf(item);
        if (kind != Kind::File && kind != Kind::Unnamed) continue;
        // A listed file that cannot be found is not left out in silence: it is a file that
        // cannot be read, so the user is told and nothing is deleted afterwards.
        result = kind == Kind::Unnamed ? kVxErrOpen
                                       : ArchiveAddFile(QFile::encodeName(item).constData());
        if (result == kVxErrOpen) {
            ++skipped;
            if (skipAll) continue;
            const int answer = showAlert(
                QStringLiteral("You have no sufficient priveleges"),
                QStringLiteral("File \"%1\" cannot be readen.\nYou can skip this file and "
                               "continue encryption process.")
                    .arg(item),
                QStringLiteral("Skip"), QStringLiteral("Abort"), QStringLiteral("Skip All"));
            if (answer == 1) continue;
            if (answer == -1) {
                skipAll = true;
                continue;
            }
            return abortEncryption(call, kVxErrOpen);
        }
        if (result != 0) return abortEncryption(call, result);
    }

    // 13. Folders, last to first.
    if (storeFolder) {
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            if (kindOf(items[i]) != Kind::Folder) continue;
            result = ArchiveAddFile(QFile::encodeName(items[i]).constData());
            if (result != 0) {
                call.dropIndexAndTree();
                ArchiveKill();
                if (result != kVxErrCancelled)
                    showAlert(QStringLiteral("Error adding folder to archive"),
                              QString::fromUtf8(GetErrorText(result)));
                call.end();
                OperationOutcome o = outcomeOfCode(result);
                o.archivePath = g_archivePath;
                return o;
            }
        }
    }

    // 14. Finish the archive.
    if (call.hasIndexPath) ArchiveAddAux(call.indexPath);
    ArchiveKill();
    call.dropIndexAndTree();

    // 15. Delete the selected items, unless one was left out.
    OperationOutcome outcome;
    if (deleteAfter && skipped == 0) outcome = deleteItemsAfterEncryption(items, *call.window);
    outcome.skipped = skipped;
    outcome.archivePath = g_archivePath;

    // 16. End.
    call.end();
    return outcome;
}

int32_t EncryptProgressCallback(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t DeleteAfterEncryptProgressCallback(int64_t done, int64_t total, const char* name,
                                           void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t EncryptContinueCallback(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}

int32_t EncryptOverwriteCallback(const char* path, char* newPath, void*) {
    const bool overwrite =
        g_overwrite.value_or(ops::prefs().getBool(QStringLiteral("eOverwrite"), false));
    if (overwrite || bYesToAll) return ops::copyPath(path, newPath) ? 1 : 0;
    const int answer = ops::askOverwrite(OverwriteDialog::overwriteEncryptDialog(), path, newPath);
    if (answer == 2) bYesToAll = true;
    if (answer != 0) g_archivePath = QFile::decodeName(newPath);
    return answer == 0 ? 0 : 1;
}

int32_t EncryptCompressFilenameCallback(const char* path, void*) {
    const QString name = QFileInfo(QFile::decodeName(path)).fileName();
    const int dot = int(name.lastIndexOf('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    if (extension.isEmpty()) return 1;
    const QVariantMap domain = ops::prefs().persistentDomain();
    if (!domain.contains(QStringLiteral("eExtensions"))) return 1;
    ExtensionArray list;
    list.setWithDictionaries(ops::prefs().getArray(QStringLiteral("eExtensions"), {}));
    const Extension* found = list.findByName(extension);
    return found && found->enable ? 0 : 1;
}
