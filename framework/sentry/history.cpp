#include "sentry/history.h"

#include "history/history.h"
#include "preferences/domain_store.h"
#include "sentry/auto_crypt.h"
#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "sentry/sentry_tasks.h"
#include "sentry/task_context.h"

#include <QFile>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kSkippedKey = QStringLiteral("SkippedProfiles");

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
    void profileSkipped(int bit, const QByteArray& folder) override {
        const QString entry = QStringLiteral("%1:%2").arg(bit).arg(QFile::decodeName(folder));
        DomainStore(kSentryDomain).update([&entry](QVariantMap& values) {
            QStringList waiting = values.value(kSkippedKey).toStringList();
            if (!waiting.contains(entry)) waiting << entry;
            values.insert(kSkippedKey, waiting);
        });
    }

  private:
    TaskContext& m_context;
};

} // namespace

int32_t clearHistories(uint32_t clearDetails, TaskContext& context) {
    SentryHistory history(context);
    return clearHistory(clearDetails, history);
}

int32_t clearSkippedProfiles(TaskContext& context) {
    DomainStore store(kSentryDomain);
    if (!store.read().contains(kSkippedKey)) return 0;
    QStringList waiting;
    store.update(
        [&waiting](QVariantMap& values) { waiting = values.take(kSkippedKey).toStringList(); });
    if (waiting.isEmpty()) return 0;
    const bool shown = !context.progress.isRunning();
    if (shown) context.progress.runProgress();
    WriteToLog("Clearing the browser profiles skipped at the last run because their browser was "
               "running:");
    SentryHistory history(context);
    int32_t code = 0;
    for (int bit = 3; bit <= 5; ++bit) {
        PathList folders;
        for (const QString& entry : waiting)
            if (entry.section(':', 0, 0).toInt() == bit)
                folders << QFile::encodeName(entry.section(':', 1));
        if (!folders.isEmpty()) code = clearBrowserProfiles(bit, folders, history);
        if (code == 13) break;
    }
    if (shown) context.progress.pressCancel();
    return code;
}
