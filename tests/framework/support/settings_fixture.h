// Scripted views of the settings programs: each view keeps what it is shown as plain state that
// a test reads and changes, and each editor's modal session runs the next script the test
// queued for it, which plays the user (sets controls, then calls the dialog's actions). Beeps,
// help pages and the log go to the ScriptedViewFactory of DialogTest.
#pragma once

#include "dialog_fixture.h"

#include "preferences/domain_store.h"
#include "settings/check_editors.h"
#include "settings/prefs_controller.h"
#include "settings/setup_assistant.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <deque>
#include <functional>

class ScriptedSettingsFactory;

class ScriptedSelectTimeView : public SelectTimeView {
  public:
    explicit ScriptedSelectTimeView(ScriptedSettingsFactory& f) : m_f(f) {}
    void setName(const QString& name) override { m_name = name; }
    QString name() const override { return m_name; }
    void setTime(const QString& text) override { time_ = text; }
    QString time() const override { return time_; }
    void setItems(TimePopUp p, const QStringList& items) override {
        items_[p] = items;
        selected_[p] = 0;
    }
    void select(TimePopUp p, int index) override {
        selected_[p] = index >= 0 && index < items_[p].size() ? index : 0;
    }
    int selected(TimePopUp p) const override { return selected_.value(p); }
    void setEnabled(TimeControl c, bool on) override { enabled_[c] = on; }
    void run(SelectTimeDialog& dialog) override;
    void close() override { closed = true; }

    // The title shown by a pop-up.
    QString shown(TimePopUp p) const { return items_.value(p).value(selected_.value(p)); }

    QString m_name;
    QString time_;
    QMap<TimePopUp, QStringList> items_;
    QMap<TimePopUp, int> selected_;
    QMap<TimeControl, bool> enabled_;
    bool closed = false;

  private:
    ScriptedSettingsFactory& m_f;
};

class ScriptedWipeOptionsView : public WipeOptionsView {
  public:
    explicit ScriptedWipeOptionsView(ScriptedSettingsFactory& f) : m_f(f) {}
    void setVolumes(VolumeMenu m, const QList<VolumeItem>& v) override { volumes[m] = v; }
    void setWipeKind(int kind) override {
        this->kind = kind >= 0 && kind <= 2 ? std::optional<int>(kind) : std::nullopt;
    }
    std::optional<int> wipeKind() const override { return kind; }
    void setChecked(WipeBox b, bool on) override { boxes[b] = on; }
    bool isChecked(WipeBox b) const override { return boxes.value(b); }
    void setHistory(int bits) override { history_ = bits & 63; }
    int history() const override { return history_; }
    void setEnabled(WipeControl c, bool on) override { enabled[c] = on; }
    bool detailsOn() const override { return detailsButton; }
    void setDetailsShown(bool shown) override { detailsShown = shown; }
    void setFiles(const QStringList& rows) override {
        files = rows;
        selectedRow = -1;
    }
    void selectFile(int row) override { selectedRow = row < files.size() ? row : -1; }
    int selectedFile() const override { return selectedRow; }
    void run(WipeOptionsDialog& dialog) override;
    void close() override { closed = true; }

    QMap<VolumeMenu, QList<VolumeItem>> volumes;
    std::optional<int> kind;
    QMap<WipeBox, bool> boxes;
    int history_ = 0;
    QMap<WipeControl, bool> enabled;
    bool detailsButton = false;
    bool detailsShown = false;
    QStringList files;
    int selectedRow = -1;
    bool closed = false;

  private:
    ScriptedSettingsFactory& m_f;
};

class ScriptedExtensionsView : public ExtensionsView {
  public:
    explicit ScriptedExtensionsView(ScriptedSettingsFactory& f) : m_f(f) {}
    void setRows(const QList<Extension>& r) override {
        rows = r;
        editing = -1;
    }
    void selectRow(int row) override { selected = row < rows.size() ? row : -1; }
    int selectedRow() const override { return selected; }
    void editName(int row) override { editing = row; }
    bool isEditing() const override { return editing >= 0; }
    void setDeleteEnabled(bool on) override { deleteEnabled = on; }
    void run(ExtensionsDialog& dialog) override;
    void close() override { closed = true; }

    QList<Extension> rows;
    int selected = -1;
    int editing = -1;
    bool deleteEnabled = false;
    bool closed = false;

  private:
    ScriptedSettingsFactory& m_f;
};

