#include "testing/scripted_views.h"

#include "dialogs/overwrite_dialog.h"

#include <algorithm>

namespace {

using Kind = ScriptedViewFactory::StepKind;

QString flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

class ScriptedAlertView : public AlertView {
  public:
    explicit ScriptedAlertView(ScriptedViewFactory& f) : m_f(f) {}
    int run(const Alert& alert) override {
        m_f.recordAlert(alert);
        if (alert.buttonCount() == 1) return 1;
        auto step = m_f.take({Kind::Alert}, "alert \"" + alert.title + "\"");
        return step ? step->value : 0;
    }

  private:
    ScriptedViewFactory& m_f;
};

class ScriptedPassphraseView : public PassphraseView {
  public:
    ScriptedPassphraseView(ScriptedViewFactory& f, PassphraseViewSetup setup)
        : m_f(f), m_setup(std::move(setup)) {}
    void open() override {
        m_f.note(QStringLiteral("open %1 fields=%2 obscure=%3 delete=%4 all=%5 options=%6 "
                                "floating=%7")
                     .arg(m_setup.layout)
                     .arg(m_setup.fields)
                     .arg(flag(m_setup.obscure), flag(m_checked[0]), flag(m_checked[1]),
                          flag(m_setup.optionsButton), flag(m_setup.floating)));
        if (!m_setup.subject.isEmpty()) m_f.note(QStringLiteral("subject ") + m_setup.subject);
    }
    DialogAction nextAction(int timeoutMs) override {
        for (;;) {
            auto step = m_f.take({Kind::Type, Kind::Check, Kind::Press, Kind::Idle},
                                 "passphrase dialog " + m_setup.layout);
            if (!step) return DialogAction::Closed;
            switch (step->kind) {
            case Kind::Type:
                m_fields[0] =
                    SecureBuffer(step->first.constData(), std::size_t(step->first.size()));
                m_fields[1] =
                    SecureBuffer(step->second.constData(), std::size_t(step->second.size()));
                return DialogAction::TextChanged;
            case Kind::Check:
                m_checked[step->value] = !step->first.isEmpty();
                continue;
            case Kind::Press:
                return DialogAction(step->value);
            case Kind::Idle: {
                // The view waits at most timeoutMs; a longer pause stays at the front.
                const int wait = timeoutMs < 0 ? step->value : std::min(step->value, timeoutMs);
                m_f.advance(uint64_t(wait) * 1000);
                if (wait < step->value) {
                    step->value -= wait;
                    m_f.putBack(std::move(*step));
                }
                return DialogAction::None;
            }
            default:
                return DialogAction::Closed;
            }
        }
    }
    SecureBuffer fieldText(int field) override {
        const SecureBuffer& t = m_fields[field == 0 ? 0 : 1];
        return SecureBuffer(t.data(), t.size());
    }
    void clearField(int field) override {
        m_fields[field == 0 ? 0 : 1].clear();
        m_f.note(QStringLiteral("clear %1").arg(field));
    }
    void focusField(int field) override { m_f.note(QStringLiteral("focus %1").arg(field)); }
    bool isChecked(CheckBox box) const override { return m_checked[int(box)]; }
    void setChecked(CheckBox box, bool checked) override { m_checked[int(box)] = checked; }
    void setOptionsEnabled(bool enabled) override {
        m_f.note(QStringLiteral("options ") + flag(enabled));
    }
    void setCancelTitle(const QString& title) override {
        if (title == m_cancelTitle) return;
        m_cancelTitle = title;
        m_f.note("cancelTitle " + title);
    }
    void close() override { m_f.note("close " + m_setup.layout); }

  private:
    ScriptedViewFactory& m_f;
    PassphraseViewSetup m_setup;
    SecureBuffer m_fields[2];
    bool m_checked[2] = {false, false};
    QString m_cancelTitle;
};

class ScriptedProgressView : public ProgressView {
  public:
    explicit ScriptedProgressView(ScriptedViewFactory& f) : m_f(f) {}
    void setTitle(const QString& title) override { m_f.noteProgress("title:" + title); }
    void setText(const QString& text) override { m_f.noteProgress("text:" + text); }
    void setProgress(double, const QString& percentText) override {
        m_f.noteProgress("progress:" + percentText);
    }
    void open() override { m_f.noteProgress(QStringLiteral("open")); }
    bool poll() override { return m_f.pollCancels(); }
    void close() override { m_f.noteProgress(QStringLiteral("close")); }

