// The launcher of the desktop programs: opens the preferences program on a tab over the session
// bus, starting it when its service name has no owner, and keeps the two flags from the suite's
// notifications.
//
// A program installs one after its application object, on the thread that shows its views:
//     DBusPrefPane pane;
//     PrefPane::install(&pane);
//     ...
//     PrefPane::install(nullptr);
// Everything runs on that thread's event loop: openPreferencesWithTab returns at once, and the
// opening goes on while the program runs its loop (a dialog, or PrefPane::waitForDefaultsChanged).
#pragma once

#include "framework_export.h"

#include "prefpane/pref_pane.h"
#include "prefpane/preferences_watcher.h"

#include <QObject>
#include <QString>

#include <chrono>

class VXF_API DBusPrefPane : public QObject, public PrefPane {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kStartTimeout{15000};

    // program: the preferences executable (empty: vornex-preferences found beside this
    // program, looked up at each opening); startTimeout: how long a started program may take
    // to own its service name.
    explicit DBusPrefPane(const QString& program = QString(),
                          std::chrono::milliseconds startTimeout = kStartTimeout,
                          QObject* parent = nullptr);

    void openPreferencesWithTab(const QString& tab) override;
    // Compares the name of each of the user's processes' executables.
    bool findProcess(const QString& name) const override;

    PreferencesWatcher& watcher() { return m_watcher; }

  private:
    void open(const QString& tab);
    void startProgram(const QString& program, const QString& tab);
    void reached(const QString& tab);
    void failed(const QString& title, const QString& text);

    QString m_program;
    std::chrono::milliseconds m_startTimeout;
    PreferencesWatcher m_watcher;
};
