/*
 * Runs volume and memory wipes on a worker thread and keeps the window in step from the main
 * thread. A press of Start is checked, takes the engine guard and creates a WipeWorker, which
 * passes itself to the wipe functions as their monitor. Progress comes back through queued
 * signals, while questions block the worker until the main thread has answered. Cancelling goes
 * the other way through atomic flags that the worker polls. The thread object, the worker and the
 * guard are released together in threadFinished, and workerFinished then tells whoever waits that
 * the run is over.
 */
#include "diskwipe/wipe_controller.h"

#include "dialogs/about_dialog.h"
#include "dialogs/alert.h"
#include "dialogs/app_services.h"
#include "files/path_text.h"
#include "operations/engine_guard.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "volumes/mount_table.h"
#include "vornex/sdk.h"
#include "wipe/reserve_helper.h"
#include "wipe/wipe_limits.h"
#include "wipe/wipe_recovery.h"

#include <QEventLoop>
#include <QLocale>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace {

const QString kTitle = QStringLiteral("Vornex Wipe");

// ioprio_set(2): the idle class, for the calling thread.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
// An I/O priority is the class shifted up by 13 bits with the level in the low bits: idle is 3 <<
// 13 = 24576, best effort at level 4 is (2 << 13) | 4 = 16388.
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioNormalLevel = 4;
constexpr int kIoprioClassShift = 13;

// Label-only reports come no faster than this; the eye cannot follow more.
constexpr int64_t kLabelIntervalMs = 40;

// The steady clock, so that setting the system time neither holds back labels nor lets a burst of
// them through.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nobody to ask: a question gets the answer that does not go on, a message is taken as read.
int unaskedAnswer(const Alert& alert) {
    // Button 1 is the one that goes on, and callers test for 1. An alert with a second button
    // therefore yields 0 here, and one with a single button yields 1.
    return alert.alternateButton.isEmpty() ? 1 : 0;
}

// A message with its one button.
Alert message(const QString& title, const QString& text) {
    return Alert{title,     text,      QStringLiteral("OK"),
                 QString(), QString(), AlertStyle::Informational};
}

// The unit follows the size, despite the name: 1,500,000 bytes read "1.5 MB" and 2,000,000,000
// read "2.0 GB", in the user's number format. SI units count in thousands, not in 1024s.
QString megabytes(uint64_t bytes) {
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

} // namespace

// Linux applies both calls to the single thread whose id is given, so the main thread keeps its
// priority. Both are tried even when the first fails, since either one alone already helps.
bool lowerThreadPriority() {
    const pid_t thread = pid_t(syscall(SYS_gettid));
    const bool nice = setpriority(PRIO_PROCESS, id_t(thread), 19) == 0;
    const bool io = syscall(SYS_ioprio_set, kIoprioWhoProcess, thread,
                            kIoprioClassIdle << kIoprioClassShift) == 0;
    return nice && io;
}

// Only the I/O class changes; the thread keeps its nice value of 19. The id is a parameter because
// the main thread calls this for the worker.
bool restoreThreadIoPriority(pid_t thread) {
    return syscall(SYS_ioprio_set, kIoprioWhoProcess, thread,
                   (kIoprioClassBestEffort << kIoprioClassShift) | kIoprioNormalLevel) == 0;
}

// ---- the worker ---------------------------------------------------------------------------------

WipeWorker::WipeWorker(WipeController& controller, WipeMode mode, QList<WipeVolume> volumes)
    : m_controller(controller), m_mode(mode), m_volumes(std::move(volumes)) {}

// A null text moves the bar alone and leaves the label as it is. Without force, a changed value
// goes out at once, but a new label at the same value needs 40 ms since the last post: at 12 per
// cent, a new path after 10 ms is dropped, not queued, while 13 per cent would carry it through.
// m_lastText records only what was sent, so a dropped label still counts as new next time.
void WipeWorker::post(const QString& text, int value, bool force) {
    value = std::clamp(value, 0, 100);
    const int64_t now = nowMs();
    const bool newText = !text.isNull() && text != m_lastText;
    if (!force && value == m_lastValue && (!newText || now - m_lastPost < kLabelIntervalMs)) return;
    m_lastValue = value;
    if (!text.isNull()) m_lastText = text;
    m_lastPost = now;
    emit m_controller.updateProgress(text, !text.isNull(), value);
}

