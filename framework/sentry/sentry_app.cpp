#include "sentry/sentry_app.h"

#include "dialogs/about_dialog.h"
#include "dialogs/app_services.h"
#include "dialogs/auto_dialogs.h"
#include "dialogs/clock.h"
#include "preferences/domain_damage.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "sentry/agent_views.h"
#include "sentry/history.h"
#include "sentry/logind_watch.h"
#include "sentry/main_thread.h"
#include "sentry/schedule.h"
#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "sentry/sentry_tasks.h"
#include "sentry/session_end.h"
#include "sentry/task_context.h"
#include "wipe/wipe_recovery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kLogoutHook = QStringLiteral("logouthook");
const char kRecoveryName[] = "VornexSentry";

QString localMinute(int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The worker gives way to everything else the user does (a niceness of 10 of 19).
void lowerPriority() {
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

// The timed check that comes next, the first in list order of those at the same minute.
std::optional<std::pair<QString, int64_t>> nextNamedCheck(const SentryCheckArray& checks,
                                                          int64_t now) {
    std::optional<std::pair<QString, int64_t>> next;
    for (int i = 0; i < checks.count(); ++i) {
        SentryCheckArray one;
        one.addCheck(checks.checkAtIndex(i));
        const std::optional<int64_t> when = nextCheckAfter(one, now);
        if (when && (!next || *when < next->second))
            next = std::make_pair(checks.checkAtIndex(i).description, *when);
    }
    return next;
}

} // namespace

SentryApp::SentryApp(Options options) : m_options(std::move(options)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        periodicalCheck();
        scheduleTimer();
        refreshStatusItem();
    });
}

SentryApp::~SentryApp() {
    m_timer.stop();
    if (m_progress) m_progress->pressCancel();
    waitForWorker();
    if (m_worker.joinable()) m_worker.join();
    // What the worker queued for this agent and has not run yet is dropped.
    m_alive.reset();
    if (m_views) {
        ViewFactory::install(m_previousViews);
        ApplicationServices::install(m_previousServices);
    }
}

AutoCryptDialogs SentryApp::dialogs() const {
    return {m_autoEncryptDlg.get(), m_autoDecryptDlg.get(), m_autoOverwriteEncryptDlg.get(),
            m_autoOverwriteDecryptDlg.get()};
}

void SentryApp::finishLaunching() {
    const bool windows = SentryViewFactory::current() != nullptr;
    m_windows = windows;
    // The framework's dialogs and operations reach the program's windows through the agent's
    // views, from whichever thread they run on.
    m_progress = SentryProgress::sentryProgress();
    m_previousViews = &ViewFactory::current();
    m_previousServices = &ApplicationServices::current();
    m_views = std::make_unique<AgentViews>(windows ? &ViewFactory::current() : nullptr,
                                           windows ? &ApplicationServices::current() : nullptr,
                                           *m_progress);
    ViewFactory::install(m_views.get());
    ApplicationServices::install(m_views.get());
    // A damaged settings file is told in the log.
    setDamageReporter(
        [](const DomainDamage& d) { WriteToLog("%s", d.message().toUtf8().constData()); });

    // 1. A fill file an interrupted wipe of the agent left behind.
    installWipeRecordHandlers();
    FindOldFile(kRecoveryName);

    // 3. The status item.
    if (!m_options.logoutHook && windows) {
        m_statusItem = SentryViewFactory::current()->makeStatusItemView(
            [this](int item) { chooseMenuItem(item); });
        m_isPaused = false;
        refreshStatusItem();
        tellWhereTheAgentLives();
    }

    // 5. The dialogs of automatic encryption and decryption.
    m_autoEncryptDlg = AutoEncryptDialog::autoEncryptDialog();
    m_autoDecryptDlg = AutoDecryptDialog::autoDecryptDialog();
    if (windows) {
        m_autoOverwriteEncryptDlg = AutoOverwriteDialog::autoOverwriteEncryptDialog();
        m_autoOverwriteDecryptDlg = AutoOverwriteDialog::autoOverwriteDecryptDialog();
    }

    // 8. Log-out mode: one worker, then the agent quits. When the agent of the ending session
    // already did the work, it is not done twice.
    if (m_options.logoutHook) {
        if (takeLogoutWorkNote()) {
            QTimer::singleShot(0, this, &SentryApp::quitRequested);
            return;
        }
        m_lock.take();
        startWorker([this] { sentryTaskThreadFunc(kLogoutHook); });
        return;
    }

    // 9. Normal mode: the archive of the last log-out, logind, the one-minute check.
    takeLogoutWorkNote(); // a note from an earlier session means nothing now
    if (const QString missed = takeAutoEncryptNotDone(); !missed.isEmpty()) {
        WriteToLog("%s", missed.toUtf8().constData());
        if (windows) SentryViewFactory::current()->notify(QStringLiteral("Vornex Sentry"), missed);
    }
    if (m_options.watchLogind) {
        m_logind = new LogindWatch(this);
        connect(m_logind, &LogindWatch::shutdownAhead, this, [this] {
            beginSentryTask(QStringLiteral("shutdown"), [this] { m_logind->release(); });
        });
        connect(m_logind, &LogindWatch::wokeUp, this, &SentryApp::systemWoke);
        connect(m_logind, &LogindWatch::shutdownCalledOff, this, [this] {
            sessionEndCalledOff();
            m_logind->inhibit();
        });
        m_logind->start();
    }
    m_lock.take();
    startWorker([this] { autoDecryptThreadFunc(); });
    if (m_options.timer) scheduleTimer();
}

