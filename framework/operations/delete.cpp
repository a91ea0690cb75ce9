#include "operations/delete.h"

#include "dialogs/alert.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/secure_delete_dialog.h"
#include "files/item_path.h"
#include "files/path_text.h"
#include "operations/engine_guard.h"
#include "operations/op_support.h"
#include "preferences/preferences.h"
#include "vornex/callbacks.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

const QString kWholePlaceTitle = QStringLiteral("A home folder or a whole volume is named");

namespace {

bool sameNode(const QByteArray& a, const QByteArray& b) {
    struct stat x, y;
    return ::stat(a.constData(), &x) == 0 && ::stat(b.constData(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A folder on which a volume is mounted: its mount differs from the folder above it.
bool isMountPoint(const QByteArray& path) {
    MountIdentity self, above;
    mode_t mode = 0;
    bool root = false;
    if (!mountIdentityOf(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, self, &mode, &root) ||
        !S_ISDIR(mode))
        return false;
    if (root) return true;
    const QByteArray parent = path.left(qMax<qsizetype>(1, path.lastIndexOf('/')));
    return mountIdentityOf(AT_FDCWD, parent.constData(), 0, above) && !self.sameMountAs(above);
}

bool isHomeFolder(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           sameNode(path, QFile::encodeName(QDir::homePath()));
}

} // namespace

bool confirmWholePlaces(const PathList& items, bool& enterMounts) {
    QStringList lines;
    for (const QByteArray& item : items) {
        if (isHomeFolder(item))
            lines << QStringLiteral("\"%1\" is a home folder").arg(displayPath(item));
        else if (isMountPoint(item)) {
            lines << QStringLiteral(
                         "\"%1\" is where a volume is mounted: everything on that volume "
                         "will be destroyed")
                         .arg(displayPath(item));
            enterMounts = true;
        }
    }
    if (lines.isEmpty()) return true;
    return showAlert(kWholePlaceTitle, lines.join('\n'), QStringLiteral("Delete"),
                     QStringLiteral("Cancel")) == 1;
}

OperationOutcome deleteFiles(const PathList& paths, const DeleteOptions& options) {
    EngineGuard guard;
    if (!guard.held()) return EngineGuard::refuseBusy(), failedOutcome();

    for (const QByteArray& path : paths) {
        if (isRefusedItemName(path)) {
            showAlert(QStringLiteral("Error deleting files"),
                      QStringLiteral("\"%1\": \".\", \"..\" and \"/\" are never deleted.")
                          .arg(displayPath(path)));
            return failedOutcome();
        }
    }

    // 1, 2. The reminder; a reminder that cannot be shown deletes nothing.
    PathList items = paths;
    if (options.fromSessionBus || ops::prefs().getBool(QStringLiteral("sdRemindDelete"), true)) {
        std::unique_ptr<SecureDeleteDialog> reminder =
            SecureDeleteDialog::secureDeleteDialog(items);
        if (!reminder || reminder->run() != 0) return cancelledOutcome();
    }

    // 3. Nothing twice; what lies below the folders is looked at for the questions only, the
    // deletion walks from the items themselves.
    DeleteSubFiles(items);
    DestroyOptions walk;
    walk.observer = options.walkObserver;
    if (!confirmWholePlaces(items, walk.enterNamedMountPoints)) return cancelledOutcome();
    PathList below = items;
    AddSubFiles(below);
    if (!ops::confirmDestruction(below)) return cancelledOutcome();

    // 4, 5. Engine and progress.
    ops::EngineSession engine;
    std::unique_ptr<ProgressDialog> window = ProgressDialog::progressDialogWithTitle(
        QStringLiteral("Vornex Secure Delete Progress"), QStringLiteral("Secure Deleting"));
    window->initRun();
    SetProgressCallback(DeleteProgressCallback, window.get());
    SetContinueCallback(DeleteContinueCallback, window.get());

    // 6, 7.
    OperationOutcome outcome;
    ops::secureDeleteItems(items, outcome, walk);
    window->stopRun();
    return outcome;
}

int32_t DeleteProgressCallback(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t DeleteContinueCallback(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}