void WipeWorker::setCounting(bool counting) {
    emit m_controller.countingChanged(counting);
}

// Must be called on the worker thread: a blocking queued call from the main thread to itself would
// deadlock. The blocking is also what lets the lambda capture alert and answer by reference, as
// this frame stays alive until the lambda has returned.
int WipeWorker::alert(const Alert& alert) {
    if (m_controller.m_appIsTerminated) return unaskedAnswer(alert);
    int answer = unaskedAnswer(alert);
    WipeController* controller = &m_controller;
    QMetaObject::invokeMethod(
        controller,
        [controller, &alert, &answer] {
            // Tested again here because quitting may have begun while the call sat in the main
            // thread's queue; answer then keeps the value that does not go on.
            if (!controller->m_appIsTerminated) answer = runAlert(alert);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

bool WipeWorker::shouldContinue() {
    return !m_controller.m_killThread;
}

void WipeWorker::engineProgress(int64_t done, int64_t total, const char* text) {
    // The exchange empties m_filling, so the observer hears of a volume once, at the first report
    // after wipeFreeSpace set it, and not at later ones.
    if (const WipeVolume* filling = std::exchange(m_filling, nullptr);
        filling && m_controller.m_observer)
        m_controller.m_observer->fillingFreeSpace(*filling);
    // Maps the engine's share onto what is left of the bar. With m_from at 30, 50 done of 200
    // gives 30 + 70 * 50 / 200 = 47. A total of zero or less counts as finished, which also avoids
    // dividing by zero.
    const int value =
        total <= 0 ? 100
                   : m_from + int((100 - m_from) * std::clamp<int64_t>(done, 0, total) / total);
    // A null pointer becomes a null QString, not an empty one, so that post leaves the label
    // standing instead of clearing it.
    post(text ? QString::fromUtf8(text) : QString(), value, false);
}

void WipeWorker::walkStep(VolumeWalkStep step, const QByteArray& path, uint32_t processed) {
    QString text;
    switch (step) {
    case VolumeWalkStep::WipeSlack:
        text = QStringLiteral("Wiping slack of %1");
        break;
    case VolumeWalkStep::WipeFile:
        text = QStringLiteral("Wiping %1");
        break;
    case VolumeWalkStep::DeleteLink:
        text = QStringLiteral("Deleting %1");
        break;
    }
    // The walk fills the first 30 per cent: item 50 of 200 gives 50 * 30 / 200 = 7. The cap at 30
    // covers files that appeared after the count, and the 64-bit product cannot overflow with a
    // large number of items.
    const int value =
        m_total == 0 ? 0 : int(std::min<uint64_t>(30, uint64_t(processed) * 30 / m_total));
    // The first item of a walk shows at once, later ones as fast as the eye can follow.
    post(text.arg(displayPath(path)), value, processed == 0);
}

// The body of the worker thread. Complete mode takes all volumes in one call because it asks a
// single question for them together; the standard and thorough modes go volume by volume and look
// for a cancel before each.
void WipeWorker::run() {
    post(QStringLiteral("Initializing..."), 0);
    if (m_mode == WipeMode::Memory) {
        wipeMemory();
    } else if (m_mode == WipeMode::Complete) {
        wipeDisksComplete();
    } else {
        for (const WipeVolume& volume : std::as_const(m_volumes)) {
            if (!shouldContinue()) break;
            if (m_mode == WipeMode::Thorough)
                wipeDiskThorough(volume);
            else
                wipeDiskStandard(volume);
        }
    }
    post(QStringLiteral("Finishing..."), 100);
    // Notes from all volumes are gathered into one alert at the end, so that a long run is not
    // held up by each of them. After a cancel they are dropped.
    if (!m_notes.isEmpty() && shouldContinue())
        alert(message(m_unreached ? QStringLiteral("Some free space was out of reach")
                                  : QStringLiteral("The free space was wiped"),
                      m_notes.join(QStringLiteral("\n\n"))));
}

void WipeWorker::showError(int32_t code) {
    // A cancel is the user's own doing, so it is not reported as an error.
    if (code == kVxOK || code == kVxErrCancelled) return;
    alert(message(
        kTitle,
        QStringLiteral("There was an error:\n\n%1").arg(QString::fromUtf8(GetErrorText(code)))));
}

// A volume without a file the mode could take is passed over, with this message.
void WipeWorker::nothingToDo(const QString& title, const WipeVolume& volume) {
    alert(message(title, QStringLiteral("There were no non-hidden files or files with write "
                                        "permissions to wipe the slack on the \"%1\"")
                             .arg(volume.name())));
}

void WipeWorker::wipeMemory() {
    m_from = 0;
    // The leading :: picks the engine's free function; without it the name would find this member.
    // Its reports arrive through engineProgress, hence m_from set to 0 for the full width of the
    // bar.
    const MemoryWipeReport report = ::wipeMemory(*this);
    showError(report.outcome.code);
}

// from is where the bar stands when the stage begins: 0 in standard mode, 30 after a slack or
// deletion walk.
void WipeWorker::wipeFreeSpace(const WipeVolume& volume, int from) {
    m_from = from;
    post(QStringLiteral("Wiping free space on volume \"%1\"").arg(volume.name()), from);
    // Points at the caller's volume, which outlives the call. It is cleared afterwards in case the
    // engine made no report, so that a later stage does not announce this volume.
    m_filling = &volume;
    const VolumeWipeReport report =
        wipeVolumeFreeSpace(volume.mountPoint, WipeController::kProgramName, *this);
    m_filling = nullptr;
    showError(report.code);
    // Findings are noted only after a full success; an error was already shown and a cancel needs
    // no notes.
    if (report.code == kVxOK) noteFreeSpace(volume, report);
}

// The blocks ext2/3/4 keep for the superuser hold the user's last deletions: offered to the
// administrator's helper, and the report says whether they were reached.
void WipeWorker::noteReserve(const WipeVolume& volume, uint64_t bytes) {
    const QString amount = megabytes(bytes);
    // As root there is no question, and the plain note at the end is added. The same note serves a
    // user who skips, or who cancels the wipe while the question is open.
    if (geteuid() != 0) {
        const int answer = alert(Alert{
            QStringLiteral("Wipe the superuser's reserve?"),
            QStringLiteral("\"%1\": %2 of free space are kept for the superuser and stayed out "
                           "of reach; the files deleted last may lie there.\n\nWipe them as "
                           "administrator? An administrator's password is asked.")
                .arg(volume.name(), amount),
            QStringLiteral("Wipe as Administrator"), QStringLiteral("Skip"), QString(),
            AlertStyle::Informational});
        // The wipe can be cancelled while the alert is up, so a yes alone is not enough to start
        // the helper.
        if (answer == 1 && shouldContinue()) {
            post(QStringLiteral("Wiping the superuser's reserve on volume \"%1\"")
                     .arg(volume.name()),
                 100);
            const int passes = Preferences::preferencesWithDomainName(kVornexDomain)
                                   ->getInt(QStringLiteral("sdOverwriteHD"), 4);
            const ReserveWipeResult result = wipeReserveAsAdministrator(volume.mountPoint, passes);
            if (result.reached) {
                m_notes << QStringLiteral("\"%1\": the %2 kept for the superuser were wiped as "
                                          "administrator.")
                               .arg(volume.name(), amount);
                return;
            }
            m_unreached = true;
            m_notes << QStringLiteral("\"%1\": %2 of free space are kept for the superuser and "
                                      "were out of reach: %3.")
                           .arg(volume.name(), amount, result.reason);
            // Returns here so that the volume does not also get the general note below, which
            // lacks the helper's reason.
            return;
        }
    }
    m_unreached = true;
    m_notes << QStringLiteral("\"%1\": %2 of free space are kept for the superuser and were "
                              "out of reach.")
                   .arg(volume.name(), amount);
}

// The three findings are independent, so one volume can add up to three notes. m_unreached is not
// reset between volumes: a single one with space out of reach decides the title of the closing
// alert for the whole run.
void WipeWorker::noteFreeSpace(const WipeVolume& volume, const VolumeWipeReport& report) {
    if (report.space.reservedBytes > 0) noteReserve(volume, report.space.reservedBytes);
    if (report.space.unreachedBytes > 0 || report.trim == TrimResult::NotPermitted)
        m_unreached = true;
    if (report.space.unreachedBytes > 0)
        m_notes << QStringLiteral("\"%1\": %2 of free space were out of reach: the file system "
                                  "keeps them back even from the superuser.")
                       .arg(volume.name(), megabytes(report.space.unreachedBytes));
    if (report.trim == TrimResult::NotPermitted)
        m_notes << QStringLiteral("\"%1\": the disk keeps copies of freed blocks until they are "
                                  "trimmed, and only root may ask for that.")
                       .arg(volume.name());
}

void WipeWorker::wipeDiskStandard(const WipeVolume& volume) {
    wipeFreeSpace(volume, 0);
}

// Counts first, because walkStep divides by m_total. The slack walk then fills the bar to 30 and
// the free space the rest. Files whose slack failed are noted but do not stop the free-space wipe,
// unlike failed deletions in complete mode.
void WipeWorker::wipeDiskThorough(const WipeVolume& volume) {
    post(QStringLiteral("Counting files..."), 0);
    setCounting(true);
    m_total = countVolumeItems(volume.mountPoint, VolumeWalk::Slack, *this);
    setCounting(false);
    // Comes before the test for zero: a count broken off by a cancel may be zero too, and must not
    // be reported as a volume with nothing to do.
    if (!shouldContinue()) return;
    if (m_total == 0) {
        nothingToDo(QStringLiteral("No slack to wipe"), volume);
        return;
    }
    const VolumeWalkReport slack = wipeVolumeSlack(volume.mountPoint, *this);
    if (slack.cancelled) return;
    if (!slack.failed.isEmpty()) {
        // Each named (the first few), files in use elsewhere among them.
        constexpr qsizetype kNamed = 10;
        QStringList named;
        for (qsizetype i = 0; i < slack.failed.size() && i < kNamed; ++i)
            named << QStringLiteral("%1: %2").arg(
                displayPath(slack.failed[i].path),
                QString::fromUtf8(GetErrorText(slack.failed[i].code)));
        // With 12 failures, ten are named and the last line reads "... and 2 more".
        if (slack.failed.size() > kNamed)
            named << QStringLiteral("... and %1 more").arg(slack.failed.size() - kNamed);
        m_notes << QStringLiteral("\"%1\": the slack of %2 file(s) could not be wiped:\n%3")
                       .arg(volume.name())
                       .arg(slack.failed.size())
                       .arg(named.join('\n'));
    }
    wipeFreeSpace(volume, 30);
}

// Works in two passes: count every volume and ask once, then delete volume by volume. Nothing is
// deleted before the question is answered, and a cancel during the count ends the whole run.
void WipeWorker::wipeDisksComplete() {
    // Everything is counted first, so that the question names what will be lost.
    QList<WipeVolume> chosen;
    QList<uint32_t> counts;
    for (const WipeVolume& volume : std::as_const(m_volumes)) {
        post(QStringLiteral("Counting files..."), 0);
        setCounting(true);
        const uint32_t count = countVolumeItems(volume.mountPoint, VolumeWalk::Complete, *this);
        setCounting(false);
        if (!shouldContinue()) return;
        if (count == 0) {
            nothingToDo(QStringLiteral("No files to wipe"), volume);
            continue;
        }
        // chosen and counts grow together and share their index; volumes without items enter
        // neither.
        chosen << volume;
        counts << count;
    }
    if (chosen.isEmpty()) return;

    QStringList lines;
    for (qsizetype i = 0; i < chosen.size(); ++i)
        lines << QStringLiteral("\"%1\" (%2): %3 files, links and folders will be deleted.")
                     .arg(chosen[i].name(), chosen[i].label, QLocale().toString(counts[i]));
    const Alert question{kTitle,
                         QStringLiteral("Complete wipe was selected: every file you may write on "
                                        "the chosen volumes will be destroyed. Do you want to "
                                        "continue?\n\n") +
                             lines.join('\n'),
                         QStringLiteral("Wipe"),
                         QStringLiteral("Cancel"),
                         QString(),
                         AlertStyle::Critical};
    // While the program is quitting, alert returns 0 without asking, so an unanswered question
    // cannot start a deletion.
    if (alert(question) != 1) return;

    for (qsizetype i = 0; i < chosen.size() && shouldContinue(); ++i) {
        // walkStep needs this volume's own count; after the first pass the numbers exist only in
        // counts.
        m_total = counts[i];
        const VolumeWalkReport removed = deleteVolumeContents(chosen[i].mountPoint, *this);
        if (removed.cancelled) return;
        // Free space is wiped only when the volume was emptied entirely. Otherwise the failures
        // are shown and the loop goes on with the next volume.
        if (removed.whole) {
            wipeFreeSpace(chosen[i], 30);
        } else {
            // The items that really failed, each with why (the first few of them).
            constexpr int kShown = 10;
            QStringList failed;
            for (qsizetype k = 0; k < removed.failed.size() && k < kShown; ++k)
                failed << QStringLiteral("\"%1\": %2")
                              .arg(displayPath(removed.failed[k].path), removed.failed[k].reason);
            if (removed.failed.size() > kShown)
                failed << QStringLiteral("... and %1 more").arg(removed.failed.size() - kShown);
            alert(message(QStringLiteral("There was an error deleting one or more files on the "
                                         "volume"),
                          failed.join('\n') +
                              QStringLiteral("\nDelete these items yourself, then run Vornex Wipe "
                                             "again: the free space was not wiped.")));
        }
    }
}

// ---- the controller ---------------------------------------------------------------------------

const char* const WipeController::kProgramName = "Vornex Wipe";
const QString WipeController::kHelpPage = QStringLiteral("html/wipe.html");
const QString WipeController::kOptionsTab = QStringLiteral("Secure Delete");

// Signals are emitted on the worker thread and queued to this object's thread, so the view is
// touched only there. Since one receiver gets its queued calls in order, the last progress report
// is handled before endThread resets the window.
WipeController::WipeController(WipeWindowView& view, QObject* parent)
    : QObject(parent), m_view(view), m_work([](WipeWorker& worker) { worker.run(); }) {
    // The worker's messages, handled here in the order they were sent.
    connect(this, &WipeController::updateProgress, this, &WipeController::updateNotification,
            Qt::QueuedConnection);
    connect(
        this, &WipeController::countingChanged, this,
        [this](bool counting) { m_view.setIndeterminate(counting); }, Qt::QueuedConnection);
    connect(this, &WipeController::endThread, this, &WipeController::endThreadNotification,
            Qt::QueuedConnection);
    m_optionsTimer.setInterval(kOptionsCheckMs);
    connect(&m_optionsTimer, &QTimer::timeout, this, &WipeController::checkPreferencesLoaded);
}

// m_appIsTerminated is set before the cancel, so that alerts the worker still raises answer
// themselves while the loop in waitForWorker runs. The wait is needed because the worker holds a
// reference to this object.
WipeController::~WipeController() {
    if (m_thread) {
        m_appIsTerminated = true;
        cancelWorker();
        waitForWorker();
    }
}

void WipeController::launch(const QByteArray& table) {
    installWipeRecordHandlers();
    FindOldFile(kProgramName);
    m_table = table;
    m_volumes = wipeVolumes(table);
    m_view.setVolumes(m_volumes);
    m_watcher = std::make_unique<MountTableWatcher>(table);
    connect(m_watcher.get(), &MountTableWatcher::changed, this,
            &WipeController::mountAndUnmountNotification);
    m_view.setLabel(QString());
    m_view.setProgress(0);
    m_view.setCloseTitle(QStringLiteral("Close"));
    m_view.setMenuItemEnabled(true);
    updateStartButton();
}

// An unchanged list returns early, as setVolumes would clear the user's selection. m_volumes and
// the view's rows are replaced together because pressStart uses row numbers as indexes. A running
// wipe is not affected: the worker has its own copy of the volumes.
void WipeController::mountAndUnmountNotification() {
    const QList<WipeVolume> now = wipeVolumes(m_table);
    if (now == m_volumes) return;
    m_volumes = now;
    m_view.setVolumes(m_volumes);
    updateStartButton();
}

void WipeController::updateStartButton() {
    m_view.setStartEnabled(!m_threadIsRunning &&
                           (m_view.mode() == WipeMode::Memory || !m_view.selectedRows().isEmpty()));
}

// Checks run from cheap to final: a selection, the refusal of system volumes, the limits, then the
// start. Any of them can end the press with nothing changed.
void WipeController::pressStart() {
    // m_thread stays set until threadFinished, a little longer than m_threadIsRunning, so a press
    // in between is ignored and cannot overwrite a thread not yet deleted.
    if (m_thread) return;
    const WipeMode mode = m_view.mode();
    QList<WipeVolume> chosen;
    if (mode != WipeMode::Memory) {
        for (int row : m_view.selectedRows())
            if (row >= 0 && row < m_volumes.size()) chosen << m_volumes[row];
        if (chosen.isEmpty()) {
            showAlert(kTitle, QStringLiteral("No volume was selected. Please choose a volume and "
                                             "press 'Start' again."));
            return;
        }
    }
    if (mode == WipeMode::Complete) {
        // One refused volume stops the whole start; the others chosen with it are not wiped
        // either.
        for (const WipeVolume& volume : std::as_const(chosen)) {
            const std::optional<CompleteWipeRefusal> refusal =
                completeWipeRefusal(volume.mountPoint);
            if (!refusal) continue;
            showCriticalAlert(
                QStringLiteral("A complete wipe of \"%1\" is refused.").arg(volume.name()),
                QStringLiteral("This volume holds %1 (%2). A complete wipe deletes every file on "
                               "the volume, so it is refused for the volume holding \"/\", your "
                               "home folder or a system folder (/usr, /etc, /boot, ...). The "
                               "standard and thorough modes wipe its free space and leave its "
                               "files.")
                    .arg(refusal->reason, displayPath(refusal->folder)));
            return;
        }
    }
    QList<QByteArray> mountPoints;
    for (const WipeVolume& volume : std::as_const(chosen))
        mountPoints << volume.mountPoint;
    // The list is empty in memory mode, which fills no volume and so skips the question about
    // limits.
    if (!mountPoints.isEmpty() && !confirmFreeSpaceWipeLimits(mountPoints)) return;
    startThread(mode, chosen);
}

void WipeController::startThread(WipeMode mode, const QList<WipeVolume>& volumes) {
    auto engine = std::make_unique<EngineGuard>();
    // The guard is taken before any state changes, so a refusal leaves the window as it was. Once
    // held, it moves to m_engine and is kept until threadFinished.
    if (!engine->held()) {
        EngineGuard::refuseBusy();
        return;
    }
    m_engine = std::move(engine);
    // Clears the cancel of an earlier run; left set, it would make the new worker stop at its
    // first check.
    m_killThread = false;
    m_threadIsRunning = true;
    // Before the worker can post anything, so that nothing is pressed twice.
    m_view.setStartEnabled(false);
    m_view.setControlsEnabled(false);
    m_view.setMenuItemEnabled(false);
    m_view.setCloseTitle(QStringLiteral("Cancel"));
    m_worker = std::make_unique<WipeWorker>(*this, mode, volumes);
    m_thread = QThread::create([this] {
        // The id is published before the priority drops, and m_killThread is read after.
        // cancelWorker sets the flag and then reads the id, so whichever side comes second sees
        // the other, and a cancelled worker does not stay in the idle class.
        m_workerThreadId = pid_t(syscall(SYS_gettid));
        lowerThreadPriority();
        if (m_killThread) restoreThreadIoPriority(m_workerThreadId); // stopped before it began
        m_work(*m_worker);
        // Zeroed before the thread ends, because the kernel may give the id to another thread,
        // which cancelWorker would then change.
        m_workerThreadId = 0;
        m_threadIsRunning = false;
        // When quitting, the window is not made ready for another run; workerFinished still comes,
        // through QThread::finished.
        if (!m_appIsTerminated) emit endThread();
    });
    connect(m_thread, &QThread::finished, this, &WipeController::threadFinished);
    m_thread->start();
}

void WipeController::updateNotification(const QString& text, bool hasText, int value) {
    m_view.setProgress(value);
    if (hasText) m_view.setLabel(text);
}

void WipeController::endThreadNotification() {
    m_view.setIndeterminate(false);
    m_view.setControlsEnabled(true);
    m_view.setMenuItemEnabled(true);
    // Start is worked out afresh instead of simply enabled, since a mount change during the wipe
    // may have cleared the selection.
    updateStartButton();
    m_view.setCloseTitle(QStringLiteral("Close"));
    m_view.setLabel(QString());
    m_view.setProgress(0);
}

// finished is emitted while the thread is still winding down, and deleting a running QThread
// aborts the program, hence the wait. The worker goes after the thread that uses it, and
// workerFinished comes last so that its listeners find m_thread null.
void WipeController::threadFinished() {
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_worker.reset();
    m_engine.reset();
    emit workerFinished();
}

// QThread::wait would deadlock here if the worker sat in a blocking alert, since this thread has
// to run it. The nested loop also delivers the finished signal that leads to workerFinished and
// ends the loop.
void WipeController::waitForWorker() {
    if (!m_thread) return;
    // The worker may be waiting for the main thread (an alert): the loop serves it.
    QEventLoop loop;
    connect(this, &WipeController::workerFinished, &loop, &QEventLoop::quit);
    if (m_thread) loop.exec();
}

// Only asks and returns; the worker stops at its next shouldContinue. Calling it again does no
// harm, and an id of 0 means there is no thread to restore.
void WipeController::cancelWorker() {
    // Out of the idle class before the worker can see the request, so that none of its last
    // writes waits; again after, for a worker that began in between.
    if (const pid_t thread = m_workerThreadId) restoreThreadIoPriority(thread);
    m_killThread = true;
    if (const pid_t thread = m_workerThreadId) restoreThreadIoPriority(thread);
}

void WipeController::pressClose() {
    // Cancelling leaves the window open; it takes another press, once the thread is gone, to close
    // it.
    if (m_thread) {
        cancelWorker();
        return;
    }
    m_view.closeWindow();
}

bool WipeController::applicationShouldTerminate() {
    // Reached when a second request to close arrives while waitForWorker runs its loop, or after
    // stopAll: it is answered without asking again, and with false until the thread is gone.
    if (m_appIsTerminated) return !m_thread;
    if (!m_thread) return true;
    if (showAlert(QStringLiteral("Wipe still in progress"),
                  QStringLiteral("Are you sure you want to quit?"), QStringLiteral("Yes"),
                  QStringLiteral("No")) != 1)
        return false;
    // Set before the cancel, so the worker's closing alerts are not put to a user who has just
    // chosen to quit. If the wipe ended while the question was open, the wait returns at once.
    m_appIsTerminated = true;
    cancelWorker();
    waitForWorker();
    return true;
}

void WipeController::stopAll() {
    m_appIsTerminated = true;
    cancelWorker();
    // Not waited for here: this may be called from inside a dialog the worker is waiting on.
    if (m_thread)
        connect(
            this, &WipeController::workerFinished, this, [this] { m_view.closeWindow(); },
            Qt::SingleShotConnection);
    else
        m_view.closeWindow();
}

void WipeController::pressHelp() {
    ApplicationServices::current().openHelpPage(kHelpPage);
}

void WipeController::pressOptions() {
    PrefPane::prefPane()->openPreferencesWithTab(kOptionsTab);
    m_view.setOptionsEnabled(false);
    m_optionsChecks = 0;
    m_optionsTimer.start();
}

void WipeController::checkPreferencesLoaded() {
    // Gives up after kOptionsChecks ticks: with one check a second, the button comes back at the
    // 15th second at the latest, even if the preferences never report as loaded.
    if (++m_optionsChecks < kOptionsChecks && !PrefPane::prefPane()->preferencesLoaded()) return;
    m_optionsTimer.stop();
    m_view.setOptionsEnabled(true);
}

void WipeController::openAboutPanel() {
    // Created at the first use and kept for later ones; if none could be made, nothing opens and
    // the next call tries again.
    if (!m_about) m_about = AboutDialog::aboutDialog();
    if (m_about) m_about->run();
}
