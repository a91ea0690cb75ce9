#include "sentry/history.h"

#include "history/history.h"
#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "sentry/sentry_tasks.h"
#include "sentry/task_context.h"

namespace {

// The clearing speaks to the user through the run it is part of: its log, its progress window
// (whose Cancel stops it) and the agent's secure deletion, which logs every item.
class SentryHistory : public HistoryContext {
  public:
    explicit SentryHistory(TaskContext& context) : m_context(context) {}

    void log(const QString& line) override { WriteToLog("%s", line.toUtf8().constData()); }
    bool keepGoing() override { return m_context.progress.isRunning(); }
    void progress(const QString& text, int value) override {
        m_context.progress.setText(text, value);
    }
    int32_t deleteFiles(const PathList& paths) override {
        return sentry::deletePaths(paths, m_context);
    }
    void alert(const QString& message) override {
        PostErrorUserNotification(&m_context.progress, message);
    }

  private:
    TaskContext& m_context;
};

} // namespace

int32_t clearHistories(uint32_t clearDetails, TaskContext& context) {
    SentryHistory history(context);
    return clearHistory(clearDetails, history);
}