// ---- the status item --------------------------------------------------------------------------

bool SentryApp::validateMenuItem(const QString& title, bool controlButtonsState) {
    if (title.contains(QLatin1String("Exit")) || title.contains(QLatin1String("Pause")))
        return controlButtonsState;
    return true;
}

QList<StatusMenuItem> SentryApp::menuItems() const {
    QList<StatusMenuItem> items{
        {m_isPaused ? QStringLiteral("Unpause Vornex Sentry")
                    : QStringLiteral("Pause Vornex Sentry"),
         true, false},
        {QStringLiteral("Preferences…"), true, false},
        {QStringLiteral("Help"), true, true},
        {QStringLiteral("About Vornex Sentry"), true, false},
        {QStringLiteral("Exit Vornex Sentry"), true, true},
    };
    for (StatusMenuItem& item : items)
        item.enabled = validateMenuItem(item.title, m_controlButtonsState);
    return items;
}

void SentryApp::chooseMenuItem(int item) {
    // Opening the menu is looking: a failure told is seen.
    if (!m_failedChecks.isEmpty()) {
        m_failedChecks.clear();
        refreshStatusItem();
    }
    const QList<StatusMenuItem> items = menuItems();
    if (item < 0 || item >= items.size() || !items[item].enabled) return;
    switch (item) {
    case PauseItem:
        pressPause();
        break;
    case PreferencesItem:
        pressPreferences();
        break;
    case HelpItem:
        pressHelp();
        break;
    case AboutItem:
        pressAbout();
        break;
    case ExitItem:
        pressExit();
        break;
    default:
        break;
    }
}

StatusIcon SentryApp::statusIcon() const {
    return m_icon == StatusIcon::Normal && !m_failedChecks.isEmpty() ? StatusIcon::Failed : m_icon;
}

QString SentryApp::nextCheckText() const {
    if (m_isPaused) return QStringLiteral("None: Vornex Sentry is paused");
    const std::optional<std::pair<QString, int64_t>> next =
        nextNamedCheck(loadSentryChecks(), DialogClock::current().seconds());
    return next ? QStringLiteral("%1, %2").arg(next->first, localMinute(next->second))
                : QStringLiteral("No timed check");
}

// The state on the first line, what comes next on the second.
QString SentryApp::toolTip() const {
    QString state = QStringLiteral("Vornex Sentry");
    if (m_icon == StatusIcon::Busy)
        state += QStringLiteral(": busy");
    else if (m_isPaused)
        state += QStringLiteral(": paused");
    else if (!m_failedChecks.isEmpty())
        state += QStringLiteral(": the last run failed (\u201C%1\u201D)")
                     .arg(m_failedChecks.join(QStringLiteral("\u201D, \u201C")));
    if (m_isPaused) return state + QStringLiteral("\nPaused: no check runs");
    const QString next = nextCheckText();
    return state + '\n' +
           (next == QLatin1String("No timed check") ? next
                                                    : QStringLiteral("Next check: %1").arg(next));
}

