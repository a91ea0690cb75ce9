#include "sentry_program.h"

#include "sentry_views_qt.h"

#include "layouts.h"
#include "qt_view_factory.h"

#include "preferences/preferences.h"
#include "prefpane/dbus_pref_pane.h"
#include "programs/end_requests.h"
#include "secure/core_dumps.h"
#include "sentry/sentry_app.h"
#include "sentry/sentry_progress.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSessionManager>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Where windows can be shown: a platform chosen by the caller, a Wayland socket, or a local X
// server's socket (a remote display is trusted). The log-out hook may run after the desktop has
// gone; it then works without windows, and its questions count as timed out.
bool displayReachable() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        const QString socket = wayland.startsWith('/')
                                   ? wayland
                                   : qEnvironmentVariable("XDG_RUNTIME_DIR") + '/' + wayland;
        if (QFileInfo::exists(socket)) return true;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) return false;
    if (!display.startsWith(':')) return true;
    const QString number = display.mid(1).section('.', 0, 0);
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
}

// The desktop's session manager (XSMP) asks for everything to be saved before the session
// ends: the log-out work runs then, with windows, and the session goes on when it is done.
// Session managers let clients talk to the user only when the session ends; a save request
// without that (a checkpoint of a running session) is not an end, and the work stays for the
// real one (or for the log-out hook).
void watchSessionManager(QGuiApplication& app, SentryApp& agent) {
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &agent,
        [&agent](QSessionManager& manager) {
            if (!manager.allowsInteraction()) return;
            QEventLoop loop;
            bool done = false;
            agent.beginSentryTask(QStringLiteral("logout"), [&] {
                done = true;
                loop.quit();
            });
            if (!done) loop.exec();
            manager.release();
        },
        Qt::DirectConnection);
    // The autostart entry starts the agent in every session; the session manager must not.
    QObject::connect(
        &app, &QGuiApplication::saveStateRequest, &agent,
        [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); },
        Qt::DirectConnection);
}

int usage(const char* program) {
    std::fprintf(
        stdout,
        "Usage: %s [logouthook]\n"
        "Vornex Sentry runs your security checks: it lives in the tray, decrypts what the\n"
        "last log-out encrypted, runs the timed checks at their minute, and runs the\n"
        "log-out work when the session ends. With \"logouthook\" (the log-out hook) it\n"
        "runs the log-out work and quits, without a tray icon.\n",
        program);
    return 0;
}

} // namespace

int runSentry(int argc, char** argv) {
    disableCoreDumps();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments == QStringList{QStringLiteral("--help")}) return usage(argv[0]);
    const bool logoutHook = SentryApp::isLogoutHook(arguments);
    const bool windows = !logoutHook || displayReachable();

    std::unique_ptr<QCoreApplication> app;
    if (windows)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vornex-sentry"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORNEX_VERSION));

    Preferences::initWithDomain(kVornexDomain);
    std::unique_ptr<QtViewFactory> views;
    SentryQtViews sentryViews;
    DBusPrefPane pane;
    PrefPane::install(&pane);
    if (windows) {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Vornex Sentry"));
        QGuiApplication::setDesktopFileName(QStringLiteral("vornex-sentry"));
        QApplication::setQuitOnLastWindowClosed(false);
        loadSuiteResources();
        QApplication::setWindowIcon(SentryQtViews::statusIcon(StatusIcon::Normal));
        views = std::make_unique<QtViewFactory>();
        ViewFactory::install(views.get());
        ApplicationServices::install(views.get());
        SentryViewFactory::install(&sentryViews);
    }

    int status = 0;
    {
        SentryApp::Options options;
        options.logoutHook = logoutHook;
        options.watchLogind = !logoutHook;
        options.timer = !logoutHook;
        SentryApp agent(options);
        QObject::connect(&agent, &SentryApp::quitRequested, app.get(), &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // SIGTERM, SIGINT and SIGHUP end the agent as Exit would, after the work under way was
        // cancelled.
        EndRequests endRequests([&] {
            agent.progress().pressCancel();
            sentryViews.stop();
            if (views) views->stopAll();
            QCoreApplication::quit();
        });
        if (auto* gui = qobject_cast<QGuiApplication*>(app.get()); gui && !logoutHook)
            watchSessionManager(*gui, agent);
        agent.finishLaunching();
        status = app->exec();
        // The work under way ends first (it was cancelled when the program was asked to end).
        agent.progress().pressCancel();
        agent.waitForWorker();
    }

    SentryViewFactory::install(nullptr);
    PrefPane::install(nullptr);
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return status;
}