  private:
    ScriptedViewFactory& m_f;
};

class ScriptedOverwriteView : public OverwriteView {
  public:
    explicit ScriptedOverwriteView(ScriptedViewFactory& f) : m_f(f) {}
    void setText(const QString& text) override { m_text = text; }
    void setTitle(const QString& title) override { m_title = title; }
    QString filename() const override { return m_path; }
    void setFilename(const QString& path) override { m_path = path; }
    OverwriteAction nextAction() override {
        m_f.note("overwrite " + m_title + "|" + m_text + "|" + m_path);
        auto step = m_f.take({Kind::Overwrite, Kind::Browse}, QStringLiteral("overwrite question"));
        if (!step) return OverwriteAction::Closed;
        if (step->kind == Kind::Browse) {
            m_chosen = step->optionalPath();
            return OverwriteAction::Browse;
        }
        if (step->hasPath) m_path = step->path;
        return OverwriteAction(step->value);
    }
    std::optional<QString> chooseSavePath(const QString& folder, const QString& name) override {
        m_f.note("savePanel " + folder + " " + name);
        return m_chosen;
    }
    void close() override { m_f.note(QStringLiteral("close OverwriteDialog")); }

  private:
    ScriptedViewFactory& m_f;
    QString m_text;
    QString m_title;
    QString m_path;
    std::optional<QString> m_chosen;
};

class ScriptedListView : public ListView {
  public:
    explicit ScriptedListView(ScriptedViewFactory& f) : m_f(f) {}
    void setNames(const QStringList& names) override {
        m_selected.assign(std::size_t(names.size()), false);
        m_f.note("list " + names.join('|'));
    }
    void selectAll() override { std::fill(m_selected.begin(), m_selected.end(), true); }
    void deselectAll() override { std::fill(m_selected.begin(), m_selected.end(), false); }
    bool isSelected(int row) const override {
        return row >= 0 && std::size_t(row) < m_selected.size() && m_selected[std::size_t(row)];
    }
    ListAction nextAction() override {
        for (;;) {
            auto step = m_f.take({Kind::Select, Kind::ListPress}, QStringLiteral("member list"));
            if (!step) return ListAction::Closed;
            if (step->kind == Kind::ListPress) return ListAction(step->value);
            deselectAll();
            for (int row : step->rows)
                if (row >= 0 && std::size_t(row) < m_selected.size())
                    m_selected[std::size_t(row)] = true;
        }
    }
    void close() override { m_f.note(QStringLiteral("close DecryptFileListDialog")); }

  private:
    ScriptedViewFactory& m_f;
    std::vector<bool> m_selected;
};

class ScriptedReminderView : public ReminderView {
  public:
    explicit ScriptedReminderView(ScriptedViewFactory& f) : m_f(f) {}
    bool isDontRemindChecked() const override { return m_checked; }
    void setDontRemindChecked(bool checked) override { m_checked = checked; }
    void setItemsText(const QString& text) override { m_items = text; }
    ReminderAction nextAction() override {
        m_f.note(QStringLiteral("open SecureDeleteDialog"));
        if (!m_items.isEmpty()) m_f.note(QStringLiteral("items ") + m_items);
        for (;;) {
            auto step = m_f.take({Kind::Tick, Kind::ReminderPress}, QStringLiteral("reminder"));
            if (!step) return ReminderAction::Closed;
            if (step->kind == Kind::ReminderPress) return ReminderAction(step->value);
            m_checked = step->value != 0;
        }
    }
    void close() override { m_f.note(QStringLiteral("close SecureDeleteDialog")); }

  private:
    ScriptedViewFactory& m_f;
    bool m_checked = true;
    QString m_items;
};

class ScriptedAboutView : public AboutView {
  public:
    explicit ScriptedAboutView(ScriptedViewFactory& f) : m_f(f) {}
    void setVersionText(const QString& text) override { m_text = text; }
    void show() override {
        m_open = true;
        m_f.note("about " + m_text);
    }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }

  private:
    ScriptedViewFactory& m_f;
    QString m_text;
    bool m_open = false;
};

QString kindName(Kind kind) {
    static const char* const names[] = {"type",      "check",     "press",        "idle",
                                        "alert",     "overwrite", "browse",       "select",
                                        "listPress", "tick",      "reminderPress"};
    return QString::fromLatin1(names[int(kind)]);
}

} // namespace

ScriptedViewFactory::ScriptedViewFactory() {
    ViewFactory::install(this);
    ApplicationServices::install(this);
    DialogClock::install(this);
}

ScriptedViewFactory::~ScriptedViewFactory() {
    ViewFactory::install(nullptr);
    ApplicationServices::install(nullptr);
    DialogClock::install(nullptr);
}

