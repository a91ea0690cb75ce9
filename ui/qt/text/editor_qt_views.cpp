#include "editor_qt_views.h"

#include "action_dialog.h"
#include "layouts.h"
#include "password_field.h"
#include "qt_view_factory.h"

#include "editor/text_finder.h"

#include "ui_FindPanel.h"
#include "ui_SendDialog.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

using namespace vxtext;

namespace {

// ---- the send dialog --------------------------------------------------------------------------

class QtSendDialogView : public SendDialogView {
  public:
    QtSendDialogView() : m_dialog(QtViewFactory::ownerWindow(), int(SendAction::Cancel)) {
        m_ui.setupUi(&m_dialog);
        m_dialog.setObjectName(QStringLiteral("SendDialog"));
        setDialogIcon(&m_dialog, suiteIcon());
        m_ui.password->setObscure(true);
        QObject::connect(m_ui.buttonBox, &QDialogButtonBox::accepted, &m_dialog,
                         [this] { m_dialog.post(int(SendAction::Ok)); });
        QObject::connect(m_ui.buttonBox, &QDialogButtonBox::helpRequested, &m_dialog,
                         [this] { m_dialog.post(int(SendAction::Help)); });
        // Enter in the password field is OK, as in the other fields.
        m_ui.password->installEventFilter(&m_enter);
        m_enter.dialog = &m_dialog;
        m_dialog.setMinimumWidth(m_dialog.fontMetrics().averageCharWidth() * 64);
    }
    ~QtSendDialogView() override { m_ui.password->clear(); }

    void setFields(const SendFields& f) override {
        m_ui.remember->setChecked(f.remember);
        m_ui.smtp->setText(f.server);
        m_ui.subject->setText(f.subject);
        m_ui.toEmail->setText(f.to);
        m_ui.yourEmail->setText(f.email);
        m_ui.yourName->setText(f.name);
    }
    SendFields fields() const override {
        SendFields f;
        f.remember = m_ui.remember->isChecked();
        f.server = m_ui.smtp->text();
        f.subject = m_ui.subject->text();
        f.to = m_ui.toEmail->text();
        f.email = m_ui.yourEmail->text();
        f.name = m_ui.yourName->text();
        return f;
    }
    SecureBuffer password() override { return m_ui.password->text(); }
    void clearPassword() override { m_ui.password->clear(); }
    void focusField(SendField field) override {
        QWidget* w = nullptr;
        switch (field) {
        case SendField::Remember:
            w = m_ui.remember;
            break;
        case SendField::Server:
            w = m_ui.smtp;
            break;
        case SendField::Subject:
            w = m_ui.subject;
            break;
        case SendField::To:
            w = m_ui.toEmail;
            break;
        case SendField::Email:
            w = m_ui.yourEmail;
            break;
        case SendField::Name:
            w = m_ui.yourName;
            break;
        case SendField::Password:
            w = m_ui.password;
            break;
        }
        w->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
    }
    void open() override {
        m_dialog.showOnScreen();
        // The first empty field of the order a user fills them in gets the cursor.
        for (QLineEdit* line :
             {m_ui.yourName, m_ui.yourEmail, m_ui.toEmail, m_ui.subject, m_ui.smtp})
            if (line->text().isEmpty()) {
                line->setFocus(Qt::OtherFocusReason);
                return;
            }
        m_ui.toEmail->setFocus(Qt::OtherFocusReason);
        m_ui.toEmail->selectAll();
    }
    SendAction nextAction() override {
        const std::optional<int> action = m_dialog.waitAction(-1);
        return action ? SendAction(*action) : SendAction::Closed;
    }
    void close() override { m_dialog.hide(); }

  private:
    struct EnterIsOk : QObject {
        ActionDialog* dialog = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(e)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    dialog->post(int(SendAction::Ok));
                    return true;
                }
            }
            return false;
        }
    };
    ActionDialog m_dialog;
    Ui::SendDialog m_ui;
    EnterIsOk m_enter;
};

// ---- the find panel ---------------------------------------------------------------------------

QPointer<QWidget> g_findPanel;

