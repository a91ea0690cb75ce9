// Vornex Wipe destroys leftover data on whole volumes or in memory. The user picks a mode and,
// for the disk modes, one or more volumes, and presses Start; a worker thread at low priority
// then runs the wipes while the window shows a label and a progress bar, and Close turns into
// Cancel.
//
// WipeController holds every rule of the window: which controls are enabled, the questions
// before, during and after a wipe, the volume table kept in step with the mount table, the
// worker and its messages to the main thread. The window is a WipeWindowView: it shows what it
// is told and reports what the user did through the controller's actions. Alerts go through
// the alert facility (dialogs/alert.h) on the main thread, the worker's too.
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"
#include "diskwipe/wipe_volumes.h"
#include "operations/wipe.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class AboutDialog;
class EngineGuard;
class MountTableWatcher;
class QThread;

// The modes by their tags.
enum class WipeMode {
    Standard = 0, // the free space of each volume chosen
    Memory = 1,   // free memory and swap; needs no volume
    Thorough = 2, // the slack of every file, then the free space
    Complete = 3, // every file deleted securely, then the free space
};

class VXF_API WipeWindowView {
  public:
    virtual ~WipeWindowView() = default;
    // The volume table's rows, none of them selected.
    virtual void setVolumes(const QList<WipeVolume>& volumes) = 0;
    // The rows selected, in table order.
    virtual QList<int> selectedRows() const = 0;
    virtual WipeMode mode() const = 0;
    virtual void setStartEnabled(bool enabled) = 0;
    // The mode buttons and the table: rows can be selected only while it is enabled.
    virtual void setControlsEnabled(bool enabled) = 0;
    // "Close", or "Cancel" while a wipe runs.
    virtual void setCloseTitle(const QString& title) = 0;
    virtual void setOptionsEnabled(bool enabled) = 0;
    // The menu item with tag 1000 (the preferences): enabled only while no wipe runs.
    virtual void setMenuItemEnabled(bool enabled) = 0;
    // The label, drawn at once.
    virtual void setLabel(const QString& text) = 0;
    virtual void setProgress(int percent) = 0;
    // The bar runs indeterminate and animated while files are counted.
    virtual void setIndeterminate(bool indeterminate) = 0;
    // The window goes, and with it the program.
    virtual void closeWindow() = 0;
};

class WipeController;

// What a test sees of the worker: called on the worker thread at a defined point, which the
// worker leaves only once the call returns, so a test can hold it there while it changes the
// world around it. The product never sets one.
class VXF_API WipeWorkerObserver {
  public:
    virtual ~WipeWorkerObserver() = default;
    // The engine's first report while it fills the free space of volume.
    virtual void fillingFreeSpace(const WipeVolume& volume) { (void)volume; }
};

// The worker's side: the mode and the volumes chosen at Start, progress for the window, the
// cancel, and questions for the user on the main thread. It is the monitor of the wipes it runs.
class VXF_API WipeWorker : public WipeMonitor {
  public:
    WipeWorker(WipeController& controller, WipeMode mode, QList<WipeVolume> volumes);

    WipeMode mode() const { return m_mode; }
    const QList<WipeVolume>& volumes() const { return m_volumes; }

    // "Update Progress": the bar at value per cent, and the label when text is not null.
    // Reports that change nothing visible but the label come at most every few hundredths of a
    // second; force sends one in any case.
    void post(const QString& text, int value, bool force = true);
    void setCounting(bool counting);
    // An alert shown on the main thread; while the program is quitting, the answer that does not
    // go on, without asking.
    int alert(const Alert& alert);

    // False once Cancel was pressed (killThread).
    bool shouldContinue() override;
    void engineProgress(int64_t done, int64_t total, const char* text) override;
    void walkStep(VolumeWalkStep step, const QByteArray& path, uint32_t processed) override;

    // What the modes do: the program's work.
    void run();

  private:
    void wipeMemory();
    void wipeDiskStandard(const WipeVolume& volume);
    void wipeDiskThorough(const WipeVolume& volume);
    void wipeDisksComplete();
    void wipeFreeSpace(const WipeVolume& volume, int from);
    void showError(int32_t code);
    void nothingToDo(const QString& title, const WipeVolume& volume);
    void noteFreeSpace(const WipeVolume& volume, const VolumeWipeReport& report);
    void noteReserve(const WipeVolume& volume, uint64_t bytes);

