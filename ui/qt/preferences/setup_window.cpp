#include "setup_window.h"

#include "ui_SetupAssistant.h"

#include "action_dialog.h"
#include "layouts.h"
#include "settings_widgets.h"

#include "dialogs/about_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStyle>

#include <functional>

namespace {

// The page's controls, wipe choices first, by the group they belong to.
const char* const kMidnightControls[] = {"mnightStd",      "mnightThor", "mnightWipeMem",
                                         "mnightWipeHist", "mnightRec",  "mnightGroup"};
const char* const kShutdownControls[] = {"sdownNone",     "sdownStd", "sdownThor",
                                         "sdownWipeHist", "sdownRec", "sdownGroup"};

} // namespace

QtSetupWindow::QtSetupWindow(QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::SetupAssistant>()) {
    auto* body = new QWidget(this);
    m_ui->setupUi(body);
    setCentralWidget(body);
    setObjectName(QStringLiteral("SetupAssistant"));
    setWindowTitle(QStringLiteral("Vornex Setup"));
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize) * 2;
    m_ui->icon->setPixmap(suiteIcon().pixmap(QSize(size, size), devicePixelRatioF()));
    m_ui->icon->setMinimumWidth(size + fontMetrics().averageCharWidth() * 2);
    body->setMinimumWidth(fontMetrics().averageCharWidth() * 90);
    m_ui->keptNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QtSetupWindow::~QtSetupWindow() = default;

void QtSetupWindow::attach(setup::Controller* controller) {
    m_controller = controller;
    wire();
}

void QtSetupWindow::wire() {
    setup::Controller* c = m_controller;
    // Through std::function, as in the preference window: GCC's flow analysis takes a member
    // pointer copied into a slot for uninitialized in the sanitizer build.
    auto on = [this](QAbstractButton* button, std::function<void(setup::Controller&)> action) {
        connect(button, &QAbstractButton::clicked, this,
                [this, action = std::move(action)] { action(*m_controller); });
    };
    on(m_ui->nextButton, &setup::Controller::pressNext);
    on(m_ui->backButton, &setup::Controller::pressBack);
    on(m_ui->cancelButton, &setup::Controller::pressCancel);
    on(m_ui->helpButton, &setup::Controller::pressHelp);
    on(m_ui->autoAdd, &setup::Controller::autoAdd);
    on(m_ui->autoChange, &setup::Controller::autoProperties);
    on(m_ui->autoDelete, &setup::Controller::autoDelete);
    on(m_ui->mnightRun, &setup::Controller::changeMnight);
    on(m_ui->mnightDontRun, &setup::Controller::changeMnight);
    on(m_ui->sdownRun, &setup::Controller::changeSdown);
    on(m_ui->sdownDontRun, &setup::Controller::changeSdown);
    on(m_ui->restoreButton, &setup::Controller::restoreKeptSettings);
    connect(m_ui->autoTable, &QListWidget::itemDoubleClicked, this, [c] { c->autoProperties(); });
    connect(m_ui->autoTable, &QListWidget::itemSelectionChanged, this, [c] { c->autoSelect(); });

    QMenu* program = menuBar()->addMenu(QStringLiteral("&Vornex Setup"));
    program->addAction(QStringLiteral("&About Vornex Setup"), this, [] {
        // Kept for the life of the program, as the panel stays up without blocking.
        static std::unique_ptr<AboutDialog> about = AboutDialog::aboutDialog();
        if (about) about->run();
    });
    program->addSeparator();
    QAction* quit = program->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
    quit->setShortcut(QKeySequence::Quit);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* page =
        help->addAction(QStringLiteral("Vornex Setup &Help"), this, [c] { c->pressHelp(); });
    page->setShortcut(QKeySequence::HelpContents);
}

void QtSetupWindow::showPage(int index) {
    m_ui->pages->setCurrentIndex(index);
}

void QtSetupWindow::setPageNumber(const QString& text) {
    m_ui->pagesNumber->setText(text);
}

void QtSetupWindow::setBackEnabled(bool enabled) {
    m_ui->backButton->setEnabled(enabled);
}

void QtSetupWindow::setNextTitle(const QString& title) {
    // The button keeps a key of its own: Alt and the title's first letter.
    m_ui->nextButton->setText(QLatin1Char('&') + title);
}

int QtSetupWindow::algorithmTag() const {
    for (int tag = 0; tag < 6; ++tag)
        if (findChild<QAbstractButton*>(QStringLiteral("algorithm%1").arg(tag))->isChecked())
            return tag;
    return 0;
}

bool QtSetupWindow::runs(setup::Group group) const {
    return (group == setup::Group::Midnight ? m_ui->mnightRun : m_ui->sdownRun)->isChecked();
}

void QtSetupWindow::setRuns(setup::Group group, bool run) {
    if (group == setup::Group::Midnight)
        (run ? m_ui->mnightRun : m_ui->mnightDontRun)->setChecked(true);
    else
        (run ? m_ui->sdownRun : m_ui->sdownDontRun)->setChecked(true);
}

int QtSetupWindow::wipeChoice(setup::Group group) const {
    if (group == setup::Group::Midnight) return m_ui->mnightThor->isChecked() ? 1 : 0;
    if (m_ui->sdownStd->isChecked()) return 1;
    return m_ui->sdownThor->isChecked() ? 2 : 0;
}

bool QtSetupWindow::isChecked(setup::Box box) const {
    switch (box) {
    case setup::Box::MidnightWipeMemory:
        return m_ui->mnightWipeMem->isChecked();
    case setup::Box::MidnightClearHistory:
        return m_ui->mnightWipeHist->isChecked();
    case setup::Box::ShutdownClearHistory:
        break;
    }
    return m_ui->sdownWipeHist->isChecked();
}

QList<QWidget*> QtSetupWindow::groupControls(setup::Group group) const {
    QList<QWidget*> controls;
    if (group == setup::Group::Midnight)
        for (const char* name : kMidnightControls)
            controls << findChild<QWidget*>(QLatin1String(name));
    else
        for (const char* name : kShutdownControls)
            controls << findChild<QWidget*>(QLatin1String(name));
    return controls;
}

void QtSetupWindow::setGroupEnabled(setup::Group group, bool enabled) {
    for (QWidget* control : groupControls(group))
        control->setEnabled(enabled);
    (group == setup::Group::Midnight ? m_ui->mnightEtc : m_ui->sdownEtc)->setEnabled(enabled);
}

void QtSetupWindow::setItems(const QStringList& rows) {
    setListRows(m_ui->autoTable, rows);
}

void QtSetupWindow::selectItem(int row) {
    selectListRow(m_ui->autoTable, row);
}

int QtSetupWindow::selectedItem() const {
    return selectedListRow(m_ui->autoTable);
}

void QtSetupWindow::setItemButtonsEnabled(bool enabled) {
    m_ui->autoChange->setEnabled(enabled);
    m_ui->autoDelete->setEnabled(enabled);
}

void QtSetupWindow::showKeptSettings(const QString& note) {
    m_ui->keptNote->setText(note);
    m_ui->keptNote->setVisible(!note.isEmpty());
    m_ui->restoreButton->setVisible(!note.isEmpty());
}

void QtSetupWindow::bringToFront() {
    placeOnScreen(this);
    show();
    raise();
    activateWindow();
}

void QtSetupWindow::quit() {
    m_quitting = true;
    close();
}

void QtSetupWindow::closeEvent(QCloseEvent* event) {
    // The close button is Cancel: nothing is saved.
    if (!m_quitting && m_controller) {
        event->ignore();
        m_controller->pressCancel();
        return;
    }
    event->accept();
}
