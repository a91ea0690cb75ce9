#include "sentry/history.h"

#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "sentry/task_context.h"

namespace {

struct Target {
    uint32_t bit;
    const char* logLine;
    const char* progressText;
    double bar;
};

const Target kTargets[] = {
    {1, "Clear Recent Applications:", "Clear Recent Applications...", 10},
    {2, "Clear Recent Documents:", "Clear Recent Documents...", 20},
    {4, "Clear Recent Servers:", "Clear Recent Servers...", 35},
    {8, "Clear Internet Explorer History:", "Clear Internet Explorer History...", 55},
    {16, "Clear Netscape History:", "Clear Netscape History...", 70},
    {32, "Clear Safari History:", "Clear Safari History...", 85},
};

} // namespace

// The targets' own clearing comes with the desktop and browser traces; until then each selected
// target is named in the log, with nothing cleared under it.
int32_t clearHistories(uint32_t clearDetails, TaskContext& context) {
    SentryProgress& progress = context.progress;
    progress.setText(QStringLiteral("Clear History..."), 0);
    for (const Target& target : kTargets) {
        if ((clearDetails & target.bit) == 0) continue;
        WriteToLog("%s", target.logLine);
        progress.setText(QString::fromLatin1(target.progressText), target.bar);
        if (!progress.isRunning()) return 13;
    }
    progress.setText(QStringLiteral("Clear History..."), 100);
    return 0;
}
