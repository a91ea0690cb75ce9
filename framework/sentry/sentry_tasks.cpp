#include "sentry/sentry_tasks.h"

#include "files/file_utils.h"
#include "files/walker.h"
#include "operations/engine_guard.h"
#include "operations/op_support.h"
#include "operations/wipe.h"
#include "sentry/closing_action.h"
#include "sentry/history.h"
#include "sentry/schedule.h"
#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "vornex/callbacks.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sentry {

const char kRunHeader[] = "\n\nVornex Sentry X Version " VORNEX_VERSION
                          " was run and the following actions were performed:";

namespace {

constexpr const char kRecoveryName[] = "VornexSentry";

QByteArray bytes(const QString& text) {
    return QFile::encodeName(text);
}

const char* errorText(int32_t code) {
    return GetErrorText(code);
}

// The engine for one of the agent's own steps, its continue slot reading the progress window.
class AgentEngine {
  public:
    explicit AgentEngine(SentryProgress& progress) {
        if (!m_guard.held()) return;
        m_session.emplace();
        SetContinueCallback(ContinueCallback, &progress);
    }
    bool held() const { return m_guard.held(); }

  private:
    EngineGuard m_guard;
    std::optional<ops::EngineSession> m_session;
};

void logOutcome(int32_t code, const char* success) {
    if (code != 0)
        WriteToLog("(Unsuccessful: %s)", errorText(code));
    else
        WriteToLog("%s", success);
}

// The free-space wipe of the framework, on the volume at mountPoint.
int32_t wipeFreeSpaceOf(const QByteArray& mountPoint) {
    const FreeSpaceWipeReport report = ::wipeFreeSpace({mountPoint}, kRecoveryName);
    if (!report.volumes.isEmpty() && report.volumes.last().code != 0)
        return report.volumes.last().code;
    return codeOf(report.outcome);
}

// The walk of a thorough wipe: the volume's folders (never another volume below it, never
// through a link), and in them the regular files this user may write whose names do not begin
// with "."; in a trash folder only the user's own part.
class SlackWalk {
  public:
    SlackWalk(TaskContext& context, bool wipe) : m_context(context), m_wipe(wipe) {}

    // False when a file's slack could not be wiped.
    bool walk(const QByteArray& folder, dev_t device) {
        SentryProgress& progress = m_context.progress;
        if (!progress.isRunning()) return true;
        char own[VX_MAX_PATH];
        if (FindUserTrasheDir(folder.constData(), own)) return walk(QByteArray(own), device);
        DIR* dir = opendir(folder.constData());
        if (dir == nullptr) return false;
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        bool ok = true;
        while (const dirent* entry = readdir(dir)) {
            if (!progress.isRunning()) break;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const QByteArray path = prefix + entry->d_name;
            struct stat st;
            if (lstat(path.constData(), &st) != 0 || st.st_dev != device) continue;
            if (S_ISDIR(st.st_mode)) {
                ok = walk(path, device) && ok;
                if (!progress.isRunning()) break;
            } else if (S_ISREG(st.st_mode) && entry->d_name[0] != '.' &&
                       access(path.constData(), W_OK) == 0) {
                if (!m_wipe) {
                    ++m_context.gFilesSoFar;
                    continue;
                }
                if (!wipeOne(path, ok)) {
                    closedir(dir);
                    return true;
                }
            }
        }
        closedir(dir);
        return ok;
    }

  private:
    // False when the wipe was cancelled.
    bool wipeOne(const QByteArray& path, bool& ok) {
        SentryProgress& progress = m_context.progress;
        const double share =
            m_context.gNumFiles == 0 ? 0.0 : 30.0 * m_context.gFilesSoFar / m_context.gNumFiles;
        progress.setText(QStringLiteral("Wiping slack of %1").arg(QFile::decodeName(path)),
                         70.0 + share);
        const int32_t code = WipeFileSlack(path.constData());
        if (code == 13) return false;
        if (code != 0) {
            WriteToLog("Error occurred during wiping slack for file \"%s\": %s", path.constData(),
                       errorText(code));
            ok = false;
        }
        ++m_context.gFilesSoFar;
        return true;
    }

