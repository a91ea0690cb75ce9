#include "wipe_app.h"

#include "program_services.h"
#include "program_start.h"

#include "action_dialog.h"

#include "programs/single_instance.h"
#include "vornex/sdk.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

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
    Q_INIT_RESOURCE(wipe);
    nameProgram(QStringLiteral("vornex-wipe"), QStringLiteral("Vornex Wipe"),
                QStringLiteral(":/vornex/wipe/vornex-wipe.svg"));
    // The About panel may outlive nothing: the program ends with its window.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Vornex Wipe per session: a second start brings the running window forward, so that
    // two never wipe at once nor take each other's fill file for one left behind.
    ProgramSetup program;
    program.busName = QString::fromLatin1(kWipeBusName);
    ProgramServices run(program);
    if (run.handedOver()) return 0;

    WipeWindow window;
    const auto ending = run.whenEndRequested([&window] { endInOrder(window); });
    SingleInstance& instance = run.instance();
    QObject::connect(&window, &WipeWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&window, &WipeWindow::closed, &instance, &SingleInstance::release);
    QObject::connect(&instance, &SingleInstance::openRequested, &window, [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });
    // Every dialog of the run without a dialog of its own in front belongs to the window.
    ParentWindowScope parent(&window);
    openWipeWindow(window);
    return app.exec();
}

void openWipeWindow(WipeWindow& window, const QByteArray& mountTable) {
    placeOnScreen(&window);
    window.show();
    // Once the window is there: the question about a fill file left behind comes up over it.
    window.controller().launch(mountTable);
}
