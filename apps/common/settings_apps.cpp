/*
 * Builds and runs two settings programs on one shared path. runSettingsProgram parses the
 * arguments, answers the ones that need no window, creates the application object and the
 * services, and then calls the program's own function, which holds its window on the stack until
 * the event loop ends. PreferencesApp and SetupApp each wire a window, a factory and a controller
 * together. The preferences also have a bus service, which decides whether this start shows a
 * window at all, and a watcher that reports changed settings to the controller.
 */
#include "settings_apps.h"

#include "program_services.h"
#include "program_start.h"

#include "action_dialog.h"
#include "qt_view_factory.h"

#include "programs/command_line.h"
#include "settings/volumes.h"
#include "vornex/sdk.h"

#include <QApplication>

#include <cstdio>
#include <functional>
#include <vector>

// ---- Vornex Preferences
// ------------------------------------------------------------------------------

PreferencesApp::PreferencesApp() : m_window(std::make_unique<QtPrefsWindow>()) {
    // The controller is built on the window and the factory, so the factory learns its window
    // first, and the window gets its controller last. The members are declared in this order too:
    // the watcher, the service and the controller are destroyed before the window they work on.
    m_factory.setWindow(m_window.get());
    m_controller = std::make_unique<VornexPrefsController>(*m_window, m_factory);
    m_window->attach(m_controller.get());
    // Both callbacks go through m_controller, which therefore has to exist before the service is
    // started.
    m_service = std::make_unique<PreferencesService>(
        [this](const QString& tab) { m_controller->switchToTab(tab); },
        [this] { return m_controller->currentTabLabel(); });
}

PreferencesApp::~PreferencesApp() {
    // May be the second release, as closing the window already calls it; this one covers an end
    // without a close.
    m_service->release();
}

bool PreferencesApp::start(const QString& tab) {
    // Asked before anything is shown: when another instance takes the tab, this window never
    // appears and no watcher is made.
    if (m_service->start(tab) == PreferencesService::Role::HandedOver) return false;
    m_controller->didSelect();
    placeOnScreen(m_window.get());
    if (tab.isEmpty())
        m_window->bringToFront();
    else
        m_controller->switchToTab(tab);
    // Launchers waiting for a change stop waiting once the window is gone.
    QObject::connect(m_window.get(), &QtPrefsWindow::closed, m_window.get(),
                     [this] { m_service->release(); });
    // Made only for a start that keeps its window. The window is the connection's context object,
    // so no change is delivered once it is destroyed.
    m_watcher = std::make_unique<PreferencesWatcher>();
    QObject::connect(m_watcher.get(), &PreferencesWatcher::defaultsChanged, m_window.get(),
                     [this] { m_controller->domainChanged(); });
    // Comes last, when the window is placed, its tab is chosen and changes are being watched.
    if (m_service->role() == PreferencesService::Role::First) m_service->announceLoaded();
    return true;
}

// ---- Vornex Setup
// ----------------------------------------------------------------------------------------

SetupApp::SetupApp() : m_window(std::make_unique<QtSetupWindow>()) {
    m_factory.setWindow(m_window.get());
    // The volumes are asked of the factory at each call, not captured once here.
    m_controller = std::make_unique<setup::Controller>(*m_window, m_factory,
                                                       [this] { return m_factory.volumes(); });
    m_window->attach(m_controller.get());
}

SetupApp::~SetupApp() = default;

void SetupApp::start() {
    m_controller->awakeFromNib();
}

// Resources of a static library are registered by hand, at global scope.
static void registerSettingsIcons() {
    // Q_INIT_RESOURCE declares a function in the enclosing namespace, so inside the unnamed
    // namespace below it would name one that does not exist.
    Q_INIT_RESOURCE(settings_icons);
}

// ---- running
// ----------------------------------------------------------------------------------------------