    TaskContext& m_context;
    bool m_wipe;
};

dev_t deviceOf(const QByteArray& path) {
    struct stat st;
    return stat(path.constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

} // namespace

int32_t codeOf(const OperationOutcome& outcome) {
    switch (outcome.status) {
    case OperationStatus::Done:
        return 0;
    case OperationStatus::Cancelled:
        return 13;
    case OperationStatus::Failed:
        break;
    }
    return outcome.code != 0 ? outcome.code : 1;
}

std::optional<QByteArray> findVolume(const QString& name) {
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || volume.isReadOnly() || volume.bytesTotal() <= 0) continue;
        if (volume.rootPath() == name) return QFile::encodeName(volume.rootPath());
    }
    return std::nullopt;
}

int32_t wipeDiskStandard(const QString& name, TaskContext& context) {
    WriteToLog("Standard wipe \"%s\"", bytes(name).constData());
    context.progress.setText(QStringLiteral("Wiping free space on volume \"%1\"").arg(name), 0);
    const std::optional<QByteArray> volume = findVolume(name);
    if (!volume) {
        WriteToLog("(Unsuccessful: Volume not found)");
        context.stepFailures << QStringLiteral("volume \"%1\" not found").arg(name);
        return 0;
    }
    const int32_t code = wipeFreeSpaceOf(*volume);
    logOutcome(code, "(Successful)");
    if (code != 0 && code != 13)
        context.stepFailures << QStringLiteral("free space of \"%1\" not wiped: %2")
                                    .arg(name, QString::fromUtf8(errorText(code)));
    return code;
}

uint32_t countSlackFiles(const QByteArray& folder, TaskContext& context) {
    const uint32_t before = context.gFilesSoFar;
    context.gFilesSoFar = 0;
    SlackWalk(context, false).walk(folder, deviceOf(folder));
    const uint32_t count = context.gFilesSoFar;
    context.gFilesSoFar = before;
    return count;
}

bool wipeSlack(const QByteArray& folder, TaskContext& context) {
    AgentEngine engine(context.progress);
    if (!engine.held()) return false;
    return SlackWalk(context, true).walk(folder, deviceOf(folder));
}

int32_t wipeDiskThorough(const QString& name, TaskContext& context) {
    SentryProgress& progress = context.progress;
    WriteToLog("Thorough wipe \"%s\"", bytes(name).constData());
    progress.setText(QStringLiteral("Counting files..."), 0);
    const std::optional<QByteArray> volume = findVolume(name);
    if (!volume) {
        WriteToLog("(Unsuccessful: Volume not found)");
        context.stepFailures << QStringLiteral("volume \"%1\" not found").arg(name);
        return 0;
    }
    progress.startIndeterminateProgress();
    context.gNumFiles = countSlackFiles(*volume, context);
    progress.stopIndeterminateProgress();
    if (!progress.isRunning()) {
        WriteToLog("(Unsuccessful: %s)", errorText(13));
        return 13;
    }

    progress.setText(QStringLiteral("Wiping free space on volume \"%1\"").arg(name), 0);
    progress.setPartScale(0.7);
    const int32_t code = wipeFreeSpaceOf(*volume);
    progress.setPartScale(1.0);
    if (code != 0) {
        WriteToLog("(Unsuccessful: %s)", errorText(code));
        if (code == 13) return 13;
        context.stepFailures << QStringLiteral("free space of \"%1\" not wiped: %2")
                                    .arg(name, QString::fromUtf8(errorText(code)));
    }
    if (context.gNumFiles == 0) {
        WriteToLog("(Unsuccessful: no slack wiped: \"%s\" holds no file that is not hidden "
                   "and that you may write)",
                   bytes(name).constData());
        return code;
    }
    context.gFilesSoFar = 0;
    const bool ok = wipeSlack(*volume, context);
    if (!progress.isRunning()) {
        WriteToLog("(Unsuccessful: %s)", errorText(13));
        return 13;
    }
    if (ok)
        WriteToLog("(Successful)");
    else if (context.gFilesSoFar != context.gNumFiles)
        WriteToLog("(Unsuccessful: %d files skipped)",
                   int(context.gNumFiles) - int(context.gFilesSoFar));
    if (!ok) context.stepFailures << QStringLiteral("slack of files on \"%1\" not wiped").arg(name);
    return code;
}

