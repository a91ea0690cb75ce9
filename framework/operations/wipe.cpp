#include "operations/wipe.h"

#include "dialogs/progress_dialog.h"
#include "operations/engine_guard.h"
#include "operations/op_support.h"
#include "vornex/callbacks.h"
#include "vornex/sdk.h"
#include "wipe/wipe_limits.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

int32_t progressThunk(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t continueThunk(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}

// The engine with the passes of the preferences and a progress window turned by its callbacks,
// for the length of one wipe.
class WipeSession {
  public:
    explicit WipeSession(const QString& title)
        : m_window(ProgressDialog::progressDialogWithTitle(title, QStringLiteral("Wiping"))) {
        m_window->initRun();
        SetProgressCallback(progressThunk, m_window.get());
        SetContinueCallback(continueThunk, m_window.get());
    }
    ~WipeSession() { m_window->stopRun(); }
    WipeSession(const WipeSession&) = delete;
    WipeSession& operator=(const WipeSession&) = delete;

    ProgressDialog& window() { return *m_window; }

  private:
    ops::EngineSession m_engine; // up before the window, down after it
    std::unique_ptr<ProgressDialog> m_window;
};

// Another operation holds the engine: this one is refused, not nested.
template <class Report> bool refusedBusy(const EngineGuard& guard, Report& report) {
    if (guard.held()) return false;
    EngineGuard::refuseBusy();
    report.outcome = failedOutcome();
    return true;
}

void trim(VolumeWipeReport& volume) {
    if (!discardSupported(volume.mountPoint)) return;
    const int fd = open(volume.mountPoint.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        volume.trim = TrimResult::Failed;
        return;
    }
    fstrim_range range{0, UINT64_MAX, 0};
    if (ioctl(fd, FITRIM, &range) == 0) {
        volume.trim = TrimResult::Ran;
        volume.trimmedBytes = range.len;
    } else if (errno == EPERM || errno == EACCES) {
        volume.trim = TrimResult::NotPermitted;
    } else if (errno == EOPNOTSUPP || errno == ENOTTY) {
        volume.trim = TrimResult::NotSupported;
    } else {
        volume.trim = TrimResult::Failed;
    }
    close(fd);
}

void noteFailure(SlackWipeReport& report, const QByteArray& path, int32_t code) {
    if (report.failed.isEmpty()) report.outcome = outcomeOfCode(code);
    report.failed << SlackFailure{path, code};
}

// Regular files below path, in name order, links never followed; the rest is counted.
void collectFiles(const QByteArray& path, SlackWipeReport& report, QList<QByteArray>& files,
                  QSet<QByteArray>& seen) {
    struct stat st;
    if (lstat(path.constData(), &st) != 0) {
        noteFailure(report, path, 6);
    } else if (S_ISREG(st.st_mode)) {
        if (!seen.contains(path)) files << path;
        seen.insert(path);
    } else if (S_ISLNK(st.st_mode)) {
        ++report.links;
    } else if (!S_ISDIR(st.st_mode)) {
        ++report.specialFiles;
    } else if (DIR* dir = opendir(path.constData())) {
        QList<QByteArray> names;
        while (const dirent* entry = readdir(dir))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        const QByteArray prefix = path.endsWith('/') ? path : path + '/';
        for (const QByteArray& name : names)
            collectFiles(prefix + name, report, files, seen);
    } else {
        noteFailure(report, path, 1);
    }
}

} // namespace

uint64_t FreeSpaceWipeReport::outOfReach() const {
    uint64_t sum = 0;
    for (const VolumeWipeReport& v : volumes)
        sum += v.outOfReach();
    return sum;
}

FreeSpaceWipeReport wipeFreeSpace(const QList<QByteArray>& paths, const char* recoveryName) {
    FreeSpaceWipeReport report;
    EngineGuard guard;
    if (refusedBusy(guard, report)) return report;
    installWipeRecordHandlers();
    report.leftover = FindOldFile(recoveryName);
    if (!confirmWipeLimits(paths)) {
        report.outcome = cancelledOutcome();
        return report;
    }
    for (const QByteArray& path : paths) {
        VolumeWipeReport volume;
        volume.path = path;
        int16_t ref = 0;
        char root[VX_MAX_PATH];
        if (GetVolumeRefNum(path.constData(), &ref) != 0 ||
            GetVolumeInfo(ref, nullptr, nullptr, root) != kVxOK) {
            volume.code = kVxErrVolume;
        } else {
            volume.mountPoint = root;
            WipeSession session(QStringLiteral("Wiping free space on volume \"%1\"")
                                    .arg(QFile::decodeName(volume.mountPoint)));
            volume.code = WipeFreeSpaceVolEx(ref, recoveryName, &volume.space);
        }
        if (volume.code == kVxOK) trim(volume);
        report.volumes << volume;
        if (volume.code != kVxOK) {
            report.outcome = outcomeOfCode(volume.code);
            break;
        }
    }
    return report;
}

SlackWipeReport wipeSlack(const QList<QByteArray>& paths) {
    SlackWipeReport report;
    EngineGuard guard;
    if (refusedBusy(guard, report)) return report;
    QList<QByteArray> files;
    QSet<QByteArray> seen;
    for (const QByteArray& path : paths)
        collectFiles(path, report, files, seen);
    // The files themselves: a folder may hold the mount point of another volume.
    if (!confirmWipeLimits(files)) {
        report.outcome = cancelledOutcome();
        return report;
    }

    WipeSession session(QStringLiteral("Wiping file slack"));
    for (qsizetype i = 0; i < files.size(); ++i) {
        session.window().progressCallback(i, files.size(), files[i].constData());
        const int32_t code = WipeFileSlack(files[i].constData());
        if (code == kVxErrCancelled) {
            report.outcome = outcomeOfCode(code);
            break;
        }
        if (code != kVxOK)
            noteFailure(report, files[i], code);
        else
            ++report.files;
    }
    report.outcome.skipped = report.links + report.specialFiles;
    return report;
}

MemoryWipeReport wipeMemory() {
    MemoryWipeReport report;
    EngineGuard guard;
    if (refusedBusy(guard, report)) return report;
    WipeSession session(QStringLiteral("Wiping free memory and swap"));
    const int32_t code = WipeAllMemoryEx(&report.overwrittenBytes);
    if (code != kVxOK) report.outcome = outcomeOfCode(code);
    return report;
}
