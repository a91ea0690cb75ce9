#include "qt_views.h"

#include "action_dialog.h"
#include "eliding_label.h"
#include "layouts.h"
#include "password_field.h"
#include "qt_view_factory.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>

#include <cmath>
#include <initializer_list>

namespace {

// A layout's window, made for a view: owned by the view, though it may belong to a parent
// window, which would then take it away first.
class Window {
  public:
    static constexpr int kWidthInChars = 80;

    Window(const QString& layout, int rejectAction, const QtViewFactory& factory)
        : m_dialog(new ActionDialog(QtViewFactory::ownerWindow(), rejectAction)),
          m_factory(factory), m_rejectAction(rejectAction) {
        m_loaded = loadLayout(layout, m_dialog);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        setDialogIcon(m_dialog, suiteIcon());
        // Wide enough that the explanations wrap into a few lines, in the font's own measure.
        m_dialog->setMinimumWidth(m_dialog->fontMetrics().averageCharWidth() * kWidthInChars);
    }
    ~Window() { delete m_dialog.data(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool loaded() const { return m_loaded && m_dialog; }
    ActionDialog* operator->() const { return m_dialog; }
    ActionDialog* get() const { return m_dialog; }
    template <class W> W* find(const char* name) const {
        return m_dialog ? child<W>(m_dialog, name) : nullptr;
    }
    void onClick(QPushButton* button, int action) const {
        if (button == nullptr) return;
        ActionDialog* dialog = m_dialog;
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, action] { dialog->post(action); });
    }
    // Each button of the layout posts its action; false when one of them is missing.
    bool connectButtons(std::initializer_list<std::pair<const char*, int>> buttons) const {
        bool all = true;
        for (const auto& [name, action] : buttons) {
            QPushButton* button = find<QPushButton>(name);
            all = all && button;
            onClick(button, action);
        }
        return all;
    }
    // Waits for the user, showing the window first if it is not up.
    int next(int timeoutMs = -1, int none = -1) {
        if (m_factory.stopping()) return m_rejectAction;
        if (!m_dialog) return none;
        if (!m_dialog->isVisible()) m_dialog->showOnScreen();
        return m_dialog->waitAction(timeoutMs).value_or(none);
    }
    void hide() const {
        if (m_dialog) m_dialog->hide();
    }

    bool stopping() const { return m_factory.stopping(); }

  private:
    QPointer<ActionDialog> m_dialog;
    const QtViewFactory& m_factory;
    int m_rejectAction;
    bool m_loaded = false;
};

// ---- passphrase dialogs ----------------------------------------------------------------------

class QtPassphraseView : public PassphraseView {
  public:
    QtPassphraseView(const PassphraseViewSetup& setup, const QtViewFactory& factory)
        : m_setup(setup), m_window(setup.layout, int(DialogAction::Cancel), factory) {
        m_fields[0] = m_window.find<PasswordField>("passphrase1");
        m_fields[1] = m_window.find<PasswordField>("passphrase2");
        m_boxes[int(CheckBox::DeleteFiles)] = m_window.find<QCheckBox>("deleteFiles");
        m_boxes[int(CheckBox::AllFiles)] = m_window.find<QCheckBox>("allFiles");
        m_options = m_window.find<QPushButton>("optionsButton");
        m_cancel = m_window.find<QPushButton>("cancelButton");
        m_note = m_window.find<QLabel>("note");
        if (!complete()) return;
        // Layouts without a subject line (the agent's) say nothing of it.
        if (auto* subject = m_window.find<QLabel>("subject")) {
            subject->setText(m_setup.subject);
            subject->setVisible(!m_setup.subject.isEmpty());
        }
        if (m_setup.floating) m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        for (PasswordField* field : m_fields) {
            if (field == nullptr) continue;
            field->setObscure(m_setup.obscure);
            field->setMaxBytes(m_setup.maxBytes);
            QObject::connect(field, &PasswordField::edited, m_window.get(),
                             [w = m_window.get()] { w->post(int(DialogAction::TextChanged)); });
            QObject::connect(field, &PasswordField::limitReached, m_window.get(), [this] {
                QApplication::beep();
                m_note->show();
            });
        }
        m_note->hide();
        m_window.connectButtons({{"okButton", int(DialogAction::Ok)},
                                 {"cancelButton", int(DialogAction::Cancel)},
                                 {"helpButton", int(DialogAction::Help)}});
        m_window.onClick(m_options, int(DialogAction::Options));
    }

    // The layout has every control the dialog asks for.
    bool complete() const {
        return m_window.loaded() && m_fields[0] && (m_setup.fields < 2 || m_fields[1]) &&
               (!m_setup.deleteBox || m_boxes[0]) && (!m_setup.allFilesBox || m_boxes[1]) &&
               (!m_setup.optionsButton || m_options) && m_cancel && m_note &&
               m_window.find<QPushButton>("okButton") && m_window.find<QPushButton>("helpButton");
    }