ScriptedViewFactory& ScriptedViewFactory::push(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedViewFactory& ScriptedViewFactory::type(const QByteArray& first, const QByteArray& second) {
    Step s{Kind::Type};
    s.first = first;
    s.second = second;
    return push(std::move(s));
}

ScriptedViewFactory& ScriptedViewFactory::check(CheckBox box, bool checked) {
    Step s{Kind::Check, int(box)};
    if (checked) s.first = "1";
    return push(std::move(s));
}

ScriptedViewFactory& ScriptedViewFactory::press(DialogAction action) {
    return push(Step{Kind::Press, int(action)});
}

ScriptedViewFactory& ScriptedViewFactory::idle(int milliseconds) {
    return push(Step{Kind::Idle, milliseconds});
}

ScriptedViewFactory& ScriptedViewFactory::passphrase(const QByteArray& first,
                                                     const std::optional<QByteArray>& second) {
    type(first, second.value_or(first));
    return press(DialogAction::Ok);
}

ScriptedViewFactory& ScriptedViewFactory::answerAlert(int answer) {
    return push(Step{Kind::Alert, answer});
}

ScriptedViewFactory&
ScriptedViewFactory::answerOverwrite(OverwriteAction action,
                                     const std::optional<QString>& editedPath) {
    Step s{Kind::Overwrite, int(action)};
    s.setPath(editedPath);
    return push(std::move(s));
}

ScriptedViewFactory& ScriptedViewFactory::browse(const std::optional<QString>& chosen) {
    Step s{Kind::Browse};
    s.setPath(chosen);
    return push(std::move(s));
}

ScriptedViewFactory& ScriptedViewFactory::selectRows(const std::vector<int>& rows) {
    Step s{Kind::Select};
    s.rows = rows;
    return push(std::move(s));
}

ScriptedViewFactory& ScriptedViewFactory::pressList(ListAction action) {
    return push(Step{Kind::ListPress, int(action)});
}

ScriptedViewFactory& ScriptedViewFactory::tickDontRemind(bool checked) {
    return push(Step{Kind::Tick, checked ? 1 : 0});
}

ScriptedViewFactory& ScriptedViewFactory::pressReminder(ReminderAction action) {
    return push(Step{Kind::ReminderPress, int(action)});
}

std::optional<ScriptedViewFactory::Step>
ScriptedViewFactory::take(std::initializer_list<StepKind> kinds, const QString& asker) {
    if (m_steps.empty()) {
        m_problems << asker + ": the script has no more steps";
        return std::nullopt;
    }
    if (std::find(kinds.begin(), kinds.end(), m_steps.front().kind) == kinds.end()) {
        m_problems << asker + ": the next step is " + kindName(m_steps.front().kind);
        return std::nullopt;
    }
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    return step;
}

void ScriptedViewFactory::recordAlert(const Alert& alert) {
    QStringList buttons{alert.defaultButton};
    if (!alert.alternateButton.isEmpty()) buttons << alert.alternateButton;
    if (!alert.otherButton.isEmpty()) buttons << alert.otherButton;
    m_alerts.push_back(AlertRecord{alert.title, alert.text, buttons, alert.style});
}

std::unique_ptr<AlertView> ScriptedViewFactory::makeAlertView() {
    return std::make_unique<ScriptedAlertView>(*this);
}

std::unique_ptr<PassphraseView>
ScriptedViewFactory::makePassphraseView(const PassphraseViewSetup& setup) {
    if (fails(setup.layout)) return nullptr;
    return std::make_unique<ScriptedPassphraseView>(*this, setup);
}

std::unique_ptr<ProgressView> ScriptedViewFactory::makeProgressView(const QString& layout) {
    if (fails(layout)) return nullptr;
    return std::make_unique<ScriptedProgressView>(*this);
}

std::unique_ptr<OverwriteView> ScriptedViewFactory::makeOverwriteView(const QString& layout) {
    if (fails(layout)) return nullptr;
    return std::make_unique<ScriptedOverwriteView>(*this);
}

std::unique_ptr<ListView> ScriptedViewFactory::makeListView(const QString& layout) {
    if (fails(layout)) return nullptr;
    return std::make_unique<ScriptedListView>(*this);
}

std::unique_ptr<ReminderView> ScriptedViewFactory::makeReminderView(const QString& layout) {
    if (fails(layout)) return nullptr;
    return std::make_unique<ScriptedReminderView>(*this);
}

std::unique_ptr<AboutView> ScriptedViewFactory::makeAboutView(const QString& layout) {
    if (fails(layout)) return nullptr;
    return std::make_unique<ScriptedAboutView>(*this);
}

void ScriptedViewFactory::noteProgress(const QString& event) {
    m_progress << event;
    if (!event.startsWith(QLatin1String("text:"))) return;
    for (auto it = m_textActions.begin(); it != m_textActions.end(); ++it) {
        if (event.contains(it->first)) {
            const std::function<void()> action = std::move(it->second);
            m_textActions.erase(it);
            action();
            return;
        }
    }
}

bool ScriptedViewFactory::pollCancels() {
    ++m_polls;
    for (const auto& [n, action] : m_pollActions)
        if (n == m_polls) action();
    return m_polls == m_cancelAtPoll;
}
