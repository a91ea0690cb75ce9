// Opens the preference editor on a tab for a program that needs a setting first, and keeps the
// two flags its notifications set: the settings changed, the editor is up. The platform's
// implementation is installed by the program; without one, opening does nothing.
#pragma once

#include <QString>

#include <atomic>

class PrefPane {
  public:
    virtual ~PrefPane() = default;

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

    static const QString kObservedObject;    // "com.vornexsoft"
    static const QString kDefaultsChanged;   // "Defaults Changed"
    static const QString kPreferencesLoaded; // "Preferences Loaded"

  protected:
    void setPreferencesLoaded(bool loaded) { m_preferencesLoaded = loaded; }

  private:
    std::atomic<bool> m_defaultsChanged{false};
    std::atomic<bool> m_preferencesLoaded{false};
};
