#include "front_end_app.h"

#include "program_services.h"
#include "program_start.h"

#include "action_dialog.h"
#include "front_end_window.h"
#include "open_panel.h"
#include "qt_view_factory.h"

#include "dialogs/work_notice.h"
#include "files/item_path.h"
#include "files/path_text.h"
#include "programs/command_line.h"
#include "programs/single_instance.h"
#include "secure/core_dumps.h"
#include "vornex/sdk.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

QString usage(const FrontEndTraits& traits) {
    QString what;
    switch (traits.kind) {
    case FrontEndKind::Encrypt:
        what = QStringLiteral("Encrypts the files and folders given into one archive (.vxa) beside "
                              "them.");
        break;
    case FrontEndKind::Decrypt:
        what = QStringLiteral("Decrypts each archive given, one after the other, into its folder.");
        break;
    case FrontEndKind::SecureDelete:
        what = QStringLiteral("Overwrites the files and folders given, with everything inside "
                              "the folders, and removes them.");
        break;
    }
    return QStringLiteral("Usage: %1 [--] [PATH...]\n%2\n\n"
                          "Every dialog is a window; nothing is asked on the terminal. Without "
                          "paths the program\nshows its window and the open panel. A program "
                          "already running takes the paths of\na later start.\n\n"
                          "  --help     this text\n"
                          "  --version  the engine's version\n")
        .arg(traits.executable, what);
}

// ---- running and ending -----------------------------------------------------------------------

// Ends the program once nothing is left to do and nothing is on the screen.
class Lifetime : public QObject {
  public:
    Lifetime(Controller& controller, SingleInstance& instance, FrontEndWindow& window,
             const DesktopNotifier& notifier)
        : m_controller(controller), m_instance(instance), m_window(window), m_notifier(notifier) {}

    void check() {
        if (!idle()) return;
        // Later starts no longer come here; a request already on its way is still taken.
        m_instance.release();
        QTimer::singleShot(kGraceMs, this, [this] {
            if (idle()) QCoreApplication::quit();
        });
    }

  private:
    static constexpr int kGraceMs = 250;
    bool idle() const {
        // A notice's Show in folder is answered while it may still be chosen.
        return m_controller.isIdle() && !m_window.isVisible() && !m_controller.aboutPanelOpen() &&
               QApplication::activeModalWidget() == nullptr && !m_notifier.pending();
    }
    Controller& m_controller;
    SingleInstance& m_instance;
    FrontEndWindow& m_window;
    const DesktopNotifier& m_notifier;
};

} // namespace

int runFrontEnd(int argc, char** argv, FrontEndKind kind) {
    disableCoreDumps();
    const FrontEndTraits& traits = FrontEndTraits::of(kind);
    ProgramCommandLine line = parseProgramCommandLine(argc, argv, true);
    if (line.help) {
        std::fputs(usage(traits).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.version) {
        InitVornexSDK();
        std::printf("%s %s\n", traits.executable.toLocal8Bit().constData(), GetSDKDate());
        KillVornexSDK();
        return 0;
    }
    // ".", ".." and "/" are never destroyed: judged as typed, before they become folders' paths.
    if (traits.kind == FrontEndKind::SecureDelete) {
        for (const QByteArray& named : line.paths) {
            if (isRefusedItemName(named)) {
                std::fprintf(stderr,
                             "%s: refusing to delete \"%s\": \".\", \"..\" and \"/\" are "
                             "never deleted\n",
                             traits.executable.toLocal8Bit().constData(),
                             displayPath(named).toLocal8Bit().constData());
                return 2;
            }
        }
    }
    // Relative paths are relative to this start's folder, which a running instance cannot know.
    const PathList paths = absoluteItemPaths(line.paths);
    const bool withPaths = !paths.isEmpty();

    int qtArgc = int(line.qtArguments.size()) - 1;
    QApplication app(qtArgc, line.qtArguments.data());
    if (const int status = refuseUnknownOptions(qtArgc, line.qtArguments.data(), usage(traits));
        status >= 0)
        return status;
    nameProgram(traits.executable, traits.programName,
                QStringLiteral(":/vornex/icons/%1.svg").arg(traits.executable));
    // Dialogs come and go while requests are worked on; the program decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);

    ProgramSetup program;
    program.busName = traits.busName;
    program.handOver = paths;
    ProgramServices run(program);
    if (run.handedOver()) return 0;
    QtViewFactory& views = run.views();
    SingleInstance& instance = run.instance();
    // The operation under way is cancelled, so that it cleans up after itself.
    const auto ending = run.whenEndRequested([&views] { views.stopAll(); });

    Controller controller(kind);
    DesktopNotifier notifier(traits.executable);
    controller.setProcessor(Controller::operationOf(
        kind, [&notifier](const WorkNotice& notice) { notifier.notify(notice); }));
    FrontEndWindow window(controller, views);
    controller.setOpenPanel([&window](const OpenPanelSetup& setup) -> std::optional<PathList> {
        std::unique_ptr<QFileDialog> panel =
            makeOpenPanel(setup, window.isVisible() ? &window : nullptr);
        if (panel->exec() != QDialog::Accepted) return std::nullopt;
        return chosenItems(*panel);
    });
    Lifetime lifetime(controller, instance, window, notifier);
    QObject::connect(&notifier, &DesktopNotifier::settled, &lifetime,
                     [&lifetime] { lifetime.check(); });
    controller.setIdleHandler([&lifetime] { lifetime.check(); });
    QObject::connect(&views, &QtViewFactory::windowClosed, &lifetime,
                     [&lifetime] { lifetime.check(); });
    // A later start's request; one without paths asks for the window and the open panel.
    QObject::connect(&instance, &SingleInstance::openRequested, &window,
                     [&](const QList<QByteArray>& more) {
                         if (more.isEmpty()) {
                             window.show();
                             window.raise();
                             window.activateWindow();
                         }
                         controller.deliver(more, RequestOrigin::SessionBus);
                     });

    // Started from the menu, the program's window is the dialogs' parent, so they stay on
    // top of it; started with paths there is nothing to stay on top of.
    std::optional<ParentWindowScope> parent;
    if (!withPaths) {
        placeOnScreen(&window);
        window.show();
        parent.emplace(&window);
    }
    // Once the event loop runs, so that the bus and the windows work while dialogs are up.
    QTimer::singleShot(0, &window, [&] { controller.deliver(paths); });
    struct WindowClosed : QObject {
        Lifetime* lifetime;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
                QTimer::singleShot(0, lifetime, [l = lifetime] { l->check(); });
            return false;
        }
    } closed;
    closed.lifetime = &lifetime;
    window.installEventFilter(&closed);
    const int status = app.exec();
    window.removeEventFilter(&closed);
    return status;
}
