#include "sentry_views_qt.h"

#include "action_dialog.h"
#include "layouts.h"
#include "qt_view_factory.h"
#include "ui_SentryProgress.h"
#include "ui_SentryStatus.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace {

// ---- the progress window ------------------------------------------------------------------------

class ProgressWindow : public SentryProgressView {
  public:
    static constexpr int kSteps = 1000;

    explicit ProgressWindow(std::function<void()> cancel) : m_dialog(new QDialog()) {
        m_form.setupUi(m_dialog);
        m_dialog->setObjectName(QStringLiteral("SentryProgress"));
        setDialogIcon(m_dialog, SentryQtViews::statusIcon(StatusIcon::Busy));
        m_dialog->setMinimumWidth(m_dialog->fontMetrics().averageCharWidth() * 70);
        m_form.bar->setRange(0, kSteps);
        // The window is only closed by the agent; Cancel (and Escape) ask it to stop.
        m_dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
        QObject::connect(m_form.cancelButton, &QPushButton::clicked, m_dialog, cancel);
        QObject::connect(m_dialog, &QDialog::rejected, m_dialog, cancel);
        setAboveAll(true);
    }
    ~ProgressWindow() override { delete m_dialog.data(); }

    void show() override {
        placeOnScreen(m_dialog);
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
    }
    void close() override { m_dialog->hide(); }
    void setText(const QString& text) override { m_form.text->setText(text); }
    void setProgress(double percent) override {
        m_form.bar->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0) * kSteps / 100.0)));
    }
    void setIndeterminate(bool animated) override {
        m_form.bar->setRange(0, animated ? 0 : kSteps);
    }
    void setAboveAll(bool aboveAll) override {
        if (m_dialog->testAttribute(Qt::WA_WState_Created) &&
            m_dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == aboveAll)
            return;
        const bool visible = m_dialog->isVisible();
        m_dialog->setWindowFlag(Qt::WindowStaysOnTopHint, aboveAll);
        if (visible) m_dialog->show();
    }

  private:
    QPointer<QDialog> m_dialog;
    Ui::SentryProgress m_form;
};

// ---- the tray -------------------------------------------------------------------------------

class TrayItem : public StatusItemView {
  public:
    explicit TrayItem(std::function<void(int)> chosen) : m_chosen(std::move(chosen)) {
        m_tray.setContextMenu(&m_menu);
        m_tray.setToolTip(QStringLiteral("Vornex Sentry"));
        // A click shows the menu too, as on a menu bar.
        QObject::connect(&m_tray, &QSystemTrayIcon::activated, &m_menu,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) m_menu.popup(QCursor::pos());
                         });
        QObject::connect(&m_menu, &QMenu::aboutToShow, &m_menu,
                         [this] { m_chosen(kStatusItemOpened); });
    }

    void setIcon(StatusIcon icon) override {
        m_tray.setIcon(SentryQtViews::statusIcon(icon));
        if (!m_tray.isVisible()) m_tray.show();
    }
    void setToolTip(const QString& text) override { m_tray.setToolTip(text); }

    void setItems(const QList<StatusMenuItem>& items) override {
        if (m_actions.size() != items.size()) {
            m_menu.clear();
            m_actions.clear();
            for (int i = 0; i < items.size(); ++i) {
                if (items[i].separatorBefore) m_menu.addSeparator();
                QAction* action = m_menu.addAction(items[i].title);
                QObject::connect(action, &QAction::triggered, &m_menu, [this, i] {
                    // After the menu has closed, not inside its own handling.
                    QTimer::singleShot(0, &m_menu, [this, i] { m_chosen(i); });
                });
                m_actions << action;
            }
        }
        for (int i = 0; i < items.size(); ++i) {
            m_actions[i]->setText(items[i].title);
            m_actions[i]->setEnabled(items[i].enabled);
        }
    }

  private:
    std::function<void(int)> m_chosen;
    QMenu m_menu;
    QSystemTrayIcon m_tray;
    QList<QAction*> m_actions;
};

// ---- the status window ----------------------------------------------------------------------

// Where the desktop has no tray (stock GNOME, a bare X server), the agent's state and controls
// are in a small window, shown at start and whenever the agent is started again; closing it
// only hides it.
class StatusWindow {
  public:
    explicit StatusWindow(std::function<void(int)> chosen) : m_dialog(new QDialog()) {
        m_form.setupUi(m_dialog);
        setDialogIcon(m_dialog, SentryQtViews::statusIcon(StatusIcon::Normal));
        const auto choose = [chosen](int item) { return [chosen, item] { chosen(item); }; };
        // The items' places in the agent's menu: Pause, Preferences, ..., Exit.
        QObject::connect(m_form.pauseButton, &QPushButton::clicked, m_dialog, choose(0));
        QObject::connect(m_form.preferencesButton, &QPushButton::clicked, m_dialog, choose(1));
        QObject::connect(m_form.exitButton, &QPushButton::clicked, m_dialog, choose(4));
    }
    ~StatusWindow() { delete m_dialog.data(); }

