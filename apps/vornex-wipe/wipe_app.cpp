#include "wipe_app.h"

#include "wipe_window.h"

#include "action_dialog.h"
#include "layouts.h"
#include "qt_view_factory.h"

#include "preferences/preferences.h"
#include "prefpane/dbus_pref_pane.h"
#include "vornex/sdk.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kUsage =
    "Usage: vornex-wipe\n"
    "Destroys leftover data on whole volumes or in memory: the free space of volumes (standard),\n"
    "the slack of every file and then the free space (thorough), every file and then the free\n"
    "space (complete), or free memory and swap. Everything is chosen in its window.\n\n"
    "  --help     this text\n"
    "  --version  the engine's version\n";

// The requests to end (SIGTERM of the session's end, Ctrl-C, SIGHUP) reach the event loop
// through a pipe, the one thing a signal handler may touch. The wipe is then cancelled and
// the program ends once it has; a second request ends it at once.
int g_endPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onEndSignal(int sig) {
    const char c = char(sig);
    if (::write(g_endPipe[1], &c, 1) < 0) {
    }
    signal(sig, SIG_DFL);
}

class EndOnSignals {
  public:
    explicit EndOnSignals(WipeWindow& window) {
        if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(g_endPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char c;
            while (::read(g_endPipe[0], &c, 1) > 0) {
            }
            // Dialogs up now answer as if closed; the worker's questions are no longer asked.
            window.controller().stopAll();
            while (QWidget* modal = QApplication::activeModalWidget())
                if (!modal->close()) break;
        });
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : kEndSignals)
            sigaction(sig, &action, nullptr);
    }
    ~EndOnSignals() {
        for (int sig : kEndSignals)
            signal(sig, SIG_DFL);
        m_notifier.reset();
        for (int& fd : g_endPipe)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;

  private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

int runWipeApp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vornex-wipe %s\n", GetSDKDate());
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vornex-wipe"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vornex Wipe"));
    QApplication::setApplicationVersion(QStringLiteral("3.1"));
    QApplication::setDesktopFileName(QStringLiteral("vornex-wipe"));
    loadSuiteResources();
    Q_INIT_RESOURCE(wipe);
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("vornex-wipe"), QIcon(QStringLiteral(":/vornex/wipe/vornex-wipe.svg"))));
    // The About panel may outlive nothing: the program ends with its window.
    QApplication::setQuitOnLastWindowClosed(false);

    Preferences::initWithDomain(kVornexDomain);
    QtViewFactory views;
    ViewFactory::install(&views);
    ApplicationServices::install(&views);
    DBusPrefPane pane;
    PrefPane::install(&pane);

    int status = 0;
    {
        WipeWindow window;
        EndOnSignals endOnSignals(window);
        QObject::connect(&window, &WipeWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // Dialogs of the start (a fill file left behind) belong to the window to come.
        ParentWindowScope parent(&window);
        window.controller().launch();
        placeOnScreen(&window);
        window.show();
        status = app.exec();
    }

    PrefPane::install(nullptr);
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return status;
}
