#include "wipe_app.h"

#include "wipe_window.h"

#include "action_dialog.h"
#include "front_end_app.h"
#include "layouts.h"
#include "qt_view_factory.h"

#include "dialogs/alert.h"
#include "preferences/domain_damage.h"
#include "preferences/preferences.h"
#include "programs/dbus_pref_pane.h"
#include "programs/end_requests.h"
#include "programs/single_instance.h"
#include "vornex/sdk.h"

#include <QApplication>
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

// Ends the program in order on a request to end: the wipe is cancelled, dialogs up now answer
// as if closed, the worker's questions are no longer asked, and the program ends once the wipe
// has.
void endInOrder(WipeWindow& window) {
    window.controller().stopAll();
    while (QWidget* modal = QApplication::activeModalWidget())
        if (!modal->close()) break;
}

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
    // Qt took its own options out: whatever is left is no option of this program.
    const int refused = refuseUnknownOptions(argc, argv, QString::fromLatin1(kUsage));
    if (refused >= 0) return refused;
    QApplication::setApplicationName(QStringLiteral("vornex-wipe"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vornex Wipe"));
    QApplication::setApplicationVersion(QStringLiteral(VORNEX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vornex-wipe"));
    loadSuiteResources();
    Q_INIT_RESOURCE(wipe);
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("vornex-wipe"), QIcon(QStringLiteral(":/vornex/wipe/vornex-wipe.svg"))));
    // The About panel may outlive nothing: the program ends with its window.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Vornex Wipe per session: a second start brings the running window forward, so that
    // two never wipe at once nor take each other's fill file for one left behind.
    SingleInstance instance(QString::fromLatin1(kWipeBusName));
    if (instance.start({}) == SingleInstance::Role::HandedOver) return 0;

    alertDamagedSettings();
    Preferences::initWithDomain(kVornexDomain);
    QtViewFactory views;
    ViewFactory::install(&views);
    ApplicationServices::install(&views);
    DBusPrefPane pane;
    PrefPane::install(&pane);

    int status = 0;
    {
        WipeWindow window;
        EndRequests endRequests([&window] { endInOrder(window); });
        QObject::connect(&window, &WipeWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        QObject::connect(&window, &WipeWindow::closed, &instance, &SingleInstance::release);
        QObject::connect(&instance, &SingleInstance::openRequested, &window, [&window] {
            window.show();
            window.raise();
            window.activateWindow();
        });
        // Dialogs of the start (a fill file left behind) belong to the window to come.
        ParentWindowScope parent(&window);
        window.controller().launch();
        placeOnScreen(&window);
        window.show();
        status = app.exec();
    }

    PrefPane::install(nullptr);
    setDamageReporter(nullptr);
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return status;
}
