#include "prefs_views.h"

#include "settings_widgets.h"
#include "ui_ExtensionsDialog.h"
#include "ui_PreferencesWindow.h"
#include "ui_SelectTimeDialog.h"
#include "ui_WipeOptionsDialog.h"

#include "action_dialog.h"
#include "open_panel.h"
#include "layouts.h"

#include "settings/check_editors.h"
#include "settings/check_time.h"
#include "settings/volumes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QMimeDatabase>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimeEdit>

namespace {

// A pop-up whose item 0 is its title: shown when selected, never offered in the menu.
void setPopUpItems(QComboBox* box, const QStringList& items) {
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(items);
    if (items.isEmpty()) return;
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        model->item(0)->setEnabled(false);
    if (auto* view = qobject_cast<QListView*>(box->view())) view->setRowHidden(0, true);
    box->setCurrentIndex(0);
}

// The dialog window of an editor: Escape and the close button report to the dialog's rules,
// which end the session with close().
class EditorWindow : public QDialog {
  public:
    explicit EditorWindow(QWidget* parent) : QDialog(parent) {}
    std::function<void()> onEscape;
    std::function<void()> onClose;

    void run() {
        placeOnScreen(this);
        m_running = true;
        exec();
        m_running = false;
    }
    void end() {
        if (m_running) done(0);
    }

  protected:
    void reject() override {
        if (onEscape) onEscape();
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (onClose) onClose();
    }

  private:
    bool m_running = false;
};

// ---- the check editor
// ------------------------------------------------------------------------------

class QtSelectTimeView : public SelectTimeView {
  public:
    explicit QtSelectTimeView(QWidget* parent) : m_window(new EditorWindow(parent)) {
        m_ui.setupUi(m_window);
        m_window->setObjectName(SelectTimeDialog::kLayout);
        m_window->setMinimumWidth(m_window->fontMetrics().averageCharWidth() * 52);
    }
    ~QtSelectTimeView() override { delete m_window.data(); }

    void setName(const QString& name) override { m_ui.description->setText(name); }
    QString name() const override { return m_ui.description->text(); }
    // The field is a clock's: it cannot hold an impossible time. A text it cannot show (a
    // check at log-out has none) leaves it as it is.
    void setTime(const QString& text) override {
        const TypedTime typed = parseCheckTime(text);
        const QTime shown(typed.hour.value_or(-1), typed.minute.value_or(0));
        if (shown.isValid() && shown <= m_ui.timeOfCheck->maximumTime())
            m_ui.timeOfCheck->setTime(shown);
    }
    QString time() const override {
        const QTime shown = m_ui.timeOfCheck->time();
        return checkTimeText(shown.hour(), shown.minute());
    }
    void setItems(TimePopUp popUp, const QStringList& items) override {
        setPopUpItems(box(popUp), items);
    }
    void select(TimePopUp popUp, int index) override {
        QComboBox* b = box(popUp);
        const QSignalBlocker quiet(b);
        b->setCurrentIndex(index >= 0 && index < b->count() ? index : 0);
    }
    int selected(TimePopUp popUp) const override { return std::max(0, box(popUp)->currentIndex()); }
    void setEnabled(TimeControl control, bool enabled) override {
        switch (control) {
        case TimeControl::Day:
            m_ui.dayOfCheck->setEnabled(enabled);
            break;
        case TimeControl::Time:
            m_ui.timeOfCheck->setEnabled(enabled);
            break;
        case TimeControl::AmPm:
            m_ui.amPmOfCheck->setEnabled(enabled);
            break;
        case TimeControl::ClosingAction:
            m_ui.autoLogoffButton->setEnabled(enabled);
            break;
        }
    }
    void run(SelectTimeDialog& dialog) override {
        QObject::connect(m_ui.eventOfCheck, &QComboBox::activated, m_window,
                         [&dialog] { dialog.selectEventToInvoke(); });
        QObject::connect(m_ui.optionsButton, &QPushButton::clicked, m_window,
                         [&dialog] { dialog.clickOptions(); });
        QObject::connect(m_ui.okButton, &QPushButton::clicked, m_window,
                         [&dialog] { dialog.pressOKButton(); });
        QObject::connect(m_ui.cancelButton, &QPushButton::clicked, m_window,
                         [&dialog] { dialog.pressCancelButton(); });
        QObject::connect(m_ui.helpButton, &QPushButton::clicked, m_window,
                         [&dialog] { dialog.pressHelpButton(); });
        m_window->onEscape = [&dialog] { dialog.pressCancelButton(); };
        m_window->onClose = [&dialog] { dialog.pressCancelButton(); };
        m_ui.description->setFocus();
        m_window->run();
    }
    void close() override { m_window->end(); }

