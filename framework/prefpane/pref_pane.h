// Opens the preference editor on a tab for a program that needs a setting first, and keeps the
// two flags its notifications set: the settings changed, the editor is up. The platform's
// implementation is installed by the program; without one, opening does nothing.
#pragma once

#include "framework_export.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

class QEventLoop;

class VXF_API PrefPane {
  public:
    PrefPane() = default;
    virtual ~PrefPane() = default;
    PrefPane(const PrefPane&) = delete;
    PrefPane& operator=(const PrefPane&) = delete;

    // The installed launcher (an inert one when none is installed).
    static PrefPane* prefPane();
    // nullptr removes it. The caller keeps ownership.
    static void install(PrefPane* pane);

    // Returns at once; the editor comes up on its own.
    virtual void openPreferencesWithTab(const QString& tab) = 0;
    // Whether a process of that name runs.
    virtual bool findProcess(const QString& name) const = 0;
    // Sent to the editor; the launcher's own does nothing.
    virtual void switchToTab(const QString&) {}

    bool isDefaultsChanged() const { return m_defaultsChanged.load(); }
    void resetDefaultsChanged() { m_defaultsChanged = false; }
    bool preferencesLoaded() const { return m_preferencesLoaded.load(); }

    // The notification handler: "Defaults Changed" and "Preferences Loaded" set their flags.
    void callbackForPreferences(const QString& notification);

    // After resetDefaultsChanged and openPreferencesWithTab: lets the caller's event loop run
    // until the editor reports changed settings (true), or until no change can come any more
    // (false): opening failed and the user was told so, or the editor went away without a
    // change, or the program was asked to quit. Without an application object it looks again
    // every second.
    bool waitForDefaultsChanged();

    static const QString kObservedObject;    // "com.vornexsoft"
    static const QString kDefaultsChanged;   // "Defaults Changed"
    static const QString kPreferencesLoaded; // "Preferences Loaded"

  protected:
    void setPreferencesLoaded(bool loaded) { m_preferencesLoaded = loaded; }
    // An opening begins: a wait that follows lasts until it ends one way or the other.
    void openingStarted() { m_openingEnded = false; }
    // Nothing more will come of the last opening; waits end.
    void openingEnded();

  private:
    void wakeWaits();

    std::atomic<bool> m_defaultsChanged{false};
    std::atomic<bool> m_preferencesLoaded{false};
    std::atomic<bool> m_openingEnded{false};
    std::mutex m_waitsMutex;
    std::vector<QEventLoop*> m_waits;
};
