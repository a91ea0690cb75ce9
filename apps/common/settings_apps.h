// The programs Vornex Preferences and Vornex Setup, put together from the rules
// (framework/settings), the Qt windows and the session bus.
#pragma once

#include "prefs_views.h"
#include "setup_window.h"

#include "prefpane/preferences_watcher.h"
#include "settings/preferences_service.h"

#include <memory>

// Vornex Preferences: the window, its rules, its service on the bus and the watcher that makes
// it reload when another program stores the settings.
class PreferencesApp {
  public:
    PreferencesApp();
    ~PreferencesApp();

    // Claims the bus name and shows the window on tab (its stored tab when empty), or hands tab
    // to the window already running. False when it was handed over: this start is done.
    bool start(const QString& tab);

    QtPrefsWindow& window() { return *m_window; }
    VornexPrefsController& controller() { return *m_controller; }
    QtSettingsFactory& factory() { return m_factory; }
    PreferencesService& service() { return *m_service; }

  private:
    std::unique_ptr<QtPrefsWindow> m_window;
    QtSettingsFactory m_factory;
    std::unique_ptr<VornexPrefsController> m_controller;
    std::unique_ptr<PreferencesService> m_service;
    std::unique_ptr<PreferencesWatcher> m_watcher;
};

// Vornex Setup: its window and rules. start() resets the settings (see setup_assistant.h).
class SetupApp {
  public:
    SetupApp();
    ~SetupApp();
    void start();

    QtSetupWindow& window() { return *m_window; }
    setup::Controller& controller() { return *m_controller; }
    QtSettingsFactory& factory() { return m_factory; }

  private:
    std::unique_ptr<QtSetupWindow> m_window;
    QtSettingsFactory m_factory;
    std::unique_ptr<setup::Controller> m_controller;
};

// The whole programs: parse the command line and run until the window closes.
int runPreferences(int argc, char** argv);
int runSetup(int argc, char** argv);