  private:
    QComboBox* box(TimePopUp popUp) const {
        switch (popUp) {
        case TimePopUp::Event:
            return m_ui.eventOfCheck;
        case TimePopUp::Day:
            return m_ui.dayOfCheck;
        case TimePopUp::AmPm:
            return m_ui.amPmOfCheck;
        case TimePopUp::ClosingAction:
            break;
        }
        return m_ui.autoLogoffButton;
    }

    QPointer<EditorWindow> m_window;
    Ui::SelectTimeDialog m_ui;
};

// ---- the actions editor
// ------------------------------------------------------------------------------

class QtWipeOptionsView : public WipeOptionsView {
  public:
    explicit QtWipeOptionsView(QWidget* parent) : m_window(new EditorWindow(parent)) {
        m_ui.setupUi(m_window);
        m_window->setObjectName(WipeOptionsDialog::kLayout);
        m_kinds = new QButtonGroup(m_window);
        m_kinds->addButton(m_ui.stdRadio, 0);
        m_kinds->addButton(m_ui.thrRadio, 1);
        m_kinds->addButton(m_ui.noneRadio, 2);
        m_history = {m_ui.history0, m_ui.history1, m_ui.history2,
                     m_ui.history3, m_ui.history4, m_ui.history5};
        for (QPushButton* b : {m_ui.stdSelVolumes, m_ui.thrSelVolumes}) {
            b->setMenu(new QMenu(b));
            // Room for a title elided to kTitleChars, beside the menu's arrow.
            b->setMinimumWidth(b->fontMetrics().averageCharWidth() * (kTitleChars + 6));
        }
    }
    ~QtWipeOptionsView() override { delete m_window.data(); }