class ScriptedSettingsFactory : public SettingsViewFactory, public SettingsPanels {
  public:
    using TimeScript = std::function<void(ScriptedSelectTimeView&, SelectTimeDialog&)>;
    using WipeScript = std::function<void(ScriptedWipeOptionsView&, WipeOptionsDialog&)>;
    using ExtensionsScript = std::function<void(ScriptedExtensionsView&, ExtensionsDialog&)>;

    // ---- the script ----
    std::deque<TimeScript> timeScripts;
    std::deque<WipeScript> wipeScripts;
    std::deque<ExtensionsScript> extensionScripts;
    // What the open and save panels answer, in order (nullopt: cancelled).
    std::deque<std::optional<QStringList>> itemAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QStringList mounted;
    QStringList failing; // layouts that cannot be loaded

    // ---- what happened ----
    QList<ItemChoice> itemRequests;
    QStringList saveRequests; // "folder|name|type"
    QStringList problems;

    std::unique_ptr<SelectTimeView> makeSelectTimeView() override {
        if (failing.contains(SelectTimeDialog::kLayout)) return nullptr;
        return std::make_unique<ScriptedSelectTimeView>(*this);
    }
    std::unique_ptr<WipeOptionsView> makeWipeOptionsView() override {
        if (failing.contains(WipeOptionsDialog::kLayout)) return nullptr;
        return std::make_unique<ScriptedWipeOptionsView>(*this);
    }
    std::unique_ptr<ExtensionsView> makeExtensionsView() override {
        if (failing.contains(ExtensionsDialog::kLayout)) return nullptr;
        return std::make_unique<ScriptedExtensionsView>(*this);
    }
    SettingsPanels& panels() override { return *this; }
    QStringList volumes() override { return mounted; }

    std::optional<QStringList> chooseItems(const ItemChoice& choice) override {
        itemRequests << choice;
        if (itemAnswers.empty()) {
            problems << QStringLiteral("an open panel without an answer");
            return std::nullopt;
        }
        // The list taken out of its optional: GCC 12 at -O3 warns that a copy of the whole
        // optional may be uninitialised.
        const bool cancelled = !itemAnswers.front().has_value();
        QStringList answer = cancelled ? QStringList() : std::move(*itemAnswers.front());
        itemAnswers.pop_front();
        if (cancelled) return std::nullopt;
        return answer;
    }
    std::optional<QString> chooseSaveFile(const QString& folder, const QString& name,
                                          const QString& type) override {
        saveRequests << folder + "|" + name + "|" + type;
        if (saveAnswers.empty()) {
            problems << QStringLiteral("a save panel without an answer");
            return std::nullopt;
        }
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }

    bool scriptsDone() const {
        return timeScripts.empty() && wipeScripts.empty() && extensionScripts.empty() &&
               itemAnswers.empty() && saveAnswers.empty();
    }

    // Runs the next script of a queue; a session the script leaves open is a problem, and is
    // closed with the given action.
    template <class Script, class View, class Dialog, class Fallback>
    void play(std::deque<Script>& queue, View& view, Dialog& dialog, const char* what,
              Fallback fallback) {
        if (queue.empty()) {
            problems << QStringLiteral("%1 opened without a script").arg(what);
            fallback();
            return;
        }
        Script script = std::move(queue.front());
        queue.pop_front();
        script(view, dialog);
        if (!view.closed) {
            problems << QStringLiteral("%1 left open by its script").arg(what);
            fallback();
        }
    }
};

inline void ScriptedSelectTimeView::run(SelectTimeDialog& dialog) {
    m_f.play(m_f.timeScripts, *this, dialog, "the check editor",
             [&] { dialog.pressCancelButton(); });
}
inline void ScriptedWipeOptionsView::run(WipeOptionsDialog& dialog) {
    m_f.play(m_f.wipeScripts, *this, dialog, "the actions editor",
             [&] { dialog.pressCancelButton(); });
}
inline void ScriptedExtensionsView::run(ExtensionsDialog& dialog) {
    m_f.play(m_f.extensionScripts, *this, dialog, "the extensions dialog",
             [&] { dialog.pressClose(); });
}