int32_t wipeMemory(TaskContext& context) {
    WriteToLog("Wipe all memory:");
    context.progress.setText(QStringLiteral("Wiping free memory and swap"), 0);
    const int32_t code = codeOf(::wipeMemory().outcome);
    logOutcome(code, "(Successful)");
    if (code != 0 && code != 13)
        context.stepFailures
            << QStringLiteral("memory not wiped: %1").arg(QString::fromUtf8(errorText(code)));
    return code;
}

int32_t deleteFiles(const QStringList& paths, TaskContext& context) {
    PathList items;
    for (const QString& path : paths)
        items << bytes(path);
    return deletePaths(std::move(items), context);
}

namespace {

// The agent's log of one deletion, step by step, as the walk takes them.
class DeletionLog : public WalkReporter {
  public:
    void acting(Step step, const QByteArray& path) override {
        switch (step) {
        case Step::WipeFile:
            WriteToLog("Securely deleting  %s ", path.constData());
            break;
        case Step::RemoveLink:
            WriteToLog("Deleting symbolic link  \"%s\": ", path.constData());
            break;
        case Step::RemoveFolder:
            WriteToLog("Deleting folder  \"%s\": ", path.constData());
            break;
        }
    }
    void acted(Step step, const QByteArray&, bool done, int32_t code, int error) override {
        if (done)
            WriteToLog("(Successful)");
        else if (step == Step::WipeFile)
            WriteToLog("(Unsuccessful: %s)", errorText(code));
        else if (step == Step::RemoveLink)
            WriteToLog("(Unsuccessful: errno: 0x%08X)", unsigned(error));
        else
            WriteToLog("(Unsuccessful: %s)", strerror(error));
    }
};

} // namespace

int32_t deletePaths(PathList items, TaskContext& context) {
    DeleteSubFiles(items);
    AgentEngine engine(context.progress);
    SetProgressCallback(SentryDeleteProgressCallback, &context.progress);
    if (items.isEmpty()) return 0;
    // Each item through the one walk: links never followed, other volumes never entered, every
    // step logged; a failure does not stop the others.
    DeletionLog log;
    DestroyOptions options;
    options.reporter = &log;
    options.goOnAfterFailure = true;
    int failures = 0;
    int32_t result = 0;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QByteArray& path = items[i];
        if (GetUnixFileType(path.constData()) == 4) {
            WriteToLog("File or folder \"%s\" not found", path.constData());
            continue;
        }
        if (!engine.held()) {
            WriteToLog("Securely deleting  %s ", path.constData());
            WriteToLog("(Unsuccessful: %s)", errorText(kVxErrCancelled));
            ++failures;
            result = kVxErrCancelled;
            continue;
        }
        const DestroyReport report = destroyItems({path}, options);
        for (const LeftOutItem& left : report.leftOut)
            WriteToLog("Left out \"%s\": %s", left.path.constData(),
                       left.reason.toUtf8().constData());
        failures += report.failures + int(report.leftOut.size());
        if (report.cancelled)
            result = kVxErrCancelled;
        else if (report.failed)
            result = report.code != 0 ? report.code : kVxErrSecureDelete;
        else if (report.leftOut.isEmpty())
            result = 0;
    }
    // A count of none says nothing the lines above have not said.
    if (failures > 0) {
        WriteToLog("Failed to securely wipe %d files.", failures);
        context.stepFailures
            << (failures == 1 ? QStringLiteral("1 item not securely deleted")
                              : QStringLiteral("%1 items not securely deleted").arg(failures));
    }
    return result;
}

void sendShutdown(TaskContext& context) {
    ClosingAction action;
    if (context.bShutdown)
        action = ClosingAction::ShutDown;
    else if (context.bRestart)
        action = ClosingAction::Restart;
    else if (context.bLogoff)
        action = ClosingAction::LogOut;
    else
        return;
    const QString name = closingActionName(action);
    WriteToLog("Sending \"%s\":", name.toUtf8().constData());
    DesktopClosingFacility desktop;
    ClosingFacility& facility = context.closing ? *context.closing : desktop;
    const ClosingResult result = facility.send(action);
    const QByteArray taker = result.facility.toUtf8();
    if (result.kind == ClosingResult::Sent) {
        WriteToLog("(Sent to %s)", taker.constData());
        return;
    }
    const QString reason =
        result.kind == ClosingResult::NotFound
            ? QStringLiteral("neither systemd-logind nor a desktop session manager is there to "
                             "take it")
            : QStringLiteral("%1 refused it: %2")
                  .arg(result.facility, QString::fromLocal8Bit(strerror(result.status)));
    WriteToLog("(Unsuccessful: %s)", reason.toUtf8().constData());
    PostErrorUserNotification(&context.progress, QStringLiteral("%1 failed: %2").arg(name, reason));
}