void SentryApp::refreshStatusItem() {
    if (m_statusItem) {
        m_statusItem->setIcon(statusIcon());
        m_statusItem->setItems(menuItems());
        m_statusItem->setToolTip(toolTip());
        m_statusItem->setSchedule(nextCheckText(),
                                  m_lastRun ? localMinute(*m_lastRun) : QStringLiteral("Not yet"));
    }
    emit stateChanged();
}

// A run's checks that failed: the icon says so and one notification names them; a run without
// a failure puts the icon back.
void SentryApp::runEnded(const QList<TaskContext::Failure>& failed) {
    m_failedChecks.clear();
    QStringList told;
    for (const TaskContext::Failure& f : failed) {
        m_failedChecks << f.check;
        told
            << QStringLiteral("\u201C%1\u201D: %2").arg(f.check, f.what.join(QStringLiteral("; ")));
    }
    if (!failed.isEmpty() && m_windows)
        SentryViewFactory::current()->notify(
            failed.size() == 1 ? QStringLiteral("A security check failed")
                               : QStringLiteral("%1 security checks failed").arg(failed.size()),
            told.join('\n') + QStringLiteral("\nThe log of Vornex Sentry tells more."));
    refreshStatusItem();
}

// 1 busy, 2 paused, anything else normal; only busy disables Pause and Exit.
void SentryApp::changeImageState(int state) {
    m_icon = state == 1 ? StatusIcon::Busy : state == 2 ? StatusIcon::Pause : StatusIcon::Normal;
    m_controlButtonsState = state != 1;
    refreshStatusItem();
}

void SentryApp::pressPause() {
    m_isPaused = !m_isPaused;
    changeImageState(m_isPaused ? 2 : 0);
}

void SentryApp::pressPreferences() {
    PrefPane::prefPane()->openPreferencesWithTab(QStringLiteral("Vornex Sentry"));
}

void SentryApp::pressHelp() {
    ApplicationServices::current().openHelpPage(QStringLiteral("html/sentry.html"));
}

void SentryApp::pressAbout() {
    ApplicationServices::current().activateApplication();
    if (!m_about) m_about = AboutDialog::aboutDialog();
    if (m_about) m_about->run();
}

// Once for the user: an agent in the background is easily not found.
void SentryApp::tellWhereTheAgentLives() {
    const QString key = QStringLiteral("StartNoticeShown");
    DomainStore store(kSentryDomain);
    if (store.read().value(key).toBool()) return;
    store.update([&key](QVariantMap& values) { values.insert(key, true); });
    SentryViewFactory::current()->notify(
        QStringLiteral("Vornex Sentry is running"),
        QStringLiteral("It runs your security checks in the background. Its icon is in the "
                       "system tray; where the desktop has no tray, a small status window shows "
                       "it. Start Vornex Sentry again from the applications menu to show its "
                       "status window."));
}

void SentryApp::showStatus() {
    if (!m_statusItem) return;
    m_failedChecks.clear(); // the status window is looked at
    refreshStatusItem();
    m_statusItem->present();
}

// Quitting waits for a worker under way; while the session is ending it is refused, the
// log-out work being still to come or under way.
void SentryApp::pressExit() {
    if (m_logoutReceived) return;
    if (busy()) {
        m_quitWhenIdle = true;
        return;
    }
    emit quitRequested();
}

// ---- workers --------------------------------------------------------------------------------

// Work for the main thread that a worker queues: done only while the agent exists.
void SentryApp::postHere(std::function<void()> work) {
    std::weak_ptr<bool> alive = m_alive;
    mainthread::post([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

void SentryApp::startWorker(std::function<void()> body) {
    // The token was free, so an earlier worker has given it back and is ending.
    if (m_worker.joinable()) m_worker.join();
    m_worker = std::thread([this, body = std::move(body)] {
        body();
        m_lock.release();
        postHere([this] { workerEnded(); });
    });
}

void SentryApp::workerEnded() {
    m_lastRun = DialogClock::current().seconds();
    refreshStatusItem();
    if (busy()) return; // a new worker took over meanwhile
    if (std::function<void()> next = std::exchange(m_whenIdle, nullptr)) {
        next();
        return;
    }
    if (m_quitWhenIdle && !m_logoutReceived) {
        m_quitWhenIdle = false;
        emit quitRequested();
    }
}

void SentryApp::waitForWorker() {
    if (!busy()) return;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!busy()) loop.quit();
    });
    poll.start(20);
    loop.exec();
}