    void open() override {
        m_note->hide();
        m_window->showOnScreen();
        m_fields[0]->setFocus(Qt::OtherFocusReason);
    }
    DialogAction nextAction(int timeoutMs) override {
        return DialogAction(m_window.next(timeoutMs, int(DialogAction::None)));
    }
    SecureBuffer fieldText(int field) override {
        PasswordField* f = fieldAt(field);
        return f ? f->text() : SecureBuffer();
    }
    void clearField(int field) override {
        if (PasswordField* f = fieldAt(field)) f->clear();
    }
    void focusField(int field) override {
        if (PasswordField* f = fieldAt(field)) f->setFocus(Qt::OtherFocusReason);
    }
    bool isChecked(CheckBox box) const override {
        QCheckBox* b = m_boxes[int(box)];
        return b && b->isChecked();
    }
    void setChecked(CheckBox box, bool checked) override {
        if (QCheckBox* b = m_boxes[int(box)]) b->setChecked(checked);
    }
    void setOptionsEnabled(bool enabled) override {
        if (m_options) m_options->setEnabled(enabled);
    }
    void setCancelTitle(const QString& title) override {
        if (m_cancel->text() != title) m_cancel->setText(title);
    }
    void close() override {
        m_window.hide();
        // What was typed goes with the window.
        for (PasswordField* field : m_fields)
            if (field) field->clear();
    }

  private:
    PasswordField* fieldAt(int field) const {
        return field == 0 || (field == 1 && m_setup.fields > 1) ? m_fields[field] : nullptr;
    }

    PassphraseViewSetup m_setup;
    Window m_window;
    PasswordField* m_fields[2] = {nullptr, nullptr};
    QCheckBox* m_boxes[2] = {nullptr, nullptr};
    QPushButton* m_options = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_note = nullptr;
};

// ---- progress --------------------------------------------------------------------------------

class QtProgressView : public ProgressView {
  public:
    // The bar counts tenths of a percent.
    static constexpr int kSteps = 1000;

    QtProgressView(const QString& layout, const QtViewFactory& factory)
        : m_window(layout, kCancel, factory) {
        m_text = m_window.find<ElidingLabel>("text");
        m_bar = m_window.find<QProgressBar>("bar");
        m_percent = m_window.find<QLabel>("percent");
        QPushButton* cancel = m_window.find<QPushButton>("cancelButton");
        if (!complete() || !cancel) {
            m_text = nullptr;
            return;
        }
        m_bar->setRange(0, kSteps);
        m_text->setLineCount(2);
        m_window.onClick(cancel, kCancel);
    }
    bool complete() const { return m_window.loaded() && m_text && m_bar && m_percent; }

    void setTitle(const QString& title) override {
        m_window->setWindowTitle(windowTitleFor(title));
    }
    void setText(const QString& text) override { m_text->setFullText(text); }
    void setProgress(double percent, const QString& percentText) override {
        m_bar->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0) * kSteps / 100.0)));
        m_percent->setText(percentText);
    }
    void open() override {
        m_cancelled = false;
        while (m_window->waitAction(0)) {
        }
        m_window->showOnScreen();
        QCoreApplication::processEvents();
    }
    bool poll() override {
        if (m_window.stopping()) m_cancelled = true;
        QCoreApplication::processEvents();
        while (const std::optional<int> action = m_window->waitAction(0))
            if (*action == kCancel) m_cancelled = true;
        return m_cancelled;
    }
    void close() override { m_window.hide(); }

  private:
    static constexpr int kCancel = 1;
    Window m_window;
    ElidingLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_percent = nullptr;
    bool m_cancelled = false;
};

// ---- overwrite question ----------------------------------------------------------------------

class QtOverwriteView : public OverwriteView {
  public:
    QtOverwriteView(const QString& layout, const QtViewFactory& factory)
        : m_window(layout, int(OverwriteAction::Cancel), factory) {
        m_question = m_window.find<QLabel>("question");
        m_path = m_window.find<QLineEdit>("fileName");
        m_complete = m_window.loaded() && m_question && m_path &&
                     m_window.connectButtons({{"yesButton", int(OverwriteAction::Yes)},
                                              {"yesToAllButton", int(OverwriteAction::YesToAll)},
                                              {"cancelButton", int(OverwriteAction::Cancel)},
                                              {"browseButton", int(OverwriteAction::Browse)},
                                              {"helpButton", int(OverwriteAction::Help)}});
        if (m_path) m_path->setMinimumWidth(m_path->fontMetrics().averageCharWidth() * 50);
    }
    bool complete() const { return m_complete; }

