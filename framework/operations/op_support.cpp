#include "operations/op_support.h"

#include "dialogs/alert.h"
#include "dialogs/overwrite_dialog.h"
#include "files/path_text.h"
#include "preferences/preferences.h"
#include "vornex/callbacks.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_limits.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ops {

Preferences& prefs() {
    return *Preferences::preferencesWithDomainName(kVornexDomain);
}

void setPasses() {
    Preferences& p = prefs();
    SetMemPasses(p.getInt(QStringLiteral("sdOverwriteMem"), 10));
    SetDiskPasses(p.getInt(QStringLiteral("sdOverwriteHD"), 4));
}

EngineSession::EngineSession() {
    InitVornexSDK();
    setPasses();
}

EngineSession::~EngineSession() {
    ClearCallbacks();
    KillVornexSDK();
}

bool copyPath(const char* path, char* buffer) {
    const std::size_t n = std::strlen(path);
    if (n >= VX_CALLBACK_BUFFER) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, path, n + 1);
    return true;
}

int askOverwrite(std::unique_ptr<OverwriteDialog> dialog, const char* path, char* newPath) {
    if (!dialog) return 0;
    dialog->setFilename(path);
    const int answer = dialog->run();
    // A path too long for the engine's buffer is never shortened into another one.
    if (!dialog->getFilename(newPath)) return 0;
    return answer;
}

void beginEngineStep() {
    ClearFailureDetail();
}

QString engineFailureText(int32_t code) {
    QString text = QString::fromUtf8(GetErrorText(code));
    if (const char* detail = GetFailureDetail()) text += '\n' + displayPath(QByteArray(detail));
    return text;
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameObject(const QByteArray& a, const QByteArray& b) {
    struct stat x, y;
    return ::stat(a.constData(), &x) == 0 && ::stat(b.constData(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

PathList filesWithOtherNames(const PathList& items) {
    PathList found;
    for (const QByteArray& item : items) {
        struct stat st;
        if (::lstat(item.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
            found << item;
    }
    return found;
}

const QString kOtherNamesTitle = QStringLiteral("Some files have other names");

bool confirmOtherNames(const PathList& files) {
    if (files.isEmpty()) return true;
    constexpr int kShown = 10;
    QStringList lines;
    for (qsizetype i = 0; i < files.size() && i < kShown; ++i)
        lines << displayPath(files[i]);
    if (files.size() > kShown)
        lines << QStringLiteral("... and %1 more").arg(files.size() - kShown);
    const QString text =
        QStringLiteral("%1 of the files to be destroyed also exist under other names (hard "
                       "links). Their data will be gone under every name:\n%2")
            .arg(files.size())
            .arg(lines.join('\n'));
    return showAlert(kOtherNamesTitle, text, QStringLiteral("Delete"), QStringLiteral("Cancel")) ==
           1;
}

bool confirmDestruction(const PathList& items) {
    return confirmOtherNames(filesWithOtherNames(items)) && confirmWipeLimits(items);
}

void secureDeleteItems(const PathList& items, OperationOutcome& outcome,
                       const DestroyOptions& options) {
    const DestroyReport report = destroyItems(items, options);
    outcome.otherLinks << report.otherLinks;
    outcome.leftOut << report.leftOut;
    outcome.skipped += int(report.leftOut.size());
    if (report.cancelled) {
        outcome.status = OperationStatus::Cancelled;
        outcome.code = kVxErrCancelled;
    } else if (report.failed) {
        showAlert(QStringLiteral("Error deleting files"),
                  displayPath(report.failedPath) + '\n' + report.reason);
        outcome.status = OperationStatus::Failed;
        outcome.code = report.code;
    }
}

} // namespace ops
