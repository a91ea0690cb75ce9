// sentry_closing_probe shutdown|restart|logout...: sends the closing action of a run whose
// checks asked for those, exactly as the agent does (log lines included), through the desktop's
// facilities on the buses of the environment.
#include "preferences/preferences.h"
#include "sentry/sentry_progress.h"
#include "sentry/sentry_tasks.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Preferences::initWithDomain(kVornexDomain);
    std::unique_ptr<SentryProgress> progress = SentryProgress::sentryProgress();
    TaskContext context(*progress);
    for (int i = 1; i < argc; ++i) {
        const QByteArray action(argv[i]);
        context.bShutdown |= action == "shutdown";
        context.bRestart |= action == "restart";
        context.bLogoff |= action == "logout";
    }
    sentry::sendShutdown(context);
    return 0;
}