class ScriptedPrefsWindow : public PrefsWindowView {
  public:
    void selectTab(int index) override { tab = index; }
    int currentTab() const override { return tab; }
    void setAlgorithmTag(int t) override { tag = t >= 0 && t <= 5 ? t : -1; }
    int algorithmTag() const override { return tag; }
    void setChecked(const QString& key, bool on) override { checked[key] = on; }
    bool isChecked(const QString& key) const override { return checked.value(key); }
    void setText(const QString& key, const QString& t) override { texts[key] = t; }
    QString text(const QString& key) const override { return texts.value(key); }
    void setPlaceholder(const QString& key, const QString& hint) override { hints[key] = hint; }
    void setStepperRange(const QString& key, int least, int most) override {
        ranges[key] = {least, most};
    }
    void setStepperValue(const QString& key, int value) override {
        const auto range = ranges.value(key, {0, 0});
        steppers[key] = std::clamp(value, range.first, range.second);
    }
    int stepperValue(const QString& key) const override { return steppers.value(key); }
    void setChecks(const QStringList& names) override {
        checks = names;
        checkRow = -1;
    }
    void selectCheck(int row) override { checkRow = row < checks.size() ? row : -1; }
    int selectedCheck() const override { return checkRow; }
    void setAutoCryptRows(const QStringList& rows) override {
        files = rows;
        fileRow = -1;
    }
    void selectAutoCrypt(int row) override { fileRow = row < files.size() ? row : -1; }
    int selectedAutoCrypt() const override { return fileRow; }
    void setEnabled(PrefsControl c, bool on) override { enabled[c] = on; }
    void bringToFront() override { ++fronted; }

    int tab = 0;
    int tag = -1;
    QMap<QString, bool> checked;
    QMap<QString, QString> texts;
    QMap<QString, QString> hints;
    QMap<QString, QPair<int, int>> ranges;
    QMap<QString, int> steppers;
    QStringList checks;
    int checkRow = -1;
    QStringList files;
    int fileRow = -1;
    QMap<PrefsControl, bool> enabled;
    int fronted = 0;
};

class ScriptedSetupView : public setup::SetupView {
  public:
    void showPage(int index) override { page = index; }
    void setPageNumber(const QString& text) override { pageNumber = text; }
    void setBackEnabled(bool on) override { backEnabled = on; }
    void setNextTitle(const QString& title) override { nextTitle = title; }
    int algorithmTag() const override { return tag; }
    bool runs(setup::Group g) const override { return run.value(g); }
    void setRuns(setup::Group g, bool on) override { run[g] = on; }
    int wipeChoice(setup::Group g) const override { return wipe.value(g); }
    bool isChecked(setup::Box b) const override { return boxes.value(b); }
    void setGroupEnabled(setup::Group g, bool on) override { groupEnabled[g] = on; }
    void setItems(const QStringList& r) override {
        rows = r;
        row = -1;
    }
    void selectItem(int r) override { row = r < rows.size() ? r : -1; }
    int selectedItem() const override { return row; }
    void setItemButtonsEnabled(bool on) override { itemButtons = on; }
    void showKeptSettings(const QString& text) override { keptNote = text; }
    void bringToFront() override { ++fronted; }
    void quit() override { ++quits; }

    int page = -1;
    QString pageNumber;
    bool backEnabled = true;
    QString nextTitle = QStringLiteral("Next >");
    int tag = 0;
    QMap<setup::Group, bool> run;
    QMap<setup::Group, int> wipe;
    QMap<setup::Box, bool> boxes;
    QMap<setup::Group, bool> groupEnabled;
    QStringList rows;
    int row = -1;
    bool itemButtons = true;
    QString keptNote = QStringLiteral("unset");
    int fronted = 0;
    int quits = 0;
};

// A test with its own preference folder and the scripted settings views.
class SettingsTest : public DialogTest {
  protected:
    void TearDown() override {
        EXPECT_TRUE(settings.problems.isEmpty()) << settings.problems.join('\n').toStdString();
        EXPECT_TRUE(settings.scriptsDone()) << "steps of the script were left over";
        DialogTest::TearDown();
    }
    QVariantMap stored() const { return DomainStore(kVornexDomain).read(); }
    void store(const QVariantMap& values) {
        ASSERT_TRUE(DomainStore(kVornexDomain).replace(values));
    }
    // A file in a scratch folder of the test.
    QString makeFile(const QString& name) {
        const QString path = m_files.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    QString missingPath(const QString& name) const { return m_files.filePath(name); }
    int beeps() const { return views.beeps(); }

    ScriptedSettingsFactory settings;

  private:
    QTemporaryDir m_files;
};