    void setText(const QString& text) override { m_question->setText(text); }
    void setTitle(const QString& title) override { m_window->setWindowTitle(title); }
    QString filename() const override { return m_path->text(); }
    void setFilename(const QString& path) override {
        m_path->setText(path);
        // Wide enough for the whole path where the screen allows, so neither end is cut.
        const QFontMetrics fm = m_path->fontMetrics();
        const int wanted = fm.horizontalAdvance(path) + fm.averageCharWidth() * 4;
        m_path->setMinimumWidth(
            std::clamp(wanted, fm.averageCharWidth() * 50, fm.averageCharWidth() * 100));
        m_path->setCursorPosition(0);
    }
    OverwriteAction nextAction() override {
        return OverwriteAction(m_window.next(-1, int(OverwriteAction::Closed)));
    }
    std::optional<QString> chooseSavePath(const QString& folder, const QString& name) override {
        QFileDialog panel(m_window.get(), m_window->windowTitle(), folder);
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
        // The question itself asks before anything is replaced.
        panel.setOption(QFileDialog::DontConfirmOverwrite, true);
        panel.selectFile(name);
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return std::nullopt;
        return panel.selectedFiles().first();
    }
    void close() override { m_window.hide(); }

  private:
    Window m_window;
    QLabel* m_question = nullptr;
    QLineEdit* m_path = nullptr;
    bool m_complete = false;
};

// ---- member list -----------------------------------------------------------------------------

class QtListView : public ListView {
  public:
    QtListView(const QString& layout, const QtViewFactory& factory)
        : m_window(layout, int(ListAction::Cancel), factory) {
        m_table = m_window.find<QListWidget>("table");
        m_complete = m_window.loaded() && m_table &&
                     m_window.connectButtons({{"okButton", int(ListAction::Ok)},
                                              {"cancelButton", int(ListAction::Cancel)},
                                              {"selectButton", int(ListAction::Select)},
                                              {"deselectButton", int(ListAction::Deselect)},
                                              {"helpButton", int(ListAction::Help)}});
    }
    bool complete() const { return m_complete; }

    void setNames(const QStringList& names) override {
        m_table->clear();
        m_table->addItems(names);
        // As wide as the longest name (within most of the screen), so names are seldom cut.
        const QScreen* screen = m_window->screen();
        const int most = screen ? screen->availableGeometry().width() * 2 / 3 : 800;
        const int widest = m_table->sizeHintForColumn(0) + m_table->frameWidth() * 2 +
                           m_table->verticalScrollBar()->sizeHint().width() +
                           m_table->fontMetrics().averageCharWidth() * 2;
        m_table->setMinimumWidth(std::min(widest, most));
    }
    void selectAll() override { m_table->selectAll(); }
    void deselectAll() override { m_table->clearSelection(); }
    bool isSelected(int row) const override {
        const QListWidgetItem* item = m_table->item(row);
        return item && item->isSelected();
    }
    ListAction nextAction() override {
        return ListAction(m_window.next(-1, int(ListAction::Closed)));
    }
    void close() override { m_window.hide(); }

  private:
    Window m_window;
    QListWidget* m_table = nullptr;
    bool m_complete = false;
};

// ---- reminder --------------------------------------------------------------------------------