    void show() {
        if (!m_dialog->isVisible()) placeOnScreen(m_dialog);
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
    }
    void setIcon(StatusIcon icon) {
        m_form.state->setText(
            icon == StatusIcon::Busy    ? QStringLiteral("Vornex Sentry is busy")
            : icon == StatusIcon::Pause ? QStringLiteral("Vornex Sentry is paused")
            : icon == StatusIcon::Failed
                ? QStringLiteral("The last run of Vornex Sentry failed: its log tells what")
                : QStringLiteral("Vornex Sentry is running"));
    }
    void setItems(const QList<StatusMenuItem>& items) {
        if (items.size() < 5) return;
        const bool paused = items[0].title.startsWith(QLatin1String("Unpause"));
        m_form.pauseButton->setText(paused ? QStringLiteral("Un&pause") : QStringLiteral("&Pause"));
        m_form.pauseButton->setAccessibleName(paused ? QStringLiteral("Unpause")
                                                     : QStringLiteral("Pause"));
        m_form.pauseButton->setEnabled(items[0].enabled);
        m_form.preferencesButton->setEnabled(items[1].enabled);
        m_form.exitButton->setEnabled(items[4].enabled);
    }
    void setSchedule(const QString& next, const QString& last) {
        m_form.nextCheck->setText(next);
        m_form.lastRun->setText(last);
    }

  private:
    QPointer<QDialog> m_dialog;
    Ui::SentryStatus m_form;
};

// The tray's icon where there is a tray, and the status window in any case: shown at once
// without a tray, and on request with one.
class StatusItem : public StatusItemView {
  public:
    explicit StatusItem(std::function<void(int)> chosen) : m_window(chosen) {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            m_tray = std::make_unique<TrayItem>(chosen);
        else
            m_window.show();
    }
    void setIcon(StatusIcon icon) override {
        if (m_tray) m_tray->setIcon(icon);
        m_window.setIcon(icon);
    }
    void setItems(const QList<StatusMenuItem>& items) override {
        if (m_tray) m_tray->setItems(items);
        m_window.setItems(items);
    }
    void setToolTip(const QString& text) override {
        if (m_tray) m_tray->setToolTip(text);
    }
    void setSchedule(const QString& next, const QString& last) override {
        m_window.setSchedule(next, last);
    }
    void present() override { m_window.show(); }

  private:
    StatusWindow m_window;
    std::unique_ptr<TrayItem> m_tray;
};

} // namespace

QIcon SentryQtViews::statusIcon(StatusIcon icon) {
    switch (icon) {
    case StatusIcon::Busy:
        return QIcon(QStringLiteral(":/vornex/sentry/SentryBusy.svg"));
    case StatusIcon::Pause:
        return QIcon(QStringLiteral(":/vornex/sentry/SentryPause.svg"));
    case StatusIcon::Failed:
        return QIcon(QStringLiteral(":/vornex/sentry/SentryFailed.svg"));
    case StatusIcon::Normal:
        break;
    }
    return QIcon(QStringLiteral(":/vornex/sentry/SentryNormal.svg"));
}

std::unique_ptr<SentryProgressView>
SentryQtViews::makeSentryProgressView(std::function<void()> cancel) {
    return std::make_unique<ProgressWindow>(std::move(cancel));
}

std::unique_ptr<StatusItemView> SentryQtViews::makeStatusItemView(std::function<void(int)> chosen) {
    return std::make_unique<StatusItem>(std::move(chosen));
}

std::optional<int> SentryQtViews::runTimedAlert(const Alert& alert, int timeoutSeconds) {
    if (m_stopping) return std::nullopt;
    QMessageBox box(QtViewFactory::ownerWindow());
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.title);
    if (!alert.text.isEmpty())
        box.setInformativeText(Qt::convertFromPlainText(alert.text, Qt::WhiteSpaceNormal));
    box.setIcon(alert.style == AlertStyle::Critical ? QMessageBox::Critical
                                                    : QMessageBox::Information);
    // Nobody may be looking: the alert stays in front until it is answered or closes itself.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPushButton* byDefault = box.addButton(alert.defaultButton, QMessageBox::AcceptRole);
    QPushButton* alternate = alert.alternateButton.isEmpty()
                                 ? nullptr
                                 : box.addButton(alert.alternateButton, QMessageBox::RejectRole);
    QPushButton* other = alert.otherButton.isEmpty()
                             ? nullptr
                             : box.addButton(alert.otherButton, QMessageBox::DestructiveRole);
    box.setDefaultButton(byDefault);
    box.setEscapeButton(alternate ? alternate : byDefault);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(box.fontMetrics().averageCharWidth() * 60, 0,
                                      QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &box, [&] {
        timedOut = true;
        box.done(QDialog::Rejected);
    });
    limit.start(timeoutSeconds * 1000);
    ApplicationServices::current().activateApplication();
    box.exec();
    if (timedOut) return std::nullopt;
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == byDefault) return 1;
    if (clicked != nullptr && clicked == other) return -1;
    if (clicked != nullptr && clicked == alternate) return 0;
    return std::nullopt;
}

void SentryQtViews::notify(const QString& summary, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QGuiApplication::applicationDisplayName() << 0u << QStringLiteral("vornex-sentry")
         << summary << body << QStringList() << QVariantMap() << -1;
    // Nothing waits for the answer: a desktop without the service simply shows nothing.
    QDBusConnection::sessionBus().send(call);
}