void SentryApp::autoDecryptThreadFunc() {
    lowerPriority();
    postHere([this] { changeImageState(1); });
    TaskContext context(*m_progress);
    context.closing = m_options.closing;
    // Before the user starts the browser again.
    clearSkippedProfiles(context);
    autoDecrypt(context, dialogs());
    postHere([this] { changeImageState(m_isPaused ? 2 : 0); });
}

void SentryApp::sentryTaskThreadFunc(std::optional<QString> argument, QList<int> late) {
    lowerPriority();
    postHere([this] { changeImageState(1); });
    TaskContext context(*m_progress);
    context.closing = m_options.closing;
    // Nothing runs from defaults the user never gave: a damaged settings file stops it all.
    if (domainDamaged(kVornexDomain)) {
        WriteToLog("Automatic encryption and the checks did not run: the settings file is "
                   "damaged.");
        const bool quit = argument == kLogoutHook;
        mainthread::post([this, quit] {
            changeImageState(0);
            if (quit) emit quitRequested();
        });
        return;
    }
    if (argument) {
        // Without windows nobody can be asked for the passphrase: the items stay, and the
        // next log-in says so.
        if (m_windows) {
            autoEncrypt(context, dialogs());
        } else if (const PathList items = autoCryptItemsPresent(); !items.isEmpty()) {
            noteAutoEncryptNotDone(int(items.size()));
        }
    }

    context.sentryChecks = loadSentryChecks();
    const ScheduleDecision decision =
        dueChecks(context.sentryChecks, DialogClock::current().seconds(), argument.has_value());
    context.currTime = decision.currTime;
    context.late = late;
    // Checks missed while the computer slept, with those due now, each once, in list order.
    QList<int> due = decision.due;
    for (const int i : late)
        if (!due.contains(i)) due << i;
    std::sort(due.begin(), due.end());
    if (!due.isEmpty()) {
        context.bShutdown = context.bRestart = context.bLogoff = false;
        const int32_t code = sentry::runSentryTasks(due, context);
        // Leaving already, the user needs no closing action.
        if (!argument && code != 13) sentry::sendShutdown(context);
        // A run the user cancelled neither failed nor succeeded.
        if (code != 13 || !context.failedChecks.isEmpty()) {
            const QList<TaskContext::Failure> failed = context.failedChecks;
            postHere([this, failed] { runEnded(failed); });
        }
    }
    if (!argument) {
        if (const std::optional<int64_t> next =
                nextCheckAfter(context.sentryChecks, DialogClock::current().seconds())) {
            const int64_t when = *next;
            postHere([this, when] { wake(when); });
        }
    }
    const bool quit = argument == kLogoutHook;
    postHere([this, quit] {
        changeImageState(0);
        if (quit) emit quitRequested();
    });
}

// ---- the one-minute check ---------------------------------------------------------------------

// Each check is looked at in its own minute: the timer fires just after every minute begins.
void SentryApp::scheduleTimer() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 next = (now / 60000 + 1) * 60000 + 500;
    m_timer.start(int(next - now));
}

void SentryApp::periodicalCheck() {
    if (m_isPaused) return;
    const SentryCheckArray checks = loadSentryChecks();
    const int64_t now = DialogClock::current().seconds();
    const ScheduleDecision decision = dueChecks(checks, now, false);
    m_lastLooked = decision.currTime;
    if (decision.due.isEmpty()) {
        if (const std::optional<int64_t> next = nextCheckAfter(checks, now)) wake(*next);
        return;
    }
    if (!m_lock.tryTake()) {
        logSkipped(decision.due, checks);
        return;
    }
    startWorker([this] { sentryTaskThreadFunc(std::nullopt); });
}