    void setVolumes(VolumeMenu menu, const QList<VolumeItem>& volumes) override {
        m_volumes[int(menu)] = volumes;
        QPushButton* button = menuButton(menu);
        QMenu* items = button->menu();
        items->clear();
        QStringList marked;
        for (int i = 0; i < volumes.size(); ++i) {
            QAction* action = items->addAction(volumes[i].name);
            action->setCheckable(true);
            action->setChecked(volumes[i].marked);
            QObject::connect(action, &QAction::triggered, m_window, [this, menu, i] {
                if (m_dialog) m_dialog->pressStdButton(menu, i);
            });
            if (volumes[i].marked) marked << volumes[i].name;
        }
        if (volumes.isEmpty())
            items->addAction(QStringLiteral("No volume mounted"))->setEnabled(false);
        const QString title = marked.isEmpty() ? QStringLiteral("No volume chosen")
                                               : marked.join(QStringLiteral(", "));
        button->setText(button->fontMetrics().elidedText(
            title, Qt::ElideRight, button->fontMetrics().averageCharWidth() * kTitleChars));
        button->setToolTip(marked.join('\n'));
    }
    void setWipeKind(int kind) override {
        if (QAbstractButton* b = m_kinds->button(kind)) {
            b->setChecked(true);
            return;
        }
        m_kinds->setExclusive(false);
        for (QAbstractButton* b : m_kinds->buttons())
            b->setChecked(false);
        m_kinds->setExclusive(true);
    }
    std::optional<int> wipeKind() const override {
        const int id = m_kinds->checkedId();
        return id >= 0 ? std::optional<int>(id) : std::nullopt;
    }
    void setChecked(WipeBox box, bool on) override { checkBox(box)->setChecked(on); }
    bool isChecked(WipeBox box) const override { return checkBox(box)->isChecked(); }
    void setHistory(int bits) override {
        for (int i = 0; i < m_history.size(); ++i)
            m_history[i]->setChecked((bits >> i) & 1);
    }
    int history() const override {
        int bits = 0;
        for (int i = 0; i < m_history.size(); ++i)
            if (m_history[i]->isChecked()) bits |= 1 << i;
        return bits;
    }
    void setEnabled(WipeControl control, bool enabled) override {
        switch (control) {
        case WipeControl::StandardVolumes:
            m_ui.stdSelVolumes->setEnabled(enabled);
            break;
        case WipeControl::ThoroughVolumes:
            m_ui.thrSelVolumes->setEnabled(enabled);
            break;
        case WipeControl::HistoryCells:
            for (QCheckBox* cell : m_history)
                cell->setEnabled(enabled);
            break;
        case WipeControl::EditFile:
            m_ui.editButton->setEnabled(enabled);
            break;
        case WipeControl::DeleteFile:
            m_ui.deleteButton->setEnabled(enabled);
            break;
        }
    }
    bool detailsOn() const override { return m_ui.details->isChecked(); }
    void setDetailsShown(bool shown) override {
        m_ui.detailsView->setVisible(shown);
        // The window grows by the history area, or gives its height back.
        m_window->adjustSize();
    }
    void setFiles(const QStringList& rows) override { setListRows(m_ui.filesTable, rows); }
    void selectFile(int row) override { selectListRow(m_ui.filesTable, row); }
    int selectedFile() const override { return selectedListRow(m_ui.filesTable); }

    void run(WipeOptionsDialog& dialog) override {
        m_dialog = &dialog;
        QObject* w = m_window;
        QObject::connect(m_kinds, &QButtonGroup::buttonClicked, w,
                         [&dialog] { dialog.selectDiskWiping(); });
        QObject::connect(m_ui.clearHistory, &QCheckBox::clicked, w,
                         [&dialog] { dialog.selectClearHistory(); });
        QObject::connect(m_ui.details, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressDetailButton(); });
        QObject::connect(m_ui.addButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressAddButton(); });
        QObject::connect(m_ui.editButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressEditButton(); });
        QObject::connect(m_ui.deleteButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressDeleteButton(); });
        QObject::connect(m_ui.filesTable, &QListWidget::itemSelectionChanged, w,
                         [&dialog] { dialog.selectFileTable(); });
        QObject::connect(m_ui.okButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressOKButton(); });
        QObject::connect(m_ui.cancelButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressCancelButton(); });
        QObject::connect(m_ui.helpButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressHelpButton(); });
        QObject::connect(m_ui.clearHistoryHelpButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.clearHistoryPressHelpButton(); });
        m_window->onEscape = [&dialog] { dialog.pressCancelButton(); };
        m_window->onClose = [&dialog] { dialog.windowWillClose(); };
        m_window->run();
        m_dialog = nullptr;
    }
    void close() override { m_window->end(); }

  private:
    QPushButton* menuButton(VolumeMenu menu) const {
        return menu == VolumeMenu::Standard ? m_ui.stdSelVolumes : m_ui.thrSelVolumes;
    }
    QCheckBox* checkBox(WipeBox box) const {
        return box == WipeBox::ClearHistory ? m_ui.clearHistory : m_ui.wipeMemory;
    }

    QPointer<EditorWindow> m_window;
    Ui::WipeOptionsDialog m_ui;
    QButtonGroup* m_kinds = nullptr;
    QList<QCheckBox*> m_history;
    static constexpr int kTitleChars = 28;
    QList<VolumeItem> m_volumes[2];
    WipeOptionsDialog* m_dialog = nullptr;
};

// ---- the extensions dialog
// ------------------------------------------------------------------------------