    WipeController& m_controller;
    WipeMode m_mode;
    QList<WipeVolume> m_volumes;
    // The engine's reports of the running stage go from m_from to 100 per cent.
    int m_from = 0;
    // Items of the running walk: its reports go from 0 to 30 per cent.
    uint32_t m_total = 0;
    QString m_lastText;
    int m_lastValue = -1;
    int64_t m_lastPost = 0;
    // The volume whose free space is being filled, until its first report reached the observer.
    const WipeVolume* m_filling = nullptr;
    QStringList m_notes;      // what the user is told at the end
    bool m_unreached = false; // some free space stayed out of reach
};

class VXF_API WipeController : public QObject {
    Q_OBJECT

  public:
    // The name of the program, for recovery of an interrupted free-space wipe among others.
    static const char* const kProgramName;
    static const QString kHelpPage;   // "html/wipe.html"
    static const QString kOptionsTab; // "Secure Delete"
    static constexpr int kOptionsChecks = 15;
    static constexpr int kOptionsCheckMs = 1000;

    explicit WipeController(WipeWindowView& view, QObject* parent = nullptr);
    // A wipe still running is cancelled and waited for.
    ~WipeController() override;
    WipeController(const WipeController&) = delete;
    WipeController& operator=(const WipeController&) = delete;

    // The start of the program, before its window is shown: the question about a fill file an
    // interrupted wipe left behind, the volume table, and the watch on table (the mount table).
    void launch(const QByteArray& table = kMountTable);

    // ---- the user's actions ----
    void itemSelect() { updateStartButton(); }
    void typeSelect() { updateStartButton(); }
    void pressStart();
    // Cancel while a wipe runs; otherwise the window closes.
    void pressClose();
    void pressHelp();
    void pressOptions();
    void openAboutPanel();
    // The window is to close or the program to quit: true when it may, that is when no wipe
    // runs, or when the user chose to quit and the wipe has ended since.
    bool applicationShouldTerminate();
    // The program is asked to end from outside (a signal, the session ending): a running wipe
    // is cancelled, and once it has ended the window closes. Returns at once.
    void stopAll();

    // The volume table afresh, the selection cleared; nothing happens when it is the same.
    void mountAndUnmountNotification();

    bool threadIsRunning() const { return m_threadIsRunning; }
    bool appIsTerminated() const { return m_appIsTerminated; }
    const QList<WipeVolume>& volumes() const { return m_volumes; }

    // What the worker thread does; by default the modes (WipeWorker::run).
    using Work = std::function<void(WipeWorker&)>;
    void setWork(Work work) { m_work = std::move(work); }
    // Told of the worker's steps (a test's); null by default.
    void setObserver(WipeWorkerObserver* observer) { m_observer = observer; }

  signals:
    // The channel from the worker thread, handled on the main thread.
    void updateProgress(const QString& text, bool hasText, int value); // "Update Progress"
    void countingChanged(bool counting);
    void endThread(); // "End Thread"
    // The worker thread is gone (also when the program was quitting).
    void workerFinished();

  private:
    friend class WipeWorker;

    void updateStartButton();
    void startThread(WipeMode mode, const QList<WipeVolume>& volumes);
    void updateNotification(const QString& text, bool hasText, int value);
    void endThreadNotification();
    void threadFinished();
    void waitForWorker();
    // Asks the worker to stop, its I/O no longer in the idle class.
    void cancelWorker();
    void checkPreferencesLoaded();

    WipeWindowView& m_view;
    QList<WipeVolume> m_volumes;
    QByteArray m_table;
    std::unique_ptr<MountTableWatcher> m_watcher;
    std::unique_ptr<AboutDialog> m_about;
    Work m_work;
    WipeWorkerObserver* m_observer = nullptr;

    QThread* m_thread = nullptr;
    std::unique_ptr<WipeWorker> m_worker;
    std::unique_ptr<EngineGuard> m_engine;
    std::atomic<bool> m_threadIsRunning{false};
    std::atomic<bool> m_appIsTerminated{false};
    std::atomic<bool> m_killThread{false};
    std::atomic<pid_t> m_workerThreadId{0}; // the kernel's id of the worker thread while it runs

    QTimer m_optionsTimer;
    int m_optionsChecks = 0;
};

// The calling thread at the lowest CPU priority (nice 19) and in the idle I/O class, so a wipe
// takes only what the rest of the system leaves. False when either could not be set.
VXF_API bool lowerThreadPriority();
// A thread of this process back in the ordinary (best-effort) I/O class: a wipe the user stopped
// is no longer background work, and its last writes would otherwise wait for every other
// program's. False when it could not be set.
VXF_API bool restoreThreadIoPriority(pid_t thread);
