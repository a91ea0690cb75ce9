#include "sentry/agent_views.h"

#include "operations/encrypt.h"
#include "operations/op_support.h"
#include "sentry/main_thread.h"
#include "sentry/sentry_log.h"
#include "sentry/sentry_progress.h"
#include "sentry/sentry_views.h"
#include "wipe/wipe_limits.h"

#include <cstdio>
#include <utility>

namespace {

// An answer no button gives: the alert facility then takes the safe answer (Cancel).
constexpr int kTimedOut = -2;

class AgentAlertView : public AlertView {
  public:
    explicit AgentAlertView(ViewFactory* inner) : m_inner(inner) {}
    int run(const Alert& alert) override {
        // An archive the agent gave up is its own, under a fresh name: a cancel says nothing,
        // a failure has said so in its own alert.
        if (alert.title == kAbortedTitle) return 0;
        if (const std::optional<int> answer = AgentViews::answerInAdvance(alert)) {
            WriteToLog("%s\n%s", alert.title.toUtf8().constData(), alert.text.toUtf8().constData());
            return *answer;
        }
        return mainthread::call([this, &alert] {
            if (SentryViewFactory* timed = SentryViewFactory::current()) {
                const int seconds = alert.buttonCount() > 1 ? AgentViews::kQuestionSeconds
                                                            : AgentViews::kAlertSeconds;
                return timed->runTimedAlert(alert, seconds).value_or(kTimedOut);
            }
            std::unique_ptr<AlertView> view = m_inner ? m_inner->makeAlertView() : nullptr;
            return view ? view->run(alert) : kTimedOut;
        });
    }

  private:
    ViewFactory* m_inner;
};

// The operations name the item under way in their own words; the agent's window keeps its own.
QString agentText(const QString& text) {
    static const std::pair<QString, QString> kPrefixes[] = {
        {QStringLiteral("Encrypting:\n"), QStringLiteral("Encrypting: \n")},
        {QStringLiteral("Decrypting:\n"), QStringLiteral("Decrypting: \n")},
        {QStringLiteral("Secure Deleting:\n"), QStringLiteral("Secure deleting:\n")},
    };
    for (const auto& [operation, agent] : kPrefixes)
        if (text.startsWith(operation)) return agent + text.mid(operation.size());
    return text;
}

// An operation's progress window is the agent's: opened when it is down (and then closed with
// the operation), left as it is when a run already shows it.
class AgentProgressView : public ProgressView {
  public:
    AgentProgressView(SentryProgress& progress, QString openingText)
        : m_progress(progress), m_openingText(std::move(openingText)) {}
    void setTitle(const QString&) override {}
    void setText(const QString& text) override {
        m_progress.setText(agentText(text), m_progress.value());
    }
    void setProgress(double percent, const QString&) override {
        m_progress.setValue(percent * m_progress.partScale());
    }
    void open() override {
        if (m_progress.isRunning()) return;
        m_progress.runProgress();
        m_owner = true;
        if (!m_openingText.isEmpty()) m_progress.setText(m_openingText, 0);
    }
    bool poll() override { return !m_progress.isRunning(); }
    void close() override {
        if (m_owner) m_progress.pressCancel();
        m_owner = false;
    }

  private:
    SentryProgress& m_progress;
    QString m_openingText;
    bool m_owner = false;
};

} // namespace

AgentViews::AgentViews(ViewFactory* inner, ApplicationServices* services, SentryProgress& progress)
    : m_inner(inner), m_services(services), m_progress(progress) {}

std::optional<int> AgentViews::answerInAdvance(const Alert& alert) {
    // Overwriting in place may not reach old data there, or a file has other names: the user
    // chose these items for the check, so the agent goes on and the log says so.
    if (alert.title == kWipeLimitTitle || alert.title == ops::kOtherNamesTitle) return 1;
    return std::nullopt;
}

std::unique_ptr<AlertView> AgentViews::makeAlertView() {
    if (!m_inner && !SentryViewFactory::current())
        return nullptr; // no windows: the alert facility logs the message
    return std::make_unique<AgentAlertView>(m_inner);
}

std::unique_ptr<PassphraseView> AgentViews::makePassphraseView(const PassphraseViewSetup& setup) {
    if (!m_inner) return nullptr;
    return mainthread::call([&] { return m_inner->makePassphraseView(setup); });
}

std::unique_ptr<ProgressView> AgentViews::makeProgressView(const QString&) {
    return std::make_unique<AgentProgressView>(m_progress, m_openingText);
}

std::unique_ptr<OverwriteView> AgentViews::makeOverwriteView(const QString& layout) {
    if (!m_inner) return nullptr;
    return mainthread::call([&] { return m_inner->makeOverwriteView(layout); });
}

std::unique_ptr<ListView> AgentViews::makeListView(const QString& layout) {
    if (!m_inner) return nullptr;
    return mainthread::call([&] { return m_inner->makeListView(layout); });
}

std::unique_ptr<ReminderView> AgentViews::makeReminderView(const QString& layout) {
    if (!m_inner) return nullptr;
    return mainthread::call([&] { return m_inner->makeReminderView(layout); });
}

std::unique_ptr<AboutView> AgentViews::makeAboutView(const QString& layout) {
    if (!m_inner) return nullptr;
    return mainthread::call([&] { return m_inner->makeAboutView(layout); });
}

void AgentViews::beep() {
    if (m_services) mainthread::run([this] { m_services->beep(); });
}

void AgentViews::openHelpPage(const QString& page) {
    if (m_services) mainthread::run([this, &page] { m_services->openHelpPage(page); });
}

void AgentViews::log(const QString& message) {
    if (m_services)
        m_services->log(message);
    else
        ApplicationServices::log(message);
}

void AgentViews::activateApplication() {
    if (m_services) mainthread::run([this] { m_services->activateApplication(); });
}

void AgentViews::hideApplication() {
    if (m_services) mainthread::run([this] { m_services->hideApplication(); });
}

AgentViews::OpeningText::OpeningText(AgentViews* views, const QString& text) : m_views(views) {
    if (m_views) m_views->m_openingText = text;
}

AgentViews::OpeningText::~OpeningText() {
    if (m_views) m_views->m_openingText.clear();
}