enum Column { EnableColumn, IconColumn, NameColumn };

QIcon iconForExtension(const QString& extension) {
    static QMimeDatabase mimes;
    const QMimeType type =
        mimes.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

class QtExtensionsView : public ExtensionsView {
  public:
    explicit QtExtensionsView(QWidget* parent) : m_window(new EditorWindow(parent)) {
        m_ui.setupUi(m_window);
        m_window->setObjectName(ExtensionsDialog::kLayout);
        m_window->setMinimumWidth(m_window->fontMetrics().averageCharWidth() * 48);
        ExtensionTable* t = m_ui.table;
        t->setColumnCount(3);
        t->setHorizontalHeaderLabels(
            {QStringLiteral("Skip"), QString(), QStringLiteral("Extension")});
        t->horizontalHeader()->setSectionResizeMode(EnableColumn, QHeaderView::ResizeToContents);
        t->horizontalHeader()->setSectionResizeMode(IconColumn, QHeaderView::ResizeToContents);
        t->horizontalHeader()->setStretchLastSection(true);
        t->verticalHeader()->hide();
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setIconSize(QSize(16, 16));
        t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
        t->horizontalHeaderItem(EnableColumn)
            ->setToolTip(QStringLiteral("Ticked: stored without compression"));
        // Pressing them leaves an edit in place going on, so that Delete can refuse to remove
        // the row being edited.
        m_ui.addButton->setFocusPolicy(Qt::NoFocus);
        m_ui.deleteButton->setFocusPolicy(Qt::NoFocus);
    }
    ~QtExtensionsView() override { delete m_window.data(); }

    void setRows(const QList<Extension>& rows) override {
        ExtensionTable* t = m_ui.table;
        const QSignalBlocker quiet(t);
        t->setRowCount(int(rows.size()));
        for (int row = 0; row < rows.size(); ++row) {
            auto* enable = new QTableWidgetItem;
            enable->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            enable->setCheckState(rows[row].enable ? Qt::Checked : Qt::Unchecked);
            t->setItem(row, EnableColumn, enable);
            auto* icon = new QTableWidgetItem(iconForExtension(rows[row].name), QString());
            icon->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            t->setItem(row, IconColumn, icon);
            auto* name = new QTableWidgetItem(rows[row].name);
            name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            t->setItem(row, NameColumn, name);
        }
    }
    void selectRow(int row) override {
        ExtensionTable* t = m_ui.table;
        const QSignalBlocker quiet(t);
        if (row < 0 || row >= t->rowCount()) {
            t->clearSelection();
            t->setCurrentCell(-1, -1);
            return;
        }
        t->setCurrentCell(row, NameColumn);
        t->scrollToItem(t->item(row, NameColumn));
    }
    int selectedRow() const override {
        const QList<QTableWidgetItem*> chosen = m_ui.table->selectedItems();
        return chosen.isEmpty() ? -1 : chosen.first()->row();
    }
    void editName(int row) override {
        m_ui.table->setFocus();
        m_ui.table->editItem(m_ui.table->item(row, NameColumn));
    }
    bool isEditing() const override { return m_ui.table->editing(); }
    void setDeleteEnabled(bool enabled) override { m_ui.deleteButton->setEnabled(enabled); }

    void run(ExtensionsDialog& dialog) override {
        QObject* w = m_window;
        ExtensionTable* t = m_ui.table;
        QObject::connect(t, &QTableWidget::itemChanged, w, [&dialog](QTableWidgetItem* item) {
            if (item->column() == EnableColumn)
                dialog.setEnabled(item->row(), item->checkState() == Qt::Checked);
            else if (item->column() == NameColumn)
                dialog.setName(item->row(), item->text());
        });
        QObject::connect(t, &QTableWidget::itemChanged, w, [t](QTableWidgetItem* item) {
            if (item->column() != NameColumn) return;
            // The icon follows a new name.
            const QSignalBlocker quiet(t);
            if (QTableWidgetItem* icon = t->item(item->row(), IconColumn))
                icon->setIcon(iconForExtension(item->text()));
        });
        QObject::connect(t, &QTableWidget::itemSelectionChanged, w,
                         [&dialog] { dialog.itemSelect(); });
        QObject::connect(m_ui.addButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressAdd(); });
        QObject::connect(m_ui.deleteButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressDelete(); });
        QObject::connect(m_ui.closeButton, &QPushButton::clicked, w,
                         [&dialog] { dialog.pressClose(); });
        m_window->onEscape = [this, &dialog] {
            // Escape first ends an edit in place, then closes.
            if (!m_ui.table->editing()) dialog.pressClose();
        };
        m_window->onClose = [&dialog] { dialog.pressClose(); };
        m_window->run();
    }
    void close() override { m_window->end(); }

  private:
    QPointer<EditorWindow> m_window;
    Ui::ExtensionsDialog m_ui;
};