namespace {

// The preferences take the tab to open on: --tab LABEL or --tab=LABEL.
struct CommandLine : ProgramCommandLine {
    QString tab;
};

CommandLine parse(int argc, char** argv, bool takesTab) {
    CommandLine line;
    QString tab;
    // The shared parser fills only the base part of line. The tab is gathered in a local variable
    // by the callback, which returns false for an argument that is not its own, and is copied over
    // afterwards.
    static_cast<ProgramCommandLine&>(line) = parseProgramCommandLine(
        argc, argv, false,
        [&tab, takesTab](const QByteArray& argument, int count, char** values, int& i,
                         ProgramCommandLine& parsed) {
            if (!takesTab) return false;
            if (argument == "--tab") {
                // A --tab at the very end has no label, which makes the command line bad.
                // Otherwise ++i also consumes the label: for "--tab Decrypt" at positions 1 and 2,
                // i ends at 2, so the label is not parsed again as an argument.
                if (i + 1 >= count)
                    parsed.bad = true;
                else
                    tab = QString::fromLocal8Bit(values[++i]);
                return true;
            }
            if (!argument.startsWith("--tab=")) return false;
            // "--tab=" is 6 bytes long, so "--tab=Decrypt" gives "Decrypt". A bare "--tab=" gives
            // an empty tab, the same as no option; of several tabs the last one counts.
            tab = QString::fromLocal8Bit(argument.mid(6));
            return true;
        });
    line.tab = tab;
    return line;
}

const char kPreferencesUsage[] =
    "Usage: vornex-preferences [--tab LABEL]\n"
    "Edits every setting of the Vornex suite. Each change is saved at once.\n\n"
    "  --tab LABEL  open on that tab: Encrypt, Decrypt, Secure Delete, Vornex Text,\n"
    "               Vornex Sentry or AutoCrypt\n"
    "  --help       this text\n"
    "  --version    the engine's version\n\n"
    "One window runs per session: a later start brings it to the front on its tab.\n";

const char kSetupUsage[] =
    "Usage: vornex-setup\n"
    "Leads through the first settings of the Vornex suite. Starting it resets every setting\n"
    "to its default; the settings it replaces are kept aside, and its first page can put\n"
    "them back.\n\n"
    "  --help     this text\n"
    "  --version  the engine's version\n";

// Answers --help and --version; -1 when the program is to run.
int answered(const CommandLine& line, const char* usage, const char* program) {
    // Checked first, so a bad command line ends with status 2 even if it also asks for help or the
    // version.
    if (line.bad) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (line.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (line.version) {
        InitVornexSDK();
        std::printf("%s %s\n", program, GetSDKDate());
        KillVornexSDK();
        return 0;
    }
    return -1;
}

// A request to end (the session's end, Ctrl-C) keeps what is being typed: the field loses its
// focus, which saves it as leaving it would; the dialogs up answer as if closed, and the
// program quits.
void endInOrder(QtViewFactory& views) {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    views.stopAll();
    QCoreApplication::quit();
}

// What tells the two programs apart before their windows.
struct SettingsProgram {
    const char* executable;
    const char* name;
    const char* usage;
    bool takesTab;
};

// The command line, the application object and the program's services, then runWindow, which
// answers the exit status.
int runSettingsProgram(int argc, char** argv, const SettingsProgram& program,
                       const std::function<int(QApplication&, const CommandLine&)>& runWindow) {
    // Parsed and answered before QApplication exists, so that --help and --version work without a
    // display.
    CommandLine line = parse(argc, argv, program.takesTab);
    if (const int status = answered(line, program.usage, program.executable); status >= 0)
        return status;
    // QApplication keeps references to this count and the argument vector, so both are declared
    // before it and outlive it. It also lowers the count as it removes its own options, and the
    // check below relies on that.
    int qtArgc = line.qtArgc();
    QApplication app(qtArgc, line.qtArguments.data());
    if (const int status =
            refuseUnknownOptions(qtArgc, line.qtArguments.data(), QString::fromUtf8(program.usage));
        status >= 0)
        return status;
    registerSettingsIcons();
    const QString executable = QString::fromLatin1(program.executable);
    nameProgram(executable, QString::fromLatin1(program.name),
                QStringLiteral(":/vornex/icons/%1.svg").arg(executable));
    // Both claim their bus name themselves (PreferencesService) and are the preferences: no
    // instance, no launcher.
    ProgramSetup setup;
    // With busName left empty the constructor claims nothing, so handedOver() stays false and
    // needs no check. The dialogs stay on by default, and endInOrder needs their views.
    setup.prefPane = false;
    ProgramServices services(setup);
    // In place before runWindow builds the window and removed after it returns, so it covers the
    // window's whole life.
    const auto ending = services.whenEndRequested([&services] { endInOrder(services.views()); });
    return runWindow(app, line);
}

} // namespace

int runPreferences(int argc, char** argv) {
    return runSettingsProgram(argc, argv,
                              {"vornex-preferences", "Vornex Preferences", kPreferencesUsage, true},
                              [](QApplication& app, const CommandLine& line) {
                                  PreferencesApp preferences;
                                  // After a hand-over the event loop is never entered, and the
                                  // start ends with status 0.
                                  return preferences.start(line.tab) ? app.exec() : 0;
                              });
}

int runSetup(int argc, char** argv) {
    return runSettingsProgram(argc, argv, {"vornex-setup", "Vornex Setup", kSetupUsage, false},
                              [](QApplication& app, const CommandLine&) {
                                  SetupApp assistant;
                                  assistant.start();
                                  return app.exec();
                              });
}
