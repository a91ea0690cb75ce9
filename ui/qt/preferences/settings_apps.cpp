#include "settings_apps.h"

#include "action_dialog.h"
#include "front_end_app.h"
#include "layouts.h"
#include "qt_view_factory.h"

#include "preferences/preferences.h"
#include "programs/command_line.h"
#include "programs/end_requests.h"
#include "settings/volumes.h"
#include "vornex/sdk.h"

#include <QApplication>

#include <cstdio>
#include <vector>

// ---- Vornex Preferences
// ------------------------------------------------------------------------------

PreferencesApp::PreferencesApp() : m_window(std::make_unique<QtPrefsWindow>()) {
    m_factory.setWindow(m_window.get());
    m_controller = std::make_unique<VornexPrefsController>(*m_window, m_factory);
    m_window->attach(m_controller.get());
    m_service = std::make_unique<PreferencesService>(
        [this](const QString& tab) { m_controller->switchToTab(tab); },
        [this] { return m_controller->currentTabLabel(); });
}

PreferencesApp::~PreferencesApp() {
    m_service->release();
}

bool PreferencesApp::start(const QString& tab) {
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
    m_watcher = std::make_unique<PreferencesWatcher>();
    QObject::connect(m_watcher.get(), &PreferencesWatcher::defaultsChanged, m_window.get(),
                     [this] { m_controller->domainChanged(); });
    if (m_service->role() == PreferencesService::Role::First) m_service->announceLoaded();
    return true;
}

// ---- Vornex Setup
// ----------------------------------------------------------------------------------------

SetupApp::SetupApp() : m_window(std::make_unique<QtSetupWindow>()) {
    m_factory.setWindow(m_window.get());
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
    static_cast<ProgramCommandLine&>(line) = parseProgramCommandLine(
        argc, argv, false,
        [&tab, takesTab](const QByteArray& argument, int count, char** values, int& i,
                         ProgramCommandLine& parsed) {
            if (!takesTab) return false;
            if (argument == "--tab") {
                if (i + 1 >= count)
                    parsed.bad = true;
                else
                    tab = QString::fromLocal8Bit(values[++i]);
                return true;
            }
            if (!argument.startsWith("--tab=")) return false;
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

void nameApplication(const QString& executable, const QString& name) {
    QApplication::setApplicationName(executable);
    QApplication::setApplicationDisplayName(name);
    QApplication::setApplicationVersion(QStringLiteral(VORNEX_VERSION));
    QApplication::setDesktopFileName(executable);
    loadSuiteResources();
    registerSettingsIcons();
    QApplication::setWindowIcon(QIcon::fromTheme(
        executable, QIcon(QStringLiteral(":/vornex/icons/%1.svg").arg(executable))));
    alertDamagedSettings();
    Preferences::initWithDomain(kVornexDomain);
}

// A request to end (the session's end, Ctrl-C) keeps what is being typed: the field loses its
// focus, which saves it as leaving it would; the dialogs up answer as if closed, and the
// program quits.
void endInOrder(QtViewFactory& views) {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    views.stopAll();
    QCoreApplication::quit();
}

} // namespace

int runPreferences(int argc, char** argv) {
    CommandLine line = parse(argc, argv, true);
    if (const int status = answered(line, kPreferencesUsage, "vornex-preferences"); status >= 0)
        return status;
    int qtArgc = int(line.qtArguments.size()) - 1;
    QApplication app(qtArgc, line.qtArguments.data());
    if (const int status = refuseUnknownOptions(qtArgc, line.qtArguments.data(),
                                                QString::fromUtf8(kPreferencesUsage));
        status >= 0)
        return status;
    nameApplication(QStringLiteral("vornex-preferences"), QStringLiteral("Vornex Preferences"));
    QtViewFactory views;
    ViewFactory::install(&views);
    ApplicationServices::install(&views);
    EndRequests endRequests([&views] { endInOrder(views); });
    int status = 0;
    {
        PreferencesApp preferences;
        if (preferences.start(line.tab)) status = app.exec();
    }
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return status;
}

int runSetup(int argc, char** argv) {
    CommandLine line = parse(argc, argv, false);
    if (const int status = answered(line, kSetupUsage, "vornex-setup"); status >= 0) return status;
    int qtArgc = int(line.qtArguments.size()) - 1;
    QApplication app(qtArgc, line.qtArguments.data());
    if (const int status =
            refuseUnknownOptions(qtArgc, line.qtArguments.data(), QString::fromUtf8(kSetupUsage));
        status >= 0)
        return status;
    nameApplication(QStringLiteral("vornex-setup"), QStringLiteral("Vornex Setup"));
    QtViewFactory views;
    ViewFactory::install(&views);
    ApplicationServices::install(&views);
    EndRequests endRequests([&views] { endInOrder(views); });
    int status = 0;
    {
        SetupApp assistant;
        assistant.start();
        status = app.exec();
    }
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return status;
}