// Every bool key is the name of its checkbox; the text fields and steppers likewise.
const QStringList kBoolKeys{"eOverwrite",   "eCBCMode", "eRemember",      "eCompress",
                            "eStoreFolder", "eObscure", "dAllItems",      "dOverwrite",
                            "dRemember",    "dObscure", "sdRemindDelete", "sdRemoveMenu",
                            "ksWriteToLog"};
const QStringList kFieldKeys{"ktUserName", "ktEmail", "ktServerName"};
const QStringList kStepperKeys{"sdOverwriteHD", "sdOverwriteMem", "ktWrapChar"};

} // namespace

// ---- the window
// ----------------------------------------------------------------------------------

namespace {

// The editor's window is a plain widget, which accessibility tools would take for a filler:
// it is a window.
QAccessibleInterface* prefsWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QtPrefsWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

QtPrefsWindow::QtPrefsWindow(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::PreferencesWindow>()) {
    static const bool installed = [] {
        QAccessible::installFactory(prefsWindowAccessible);
        return true;
    }();
    (void)installed;
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("PreferencesWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* closing = new QShortcut(QKeySequence::Close, this);
    connect(closing, &QShortcut::activated, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, m_ui->helpButton, &QPushButton::click);
    m_ui->ksLogFile->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    // Every tab's label in view, without scroll arrows.
    m_ui->tabs->setUsesScrollButtons(false);
    m_ui->tabs->setElideMode(Qt::ElideNone);
}

QtPrefsWindow::~QtPrefsWindow() = default;

void QtPrefsWindow::attach(VornexPrefsController* controller) {
    m_controller = controller;
    wire();
}

void QtPrefsWindow::wire() {
    // Actions go through std::function: a member pointer copied into each slot is taken for
    // uninitialized by GCC's flow analysis in the sanitizer build.
    auto report = [this](std::function<void(VornexPrefsController&)> action) {
        return [this, action = std::move(action)] {
            if (m_controller) action(*m_controller);
        };
    };
    for (const QString& key : kBoolKeys)
        connect(findChild<QCheckBox*>(key), &QCheckBox::clicked, this,
                report(&VornexPrefsController::changeDefaults));
    for (int tag = 0; tag < 6; ++tag)
        connect(algorithmCell(tag), &QAbstractButton::clicked, this,
                report(&VornexPrefsController::changeDefaults));
    for (const QString& key : kFieldKeys) {
        auto* field = findChild<QLineEdit*>(key);
        // Only an edit is saved, not every visit of the field.
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            if (!field->isModified() || !m_controller) return;
            field->setModified(false);
            m_controller->changeDefaults();
        });
    }
    for (const QString& key : kStepperKeys) {
        StepperField* field = stepper(key);
        connect(field, &StepperField::stepped, this, [this, key] {
            if (m_controller) m_controller->changeStepperValue(key);
        });
        connect(field, &StepperField::committed, this, [this, key] {
            if (m_controller) m_controller->changeTextValue(key);
        });
    }
    connect(m_ui->ksLogFile, &QLineEdit::textEdited, this,
            report(&VornexPrefsController::controlTextDidChange));
    connect(m_ui->browseLogButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::browseLogFile));
    connect(m_ui->extensionsButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::pressExtensionsButton));
    connect(m_ui->addCheckButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::addSecureCheck));
    connect(m_ui->checkPropertiesButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::openChecksProperties));
    connect(m_ui->deleteCheckButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::deleteCheck));
    connect(m_ui->checkList, &QListWidget::itemDoubleClicked, this,
            report(&VornexPrefsController::openChecksProperties));
    connect(m_ui->checkList, &QListWidget::itemSelectionChanged, this,
            report(&VornexPrefsController::ksTaskSelect));
    connect(m_ui->addFileButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::addFile));
    connect(m_ui->changeFileButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::openFileProperties));
    connect(m_ui->deleteFileButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::deleteFile));
    connect(m_ui->fileList, &QListWidget::itemDoubleClicked, this,
            report(&VornexPrefsController::openFileProperties));
    connect(m_ui->fileList, &QListWidget::itemSelectionChanged, this,
            report(&VornexPrefsController::acSelectItem));
    connect(m_ui->helpButton, &QPushButton::clicked, this,
            report(&VornexPrefsController::pressHelpButton));
    connect(m_ui->tabs, &QTabWidget::currentChanged, this,
            report(&VornexPrefsController::tabDidSelect));
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void QtPrefsWindow::closeEvent(QCloseEvent* event) {
    // An entry still being typed is saved before the window goes.
    if (m_controller) m_controller->windowWillClose();
    event->accept();
    emit closed();
}