// The timer's clock stood still while the computer slept: the minutes it did not look at are
// looked at now, at most a week of them.
void SentryApp::systemWoke() {
    if (m_options.timer) scheduleTimer();
    if (m_isPaused) return;
    const SentryCheckArray checks = loadSentryChecks();
    const int64_t now = DialogClock::current().seconds();
    const int64_t minute = dueChecks(checks, now, false).currTime;
    QList<int> late;
    if (m_lastLooked) {
        constexpr int64_t kWeek = 7 * 24 * 3600;
        for (int64_t t = std::max(*m_lastLooked + 60, minute - kWeek); t < minute; t += 60)
            for (const int i : dueChecks(checks, t, false).due)
                if (!late.contains(i)) {
                    late << i;
                    WriteToLog("\"%s\" was due at %s while the computer was asleep: it runs late, "
                               "now.",
                               checks.checkAtIndex(i).description.toUtf8().constData(),
                               localMinute(t).toUtf8().constData());
                }
    }
    if (late.isEmpty()) {
        periodicalCheck();
        return;
    }
    m_lastLooked = minute;
    if (!m_lock.tryTake()) {
        logSkipped(late, checks);
        return;
    }
    startWorker([this, late] { sentryTaskThreadFunc(std::nullopt, late); });
}

// Not run late, as the schedule says, but never passed over without a word.
void SentryApp::logSkipped(const QList<int>& due, const SentryCheckArray& checks) {
    for (const int i : due)
        WriteToLog("\"%s\" was due now but did not run: another run was still under way.",
                   checks.checkAtIndex(i).description.toUtf8().constData());
}

// Only a time still to come is asked for, and only where the computer may be woken; where it
// may not, the log says so once.
void SentryApp::wake(int64_t when) {
    if (when <= DialogClock::current().seconds() || m_lastWake == when) return;
    m_lastWake = when;
    bool woken = false;
    if (m_options.wakeAt) {
        woken = m_options.wakeAt(when);
    } else {
        if (!m_wakeAlarm) m_wakeAlarm = std::make_unique<WakeAlarm>();
        woken = m_wakeAlarm->arm(when);
    }
    if (!woken && !std::exchange(m_saidCannotWake, true))
        WriteToLog("The computer cannot be woken from sleep for the checks: that needs the "
                   "CAP_WAKE_ALARM privilege, which Vornex Sentry does not have. A check due "
                   "while the computer sleeps runs when it wakes.");
}

// ---- the end of the session -----------------------------------------------------------------

void SentryApp::beginSentryTask(const QString& announcement, std::function<void()> done) {
    if (m_sessionEnd == SessionEnd::Done || m_isPaused) {
        m_logoutReceived = true;
        done();
        return;
    }
    m_sessionEndWaiters.push_back(std::move(done));
    if (m_sessionEnd == SessionEnd::Running) {
        m_calledOffWhileRunning = false; // ending again: the session does end after all
        return;
    }
    m_sessionEnd = SessionEnd::Running;
    m_logoutReceived = true;
    // The passphrase dialog gives the user its three minutes from now, as when the hook starts
    // the agent.
    m_autoEncryptDlg = AutoEncryptDialog::autoEncryptDialog();
    const auto start = [this, announcement] {
        m_lock.take();
        startWorker([this, announcement] {
            sentryTaskThreadFunc(announcement);
            postHere([this] {
                m_sessionEnd = SessionEnd::Done;
                noteLogoutWorkDone();
                for (std::function<void()>& waiter : std::exchange(m_sessionEndWaiters, {}))
                    waiter();
                // Called off while the work ran: the session goes on, as if it had never ended.
                if (std::exchange(m_calledOffWhileRunning, false)) sessionEndCalledOff();
            });
        });
    };
    if (m_lock.tryTake()) {
        m_lock.release();
        start();
    } else {
        m_whenIdle = start;
    }
}

// Back to the running state: nothing of the first attempt is left, so the next real end runs
// all of the work (here or in the hook), and Exit quits again.
void SentryApp::sessionEndCalledOff() {
    if (m_sessionEnd == SessionEnd::Running) {
        m_calledOffWhileRunning = true;
        return;
    }
    m_sessionEnd = SessionEnd::None;
    m_logoutReceived = false;
    takeLogoutWorkNote();
    emit stateChanged();
}