class QtReminderView : public ReminderView {
  public:
    QtReminderView(const QString& layout, const QtViewFactory& factory)
        : m_window(layout, int(ReminderAction::Cancel), factory) {
        m_box = m_window.find<QCheckBox>("dontRemind");
        m_items = m_window.find<QLabel>("items");
        m_complete = m_window.loaded() && m_box && m_items &&
                     m_window.connectButtons({{"okButton", int(ReminderAction::Ok)},
                                              {"cancelButton", int(ReminderAction::Cancel)},
                                              {"helpButton", int(ReminderAction::Help)}});
        if (m_complete)
            setDialogIcon(m_window.get(),
                          m_window->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    bool complete() const { return m_complete; }

    bool isDontRemindChecked() const override { return m_box->isChecked(); }
    void setDontRemindChecked(bool checked) override { m_box->setChecked(checked); }
    void setItemsText(const QString& text) override {
        m_items->setText(text);
        m_items->setVisible(!text.isEmpty());
    }
    ReminderAction nextAction() override {
        return ReminderAction(m_window.next(-1, int(ReminderAction::Closed)));
    }
    void close() override { m_window.hide(); }

  private:
    Window m_window;
    QCheckBox* m_box = nullptr;
    QLabel* m_items = nullptr;
    bool m_complete = false;
};

// ---- About panel -----------------------------------------------------------------------------

class QtAboutView : public AboutView {
  public:
    QtAboutView(const QString& layout, QtViewFactory& factory) : m_dialog(new QDialog()) {
        m_loaded = loadLayout(layout, m_dialog);
        m_version = child<QLabel>(m_dialog, "versionText");
        QPushButton* ok = child<QPushButton>(m_dialog, "okButton");
        m_loaded = m_loaded && m_version && ok;
        if (!m_loaded) return;
        setDialogIcon(m_dialog, suiteIcon());
        // A panel of its own, not modal; OK, Escape and the close button all close it.
        QObject::connect(ok, &QPushButton::clicked, m_dialog.data(), &QDialog::accept);
        QObject::connect(m_dialog.data(), &QDialog::finished, &factory,
                         &QtViewFactory::windowClosed);
    }
    ~QtAboutView() override { delete m_dialog.data(); }
    bool complete() const { return m_loaded; }

    void setVersionText(const QString& text) override { m_version->setText(text); }
    void show() override {
        placeOnScreen(m_dialog);
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
    }
    bool isOpen() const override { return m_dialog && m_dialog->isVisible(); }
    void close() override {
        if (m_dialog && m_dialog->isVisible()) m_dialog->accept();
    }

  private:
    QPointer<QDialog> m_dialog;
    QLabel* m_version = nullptr;
    bool m_loaded = false;
};

// ---- alerts ----------------------------------------------------------------------------------

class QtAlertView : public AlertView {
  public:
    int run(const Alert& alert) override {
        QWidget* owner = QtViewFactory::ownerWindow();
        QMessageBox box(owner);
        box.setWindowTitle(QGuiApplication::applicationDisplayName());
        // Messages are plain text: a file name that looks like markup is shown as it is.
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.title);
        if (!alert.text.isEmpty())
            box.setInformativeText(Qt::convertFromPlainText(alert.text, Qt::WhiteSpaceNormal));
        if (alert.style == AlertStyle::Critical) {
            box.setIcon(QMessageBox::Critical);
        } else {
            const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
            box.setIconPixmap(suiteIcon().pixmap(QSize(size, size), box.devicePixelRatioF()));
        }
        box.setWindowModality(alert.style == AlertStyle::Sheet && owner ? Qt::WindowModal
                                                                        : Qt::ApplicationModal);
        QPushButton* byDefault = box.addButton(alert.defaultButton, QMessageBox::AcceptRole);
        QPushButton* alternate =
            alert.alternateButton.isEmpty()
                ? nullptr
                : box.addButton(alert.alternateButton, QMessageBox::RejectRole);
        QPushButton* other = alert.otherButton.isEmpty()
                                 ? nullptr
                                 : box.addButton(alert.otherButton, QMessageBox::DestructiveRole);
        box.setDefaultButton(alert.destroys && alternate ? alternate : byDefault);
        // A message box sizes itself to its words; a floor keeps long messages from wrapping
        // into a narrow column.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(box.fontMetrics().averageCharWidth() * 60, 0,
                                          QSizePolicy::Minimum, QSizePolicy::Expanding),
                          grid->rowCount(), 0, 1, grid->columnCount());
        // Escape is the answer that does not go on.
        box.setEscapeButton(alternate ? alternate : byDefault);
        box.exec();
        const QAbstractButton* clicked = box.clickedButton();
        if (clicked == byDefault) return 1;
        if (clicked != nullptr && clicked == other) return -1;
        if (clicked != nullptr && clicked == alternate) return 0;
        return alternate ? 0 : 1;
    }
};

template <class View> std::unique_ptr<View> ifComplete(std::unique_ptr<View> view) {
    return view->complete() ? std::move(view) : nullptr;
}

} // namespace

std::unique_ptr<AlertView> makeQtAlertView() {
    return std::make_unique<QtAlertView>();
}

std::unique_ptr<PassphraseView> makeQtPassphraseView(const PassphraseViewSetup& setup,
                                                     const QtViewFactory& factory) {
    return ifComplete(std::make_unique<QtPassphraseView>(setup, factory));
}

std::unique_ptr<ProgressView> makeQtProgressView(const QString& layout,
                                                 const QtViewFactory& factory) {
    return ifComplete(std::make_unique<QtProgressView>(layout, factory));
}

std::unique_ptr<OverwriteView> makeQtOverwriteView(const QString& layout,
                                                   const QtViewFactory& factory) {
    return ifComplete(std::make_unique<QtOverwriteView>(layout, factory));
}

std::unique_ptr<ListView> makeQtListView(const QString& layout, const QtViewFactory& factory) {
    return ifComplete(std::make_unique<QtListView>(layout, factory));
}

std::unique_ptr<ReminderView> makeQtReminderView(const QString& layout,
                                                 const QtViewFactory& factory) {
    return ifComplete(std::make_unique<QtReminderView>(layout, factory));
}

std::unique_ptr<AboutView> makeQtAboutView(const QString& layout, QtViewFactory& factory) {
    return ifComplete(std::make_unique<QtAboutView>(layout, factory));
}
