// What the agent asks of a user interface beyond the framework's dialogs: its progress window,
// its status item in the desktop's tray, and alerts that close themselves after a while (nobody
// may be at the screen). The agent's program installs one SentryViewFactory; without one the
// agent has no windows (log-out mode where no display can be reached).
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The progress window; every call comes on the main thread.
class VXF_API SentryProgressView {
  public:
    virtual ~SentryProgressView() = default;
    // Shows the window in front of everything, the agent brought to the front.
    virtual void show() = 0;
    virtual void close() = 0;
    virtual void setText(const QString& text) = 0;
    // 0 to 100.
    virtual void setProgress(double percent) = 0;
    virtual void setIndeterminate(bool animated) = 0;
    // True: above every other window (the status-window level); false: just above ordinary
    // windows, so that an alert is not hidden behind it.
    virtual void setAboveAll(bool aboveAll) = 0;
};

// Failed: the last run had a check that failed, until a run succeeds or the user looks (the
// menu, the status window).
enum class StatusIcon { Normal, Busy, Pause, Failed };

// What the status item's chosen callback gets when the user opens its menu.
constexpr int kStatusItemOpened = -1;

struct VXF_API StatusMenuItem {
    QString title;
    bool enabled = true;
    bool separatorBefore = false;
};

// The icon in the desktop's tray with its menu; every call comes on the main thread.
class VXF_API StatusItemView {
  public:
    virtual ~StatusItemView() = default;
    virtual void setIcon(StatusIcon icon) = 0;
    // The menu's items, in order, as they are to be shown now.
    virtual void setItems(const QList<StatusMenuItem>& items) = 0;
    // The tooltip: the state, and the next check or that the agent is paused.
    virtual void setToolTip(const QString& text) { (void)text; }
    // The next timed check ("<name>, <when>") or that the agent is paused, and when the last run
    // ended, as shown to the user.
    virtual void setSchedule(const QString& nextCheck, const QString& lastRun) {
        (void)nextCheck;
        (void)lastRun;
    }
    // The agent was started again: it shows where it is (its status window).
    virtual void present() {}
};

class VXF_API SentryViewFactory {
  public:
    virtual ~SentryViewFactory() = default;
    // cancel is called (on the main thread) when the user presses the window's Cancel button.
    // nullptr when the layout "SentryProgress" cannot be loaded.
    virtual std::unique_ptr<SentryProgressView>
    makeSentryProgressView(std::function<void()> cancel) = 0;
    // chosen is called with the item's index when the user picks an item of the menu, and with
    // kStatusItemOpened when the user opens the menu.
    virtual std::unique_ptr<StatusItemView> makeStatusItemView(std::function<void(int)> chosen) = 0;
    // Shows the alert until the user answers it (1, 0, -1 as the buttons) or timeoutSeconds
    // pass (nullopt).
    virtual std::optional<int> runTimedAlert(const Alert& alert, int timeoutSeconds) = 0;

    // A desktop notification: for what the user should hear of without being asked.
    virtual void notify(const QString& summary, const QString& body) {
        (void)summary;
        (void)body;
    }

    // The installed factory, or null when the agent has no windows.
    static SentryViewFactory* current();
    static void install(SentryViewFactory* factory);
};