StepperField* QtPrefsWindow::stepper(const QString& key) const {
    return findChild<StepperField*>(key);
}

QAbstractButton* QtPrefsWindow::algorithmCell(int tag) const {
    return findChild<QAbstractButton*>(QStringLiteral("algorithm%1").arg(tag));
}

void QtPrefsWindow::selectTab(int index) {
    const QSignalBlocker quiet(m_ui->tabs);
    m_ui->tabs->setCurrentIndex(index);
}

int QtPrefsWindow::currentTab() const {
    return m_ui->tabs->currentIndex();
}

void QtPrefsWindow::setAlgorithmTag(int tag) {
    if (QAbstractButton* cell = algorithmCell(tag)) {
        cell->setChecked(true);
        return;
    }
    // No cell: all of them off, which an exclusive group allows only for a moment.
    for (int t = 0; t < 6; ++t) {
        QAbstractButton* cell = algorithmCell(t);
        cell->setAutoExclusive(false);
        cell->setChecked(false);
        cell->setAutoExclusive(true);
    }
}

int QtPrefsWindow::algorithmTag() const {
    for (int tag = 0; tag < 6; ++tag)
        if (algorithmCell(tag)->isChecked()) return tag;
    return -1;
}

void QtPrefsWindow::setChecked(const QString& key, bool on) {
    if (auto* box = findChild<QCheckBox*>(key)) box->setChecked(on);
}

bool QtPrefsWindow::isChecked(const QString& key) const {
    const auto* box = findChild<QCheckBox*>(key);
    return box && box->isChecked();
}

void QtPrefsWindow::setText(const QString& key, const QString& text) {
    if (StepperField* field = stepper(key)) {
        field->setFieldText(text);
    } else if (auto* field = findChild<QLineEdit*>(key)) {
        field->setText(text);
        field->setModified(false);
    }
}

void QtPrefsWindow::setPlaceholder(const QString& key, const QString& hint) {
    if (auto* field = findChild<QLineEdit*>(key)) field->setPlaceholderText(hint);
}

QString QtPrefsWindow::text(const QString& key) const {
    if (const StepperField* field = stepper(key)) return field->fieldText();
    const auto* field = findChild<QLineEdit*>(key);
    return field ? field->text() : QString();
}

void QtPrefsWindow::setStepperRange(const QString& key, int least, int most) {
    StepperField* field = stepper(key);
    const QSignalBlocker quiet(field);
    field->setRange(least, most);
}