namespace {

// What started a check, for the log: its schedule, or the log-out.
QString triggerOf(const SentryCheck& check, bool late) {
    const auto clock = [](int hour, int minute, bool pm) {
        return QStringLiteral("%1:%2")
            .arg(hourOf24(hour, pm), 2, 10, QLatin1Char('0'))
            .arg(minute, 2, 10, QLatin1Char('0'));
    };
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    QString trigger;
    switch (check.checkTime) {
    case 0:
        return QStringLiteral("at log-out");
    case 1:
        trigger = QStringLiteral("daily at %1")
                      .arg(clock(check.dailyHour, check.dailyMinute, check.dailyPM));
        break;
    case 2:
        trigger = QStringLiteral("weekly on %1 at %2")
                      .arg(QString::fromLatin1(check.weeklyDay >= 1 && check.weeklyDay <= 7
                                                   ? kDays[check.weeklyDay - 1]
                                                   : "?"),
                           clock(check.weeklyHour, check.weeklyMinute, check.weeklyPM));
        break;
    case 3:
        trigger = QStringLiteral("monthly on day %1 at %2")
                      .arg(check.monthlyDay)
                      .arg(clock(check.monthlyHour, check.monthlyMinute, check.monthlyPM));
        break;
    default:
        trigger = QStringLiteral("on request");
        break;
    }
    return late ? trigger + QStringLiteral(", late: the computer was asleep") : trigger;
}

} // namespace

int32_t runSentryTasks(const QList<int>& indices, TaskContext& context) {
    SentryProgress& progress = context.progress;
    if (!progress.isRunning()) progress.runProgress();
    WriteToLog("%s", kRunHeader);
    int32_t code = 0;
    for (const int index : indices) {
        if (index < 0 || index >= context.sentryChecks.count()) continue;
        const SentryCheck& check = context.sentryChecks.checkAtIndex(index);
        WriteToLog("Check \"%s\", %s:", check.description.toUtf8().constData(),
                   triggerOf(check, context.late.contains(index)).toUtf8().constData());
        const WipeOptions& options = check.wipeOptions;
        int32_t failure = 0; // the last failing action's code in this check
        const auto stopped = [&code, &failure](int32_t result) {
            code = result;
            if (result != 0) failure = result;
            return result == 13;
        };
        bool cancelled = false;
        if (options.wipeKind == 0) {
            for (const QString& name : options.stdFiles)
                if ((cancelled = stopped(wipeDiskStandard(name, context)))) break;
        } else if (options.wipeKind == 1) {
            for (const QString& name : options.thorFiles)
                if ((cancelled = stopped(wipeDiskThorough(name, context)))) break;
        }
        if (!cancelled && options.wipeAllMem) cancelled = stopped(wipeMemory(context));
        if (!cancelled && options.clearHistory)
            cancelled = stopped(clearHistories(uint32_t(options.clearDetails), context));
        if (!cancelled && !options.filesOrDirs.isEmpty())
            cancelled = stopped(deleteFiles(options.filesOrDirs, context));
        // An action that failed without saying what (the history clearing) is named by its code.
        if (!cancelled && failure != 0 && context.stepFailures.isEmpty())
            context.stepFailures << QString::fromUtf8(errorText(failure));
        if (!context.stepFailures.isEmpty())
            context.failedChecks.push_back(
                {check.description, std::exchange(context.stepFailures, {})});
        if (cancelled) break;
        switch (check.autoLogoff) {
        case 1:
            context.bShutdown = true;
            break;
        case 2:
            context.bRestart = true;
            break;
        case 3:
            context.bLogoff = true;
            break;
        default:
            break;
        }
    }
    progress.pressCancel();
    return code;
}

} // namespace sentry