// The find panel is a plain widget, which accessibility tools would take for a filler: it is a
// window. Known by its object name: the class has no meta-object of its own.
QAccessibleInterface* findPanelAccessible(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->objectName() == QLatin1String("FindPanel") &&
        static_cast<QWidget*>(object)->isWindow())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

class FindPanelWindow : public QWidget {
  public:
    FindPanelWindow() : QWidget(nullptr, Qt::Tool) {
        static const bool installed = [] {
            QAccessible::installFactory(findPanelAccessible);
            return true;
        }();
        (void)installed;
        m_ui.setupUi(this);
        setObjectName(QStringLiteral("FindPanel"));
        auto act = [](FindAction a) { return [a] { TextFinder::sharedInstance().perform(a); }; };
        connect(m_ui.findNextButton, &QPushButton::clicked, this, act(FindAction::Next));
        connect(m_ui.findPreviousButton, &QPushButton::clicked, this, act(FindAction::Previous));
        connect(m_ui.replaceButton, &QPushButton::clicked, this, act(FindAction::Replace));
        connect(m_ui.replaceAndFindButton, &QPushButton::clicked, this,
                act(FindAction::ReplaceAndFind));
        connect(m_ui.replaceAllButton, &QPushButton::clicked, this, act(FindAction::ReplaceAll));
        connect(m_ui.findTextField, &QLineEdit::returnPressed, this, act(FindAction::NextAndClose));
        connect(m_ui.replaceTextField, &QLineEdit::returnPressed, this, act(FindAction::Next));
        // Its place is kept under the name "Find".
        QSettings settings(QStringLiteral("vornex"), QStringLiteral("vornex-text"));
        if (!restoreGeometry(settings.value(QStringLiteral("Find")).toByteArray()))
            setMinimumWidth(fontMetrics().averageCharWidth() * 80);
    }
    ~FindPanelWindow() override {
        QSettings settings(QStringLiteral("vornex"), QStringLiteral("vornex-text"));
        settings.setValue(QStringLiteral("Find"), saveGeometry());
    }
    Ui::FindPanel m_ui;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape)
            hide();
        else
            QWidget::keyPressEvent(e);
    }
};

class QtFindPanelView : public FindPanelView {
  public:
    QtFindPanelView() : m_window(new FindPanelWindow) { g_findPanel = m_window; }
    ~QtFindPanelView() override { delete m_window; }
    QString findText() const override { return ui().findTextField->text(); }
    void setFindText(const QString& text) override { ui().findTextField->setText(text); }
    void selectFindText() override {
        ui().findTextField->selectAll();
        ui().findTextField->setFocus(Qt::OtherFocusReason);
    }
    QString replaceText() const override { return ui().replaceTextField->text(); }
    bool ignoreCase() const override { return ui().ignoreCaseButton->isChecked(); }
    std::optional<int> replaceAllScope() const override {
        return ui().scopeSelection->isChecked() ? kScopeSelection : kScopeWholeText;
    }
    void setStatus(const QString& text) override { ui().statusField->setText(text); }
    void orderFront() override {
        if (!m_window->isVisible()) placeOnScreen(m_window);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    void orderOut() override { m_window->hide(); }
    bool isShown() const override { return m_window->isVisible(); }

  private:
    const Ui::FindPanel& ui() const { return static_cast<FindPanelWindow*>(m_window)->m_ui; }
    QPointer<FindPanelWindow> m_window;
};

} // namespace

std::unique_ptr<SendDialogView> QtEditorViewFactory::makeSendDialogView(const QString& layout) {
    if (layout != QLatin1String("SendDialog")) return nullptr;
    return std::make_unique<QtSendDialogView>();
}

std::unique_ptr<FindPanelView> QtEditorViewFactory::makeFindPanelView(const QString& layout) {
    if (layout != QLatin1String("FindPanel")) return nullptr;
    return std::make_unique<QtFindPanelView>();
}

QStringList QtEditorViewFactory::layouts() {
    return {QStringLiteral("FindPanel"), QStringLiteral("MyDocument"),
            QStringLiteral("SendDialog")};
}

QWidget* findPanelWindow() {
    return g_findPanel;
}