void QtPrefsWindow::setStepperValue(const QString& key, int value) {
    StepperField* field = stepper(key);
    const QSignalBlocker quiet(field);
    field->setValue(value);
}

int QtPrefsWindow::stepperValue(const QString& key) const {
    return stepper(key)->value();
}

void QtPrefsWindow::setChecks(const QStringList& names) {
    setListRows(m_ui->checkList, names);
}

void QtPrefsWindow::selectCheck(int row) {
    selectListRow(m_ui->checkList, row);
}

int QtPrefsWindow::selectedCheck() const {
    return selectedListRow(m_ui->checkList);
}

void QtPrefsWindow::setAutoCryptRows(const QStringList& rows) {
    setListRows(m_ui->fileList, rows);
}

void QtPrefsWindow::selectAutoCrypt(int row) {
    selectListRow(m_ui->fileList, row);
}

int QtPrefsWindow::selectedAutoCrypt() const {
    return selectedListRow(m_ui->fileList);
}

void QtPrefsWindow::setEnabled(PrefsControl control, bool enabled) {
    QWidget* widget = nullptr;
    switch (control) {
    case PrefsControl::ExtensionsButton:
        widget = m_ui->extensionsButton;
        break;
    case PrefsControl::LogFileField:
        widget = m_ui->ksLogFile;
        break;
    case PrefsControl::BrowseLogButton:
        widget = m_ui->browseLogButton;
        break;
    case PrefsControl::CheckProperties:
        widget = m_ui->checkPropertiesButton;
        break;
    case PrefsControl::CheckDelete:
        widget = m_ui->deleteCheckButton;
        break;
    case PrefsControl::FileChange:
        widget = m_ui->changeFileButton;
        break;
    case PrefsControl::FileDelete:
        widget = m_ui->deleteFileButton;
        break;
    }
    widget->setEnabled(enabled);
}

void QtPrefsWindow::bringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// ---- the factory
// -------------------------------------------------------------------------------------

QWidget* QtSettingsFactory::owner() const {
    if (QWidget* front = QApplication::activeModalWidget()) return front;
    return m_window;
}

std::unique_ptr<SelectTimeView> QtSettingsFactory::makeSelectTimeView() {
    return std::make_unique<QtSelectTimeView>(owner());
}

std::unique_ptr<WipeOptionsView> QtSettingsFactory::makeWipeOptionsView() {
    return std::make_unique<QtWipeOptionsView>(owner());
}

std::unique_ptr<ExtensionsView> QtSettingsFactory::makeExtensionsView() {
    return std::make_unique<QtExtensionsView>(owner());
}

QStringList QtSettingsFactory::volumes() {
    return m_volumes ? m_volumes() : writableVolumes();
}

std::optional<QStringList> QtSettingsFactory::chooseItems(const ItemChoice& choice) {
    OpenPanelSetup setup;
    setup.title = QStringLiteral("Choose");
    setup.foldersToo = true;
    setup.severalItems = choice.severalItems;
    setup.startDir = QFile::encodeName(choice.folder.isEmpty() ? QDir::homePath() : choice.folder);
    std::unique_ptr<QFileDialog> panel = makeOpenPanel(setup, owner());
    if (!choice.name.isEmpty()) panel->selectFile(choice.name);
    if (panel->exec() != QDialog::Accepted) return std::nullopt;
    QStringList chosen;
    for (const QByteArray& path : chosenItems(*panel))
        chosen << QFile::decodeName(path);
    return chosen;
}

std::optional<QString> QtSettingsFactory::chooseSaveFile(const QString& folder, const QString& name,
                                                         const QString& type) {
    QFileDialog panel(owner(), QStringLiteral("Log File"),
                      folder.isEmpty() ? QDir::homePath() : folder);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilters(
        {QStringLiteral("Log files (*.%1)").arg(type), QStringLiteral("All files (*)")});
    panel.setDefaultSuffix(type);
    if (!name.isEmpty()) panel.selectFile(name);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return panel.selectedFiles().first();
}
