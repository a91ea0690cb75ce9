// Views that answer from a script queued in advance and record everything shown, so dialogs and
// the operations built on them run without a display or a user. Also the clock the dialogs read:
// time moves only when the script says so.
//
// Steps are taken in order by whichever view asks next. A view that finds a step of another kind
// at the front notes a problem and answers as the user closing the window would. Alerts with a
// single button are answered 1 without taking a step.
#pragma once

#include "dialogs/app_services.h"
#include "dialogs/clock.h"
#include "dialogs/views.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class ScriptedViewFactory : public ViewFactory, public ApplicationServices, public DialogClock {
  public:
    // Installs itself as the view factory, the application services and the clock; the destructor
    // removes them.
    ScriptedViewFactory();
    ~ScriptedViewFactory() override;
    ScriptedViewFactory(const ScriptedViewFactory&) = delete;
    ScriptedViewFactory& operator=(const ScriptedViewFactory&) = delete;

    // ---- the script ----
    // Passphrase dialogs: fill the fields (the view then reports TextChanged), tick boxes, press
    // a button, or let time pass (the view reports None as long as the wait lasts).
    ScriptedViewFactory& type(const QByteArray& first, const QByteArray& second = QByteArray());
    ScriptedViewFactory& check(CheckBox box, bool checked);
    ScriptedViewFactory& press(DialogAction action);
    ScriptedViewFactory& idle(int milliseconds);
    // OK in a passphrase dialog with first (and second) typed.
    ScriptedViewFactory& passphrase(const QByteArray& first,
                                    const std::optional<QByteArray>& second = std::nullopt);
    // Alerts with more than one button.
    ScriptedViewFactory& answerAlert(int answer);
    // The overwrite question; editedPath replaces the field first.
    ScriptedViewFactory& answerOverwrite(OverwriteAction action,
                                         const std::optional<QString>& editedPath = std::nullopt);
    // Browse in the overwrite question, the save panel giving chosen (nullopt: cancelled).
    ScriptedViewFactory& browse(const std::optional<QString>& chosen);
    // The member list: select exactly rows (state only), or press a button.
    ScriptedViewFactory& selectRows(const std::vector<int>& rows);
    ScriptedViewFactory& pressList(ListAction action);
    // The reminder: tick its box (state only), or press a button.
    ScriptedViewFactory& tickDontRemind(bool checked);
    ScriptedViewFactory& pressReminder(ReminderAction action);
    // The n-th poll of a progress window (counted from 1 over all windows) reports Cancel.
    void cancelProgressAtPoll(int n) { m_cancelAtPoll = n; }
    // Runs action at the n-th poll of a progress window: something happens to the files while
    // an operation is under way.
    void atProgressPoll(int n, std::function<void()> action) {
        m_pollActions.emplace_back(n, std::move(action));
    }
    // Runs action once, when a progress window's text first names something holding part: the
    // operation has moved on to that item, so the ones before it are behind it.
    void atProgressText(const QString& part, std::function<void()> action) {
        m_textActions.emplace_back(part, std::move(action));
    }
    // The layout of that name cannot be loaded.
    void failLayout(const QString& layout) { m_failing.append(layout); }

    // ---- what was shown ----
    struct AlertRecord {
        QString title;
        QString text;
        QStringList buttons; // default, alternate, other (those that are present)
        AlertStyle style;
    };
    const std::vector<AlertRecord>& alerts() const { return m_alerts; }
    // Calls on progress windows: "title:...", "text:...", "progress:42.0%", "open", "close".
    const QStringList& progressLog() const { return m_progress; }
    int progressPolls() const { return m_polls; }
    // Everything else, in order: "open <layout> fields=N obscure=B delete=B all=B options=B
    // floating=B", "close <layout>", "cancelTitle <text>", "options <enabled>", "clear <field>",
    // "focus <field>", "help <page>", "beep", "log <text>", "activate", "hide", "savePanel
    // <folder> <name>", "about <text>", "overwrite <title>|<text>|<path>", "list <names>".
    const QStringList& events() const { return m_events; }
    int beeps() const { return int(m_events.count(QStringLiteral("beep"))); }
    // Steps the script still holds, and every mismatch between script and dialogs.
    std::size_t pendingSteps() const { return m_steps.size(); }
    const QStringList& problems() const { return m_problems; }

    // ---- the clock ----
    uint64_t microseconds() override { return m_now; }
    int64_t seconds() override { return kEpoch + int64_t(m_now / 1000000); }
    void advance(uint64_t microseconds) { m_now += microseconds; }
    static constexpr int64_t kEpoch = 1700000000;

    // ---- ViewFactory ----
    std::unique_ptr<AlertView> makeAlertView() override;
    std::unique_ptr<PassphraseView> makePassphraseView(const PassphraseViewSetup& setup) override;
    std::unique_ptr<ProgressView> makeProgressView(const QString& layout) override;
    std::unique_ptr<OverwriteView> makeOverwriteView(const QString& layout) override;
    std::unique_ptr<ListView> makeListView(const QString& layout) override;
    std::unique_ptr<ReminderView> makeReminderView(const QString& layout) override;
    std::unique_ptr<AboutView> makeAboutView(const QString& layout) override;
    void beep() override { m_events << QStringLiteral("beep"); }
    void openHelpPage(const QString& page) override { m_events << "help " + page; }
    void log(const QString& message) override { m_events << "log " + message; }
    void activateApplication() override { m_events << QStringLiteral("activate"); }
    void hideApplication() override { m_events << QStringLiteral("hide"); }

    // ---- used by the scripted views ----
    enum class StepKind {
        Type,
        Check,
        Press,
        Idle,
        Alert,
        Overwrite,
        Browse,
        Select,
        ListPress,
        Tick,
        ReminderPress
    };
    struct Step {
        explicit Step(StepKind k, int v = 0) : kind(k), value(v) {}
        StepKind kind;
        int value = 0;
        QByteArray first;
        QByteArray second;
        // A path without std::optional: GCC 12 misreads a nested optional QString as
        // uninitialised when the step is moved.
        QString path;
        bool hasPath = false;
        std::vector<int> rows;
        void setPath(const std::optional<QString>& p) {
            hasPath = p.has_value();
            path = p.value_or(QString());
        }
        std::optional<QString> optionalPath() const {
            return hasPath ? std::optional<QString>(path) : std::nullopt;
        }
    };
    // The front step when it is of one of the kinds; otherwise notes a problem.
    std::optional<Step> take(std::initializer_list<StepKind> kinds, const QString& asker);
    void putBack(Step step) { m_steps.push_front(std::move(step)); }
    void note(const QString& event) { m_events << event; }
    void noteProgress(const QString& event);
    bool pollCancels();
    void recordAlert(const Alert& alert);
    void addProblem(const QString& problem) { m_problems << problem; }

  private:
    bool fails(const QString& layout) const { return m_failing.contains(layout); }
    ScriptedViewFactory& push(Step step);

    std::deque<Step> m_steps;
    std::vector<AlertRecord> m_alerts;
    QStringList m_progress;
    QStringList m_events;
    QStringList m_problems;
    QStringList m_failing;
    uint64_t m_now = 1000000000;
    int m_polls = 0;
    int m_cancelAtPoll = 0;
    std::vector<std::pair<int, std::function<void()>>> m_pollActions;
    std::vector<std::pair<QString, std::function<void()>>> m_textActions;
};
