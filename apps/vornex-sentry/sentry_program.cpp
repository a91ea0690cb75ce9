#include "sentry_program.h"

#include "program_services.h"
#include "sentry_views_qt.h"

#include "layouts.h"
#include "qt_view_factory.h"

#include "programs/command_line.h"
#include "programs/single_instance.h"
#include "secure/core_dumps.h"
#include "sentry/desktop_session.h"
#include "sentry/sentry_app.h"
#include "sentry/sentry_progress.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether a display really answers: a connection to its socket is made, as Qt would make it,
// instead of Qt aborting the program when it cannot open one. The log-out hook may run after the
// desktop has gone, with the session's variables still set; it then works without windows.
bool socketAnswers(const QByteArray& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.isEmpty() || path.size() + offset >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return answered;
}

bool waylandReachable() {
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty()) name = "wayland-0";
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (!runtime.startsWith('/')) return false;
        name = runtime + '/' + name;
    }
    return socketAnswers(name, false);
}

bool x11Reachable() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) return false;
    // A remote display (host:0) is trusted; it cannot be tried without Xlib's rules.
    if (!display.startsWith(':')) return true;
    const QByteArray number = display.mid(1).split('.').first();
    const QByteArray socket = "/tmp/.X11-unix/X" + number;
    return socketAnswers(socket, true) || socketAnswers(socket, false);
}

bool socketReachable() {
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.isEmpty()) return waylandReachable() || x11Reachable();
    // Qt tries the platforms of the list in order; one that needs no display always opens.
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (name == "xcb") {
            if (x11Reachable()) return true;
        } else if (name.startsWith("wayland")) {
            if (waylandReachable()) return true;
        } else if (!name.isEmpty()) {
            return true;
        }
    }
    return false;
}

// A display whose socket answers may still refuse the program (a cookie of another session, a
// server going away). Qt aborts the program when it cannot open its display, so a child tries
// first, exactly as the program would.
bool qtOpensDisplay(int argc, char** argv) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The child is no client of the session manager, and says nothing.
        unsetenv("SESSION_MANAGER");
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, STDERR_FILENO);
        alarm(20);
        int count = argc;
        QGuiApplication probe(count, argv);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool displayReachable(int argc, char** argv) {
    return socketReachable() && qtOpensDisplay(argc, argv);
}

// The desktop's session manager (XSMP) asks for everything to be saved before the session
// ends: the log-out work runs then, with windows, and the session goes on when it is done.
// Session managers let clients talk to the user only when the session ends; a save request
// without that (a checkpoint of a running session) is not an end, and the work stays for the
// real one (or for the log-out hook).
// XSMP tells no client that an end was called off: a second end asked of an agent that finished
// the first one means the first did not happen, and the work runs again.
void watchSessionManager(QGuiApplication& app, SentryApp& agent) {
    auto askedBefore = std::make_shared<bool>(false);
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &agent,
        [&agent, askedBefore](QSessionManager& manager) {
            if (!manager.allowsInteraction()) return;
            if (std::exchange(*askedBefore, true) && agent.sessionEnding() && !agent.busy())
                agent.sessionEndCalledOff();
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

const char kUsage[] =
    "Usage: vornex-sentry [logouthook]\n"
    "Vornex Sentry runs your security checks: it lives in the tray, decrypts what the\n"
    "last log-out encrypted, runs the timed checks at their minute, and runs the\n"
    "log-out work when the session ends. With \"logouthook\" (the log-out hook) it\n"
    "runs the log-out work and quits, without a tray icon.\n\n"
    "  --help     this text\n"
    "  --version  the program's version\n";

// Before anything else (no display is tried, no check runs): --help, --version, and anything
// that is neither the agent's word nor Qt's refused with the usage on stderr. -1: run.
int answerCommandLine(int argc, char** argv, bool& logoutHook) {
    logoutHook = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        bool takesValue = false;
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("vornex-sentry %s\n", VORNEX_VERSION);
            return 0;
        }
        if (argument == "logouthook" && !logoutHook) {
            logoutHook = true;
        } else if (isQtOption(argument, &takesValue)) {
            if (takesValue) ++i;
        } else {
            std::fprintf(stderr, "vornex-sentry: unknown option %s\n", argument.constData());
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    return -1;
}

} // namespace

int runSentry(int argc, char** argv) {
    disableCoreDumps();
    bool logoutHook = false;
    if (const int status = answerCommandLine(argc, argv, logoutHook); status >= 0) return status;
    const bool windows = displayReachable(argc, argv);

    std::unique_ptr<QCoreApplication> app;
    if (windows)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vornex-sentry"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORNEX_VERSION));

    // One agent per session: a second start (the applications menu, a second log-in item)
    // hands over to the running one, which shows where it is, and ends. The log-out hook runs
    // after the session and is no second agent. A damaged settings file is told in the log.
    ProgramSetup program;
    program.busName = QStringLiteral("com.vornexsoft.Sentry");
    if (logoutHook) program.claim = InstanceClaim::None;
    program.dialogs = windows;
    program.alertDamagedSettings = false;
    ProgramServices run(program);
    if (run.handedOver()) return 0;
    SentryQtViews* sentryViews = nullptr;
    if (windows) {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Vornex Sentry"));
        QGuiApplication::setDesktopFileName(QStringLiteral("vornex-sentry"));
        QApplication::setQuitOnLastWindowClosed(false);
        loadSuiteResources();
        QApplication::setWindowIcon(SentryQtViews::statusIcon(StatusIcon::Normal));
        sentryViews = &run.installFactory<SentryViewFactory>(std::make_unique<SentryQtViews>());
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
        const auto ending = run.whenEndRequested([&] {
            agent.progress().pressCancel();
            if (sentryViews) sentryViews->stop();
            if (run.hasViews()) run.views().stopAll();
            // exit, not quit: a window that keeps itself open (the progress of a run) must
            // not turn the end down.
            QCoreApplication::exit(0);
        });
        if (auto* gui = qobject_cast<QGuiApplication*>(app.get()); gui && !logoutHook)
            watchSessionManager(*gui, agent);
        QObject::connect(&run.instance(), &SingleInstance::openRequested, &agent,
                         [&agent] { agent.showStatus(); });
        agent.finishLaunching();
        // The desktop's own session manager or the portal, where the session bus has one.
        std::unique_ptr<DesktopSession> desktop;
        if (!logoutHook) {
            DesktopSession::Handler handler;
            handler.begin = [&agent](std::function<void()> done) {
                agent.beginSentryTask(QStringLiteral("logout"), std::move(done));
            };
            handler.calledOff = [&agent] { agent.sessionEndCalledOff(); };
            handler.stop = [] { QCoreApplication::exit(0); };
            desktop =
                std::make_unique<DesktopSession>(QDBusConnection::sessionBus(), std::move(handler));
            desktop->start(QStringLiteral("vornex-sentry"));
        }
        status = app->exec();
        // A start from now on is an agent of its own, not one handing over to this one.
        run.instance().release();
        // The work under way ends first (it was cancelled when the program was asked to end).
        agent.progress().pressCancel();
        agent.waitForWorker();
    }
    return status;
}
