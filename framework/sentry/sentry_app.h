// The agent: start-up in its two modes, the status item and its menu, pause, the one-minute
// check, the worker runs under the busy token (automatic decryption at start, the timed checks,
// the log-out work), the end of the session, and quitting.
//
// Normal mode: an icon in the tray; the archive of the last log-out is decrypted; every minute
// the checks whose minute has come run; when the session ends (the desktop's session manager,
// or logind before a shutdown) the auto-crypt list is encrypted and the log-out checks run
// before the session may go on. Log-out mode ("logouthook", started by the log-out hook): no
// tray icon; the same log-out work, then the agent quits.
#pragma once

#include "framework_export.h"

#include "checks/sentry_check_array.h"
#include "dialogs/app_services.h"
#include "dialogs/views.h"
#include "sentry/auto_crypt.h"
#include "sentry/busy_token.h"
#include "sentry/sentry_views.h"
#include "sentry/task_context.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class AboutDialog;
class AgentViews;
class ClosingFacility;
class LogindWatch;
class SentryProgress;
class WakeAlarm;

class VXF_API SentryApp : public QObject {
    Q_OBJECT

  public:
    struct Options {
        bool logoutHook = false;
        // The closing action's facilities; null: the desktop's.
        ClosingFacility* closing = nullptr;
        // The wake-up request, false where waking the computer is not permitted; unset: the
        // kernel's alarm timer (WakeAlarm).
        std::function<bool(int64_t)> wakeAt;
        // Listen to logind for shutdowns, under a delay inhibitor.
        bool watchLogind = true;
        // The one-minute check.
        bool timer = true;
    };

    explicit SentryApp(Options options);
    ~SentryApp() override;

    // Everything of start-up, in order; in log-out mode the worker is under way afterwards.
    void finishLaunching();

    // The status menu: items in order, and what choosing one does.
    enum MenuItem { PauseItem, PreferencesItem, HelpItem, AboutItem, ExitItem };
    QList<StatusMenuItem> menuItems() const;
    void chooseMenuItem(int item);
    // An item whose title holds "Exit" or "Pause" is enabled only while no worker runs.
    static bool validateMenuItem(const QString& title, bool controlButtonsState);
    void pressPause();
    void pressPreferences();
    void pressHelp();
    void pressAbout();
    void pressExit();
    // Another start of the agent: the status item shows itself.
    void showStatus();

    // The minute's check: nothing while paused; a worker for the checks due now, unless one is
    // running, in which case the log says which due checks were not run.
    void periodicalCheck();
    // The computer woke from sleep: the timer is set again at once, and a check whose minute
    // passed while it slept runs now, once, and the log says it ran late.
    void systemWoke();

    // The session is ending ("logout", "shutdown", "restart"): the log-out work (the
    // auto-crypt list, then the log-out checks) runs once, done is called (on the main thread)
    // when it has finished; at once while paused or when it already ran for this session end.
    void beginSentryTask(const QString& announcement, std::function<void()> done);
    // The end of the session was called off: a later one runs the work again, and Exit quits.
    // Called off while the work runs, this takes effect when the work is done.
    void sessionEndCalledOff();
    bool sessionEnding() const { return m_sessionEnd != SessionEnd::None; }

    bool isPaused() const { return m_isPaused.load(); }
    bool controlButtonsState() const { return m_controlButtonsState.load(); }
    // As shown: Failed over Normal while a failure is not yet seen.
    StatusIcon statusIcon() const;
    // The tray's tooltip and the status window's next check.
    QString toolTip() const;
    QString nextCheckText() const;
    bool busy() const { return m_lock.isHeld(); }
    SentryProgress& progress() { return *m_progress; }
    LogindWatch* logind() const { return m_logind; }
    // Lets the event loop run until no worker runs.
    void waitForWorker();

  signals:
    // The agent is to end: log-out mode done, or Exit.
    void quitRequested();
    void stateChanged();

  private:
    enum class SessionEnd { None, Running, Done };

    void changeImageState(int state);
    void refreshStatusItem();
    void tellWhereTheAgentLives();
    void postHere(std::function<void()> work);
    void startWorker(std::function<void()> body);
    void workerEnded();
    void sentryTaskThreadFunc(std::optional<QString> argument, QList<int> late = {});
    void runEnded(const QList<TaskContext::Failure>& failed);
    void autoDecryptThreadFunc();
    void scheduleTimer();
    void logSkipped(const QList<int>& due, const SentryCheckArray& checks);
    void wake(int64_t when);
    AutoCryptDialogs dialogs() const;

    Options m_options;
    std::unique_ptr<SentryProgress> m_progress;
    std::unique_ptr<AgentViews> m_views;
    ViewFactory* m_previousViews = nullptr;
    ApplicationServices* m_previousServices = nullptr;
    std::unique_ptr<AutoEncryptDialog> m_autoEncryptDlg;
    std::unique_ptr<AutoDecryptDialog> m_autoDecryptDlg;
    std::unique_ptr<AutoOverwriteDialog> m_autoOverwriteEncryptDlg;
    std::unique_ptr<AutoOverwriteDialog> m_autoOverwriteDecryptDlg;
    std::unique_ptr<StatusItemView> m_statusItem;
    std::unique_ptr<AboutDialog> m_about;
    LogindWatch* m_logind = nullptr;
    QTimer m_timer;
    BusyToken m_lock;
    std::thread m_worker;
    std::atomic<bool> m_isPaused{false};
    std::atomic<bool> m_controlButtonsState{true};
    std::atomic<bool> m_logoutReceived{false};
    StatusIcon m_icon = StatusIcon::Normal;
    // The checks of the last run that failed, until a run succeeds or the user looks.
    QStringList m_failedChecks;
    SessionEnd m_sessionEnd = SessionEnd::None;
    bool m_calledOffWhileRunning = false;
    bool m_windows = false;
    std::vector<std::function<void()>> m_sessionEndWaiters;
    std::function<void()> m_whenIdle;
    bool m_quitWhenIdle = false;
    std::optional<int64_t> m_lastWake;
    std::optional<int64_t> m_lastRun;
    // The last minute the timer looked at.
    std::optional<int64_t> m_lastLooked;
    std::unique_ptr<WakeAlarm> m_wakeAlarm;
    bool m_saidCannotWake = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
