#include "qt_view_factory.h"

#include "preferences/domain_damage.h"

#include "dialogs/alert.h"
#include "layouts.h"
#include "qt_views.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace {

// xdg-open, when there, says only by its exit status that no browser took the page (Qt counts
// a started launcher as success): the window says so once it has ended.
bool openInBrowser(QObject* owner, const QUrl& url) {
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) return QDesktopServices::openUrl(url);
    auto* process = new QProcess(owner);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const auto failed = [process, path = url.toLocalFile()] {
        process->deleteLater();
        showAlert(QStringLiteral("The help page cannot be opened."),
                  QStringLiteral("No web browser opened \"%1\".").arg(path));
    };
    QObject::connect(process, &QProcess::finished, owner,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) failed();
                         else process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, owner, [failed](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) failed();
    });
    process->start(launcher, {url.toString()});
    return true;
}

} // namespace

QtViewFactory::QtViewFactory(QObject* parent)
    : QObject(parent), m_openUrl([this](const QUrl& url) { return openInBrowser(this, url); }) {
    loadSuiteResources();
}

QtViewFactory::~QtViewFactory() = default;

QStringList QtViewFactory::layouts() {
    return layoutNames();
}

QWidget* QtViewFactory::ownerWindow() {
    if (QWidget* front = QApplication::activeModalWidget()) return front;
    auto* parent = qobject_cast<QWidget*>(ViewFactory::parentWindow());
    return parent ? parent->window() : nullptr;
}

std::unique_ptr<AlertView> QtViewFactory::makeAlertView() {
    return makeQtAlertView();
}

std::unique_ptr<PassphraseView>
QtViewFactory::makePassphraseView(const PassphraseViewSetup& setup) {
    return makeQtPassphraseView(setup, *this);
}

std::unique_ptr<ProgressView> QtViewFactory::makeProgressView(const QString& layout) {
    return makeQtProgressView(layout, *this);
}

std::unique_ptr<OverwriteView> QtViewFactory::makeOverwriteView(const QString& layout) {
    return makeQtOverwriteView(layout, *this);
}

std::unique_ptr<ListView> QtViewFactory::makeListView(const QString& layout) {
    return makeQtListView(layout, *this);
}

std::unique_ptr<ReminderView> QtViewFactory::makeReminderView(const QString& layout) {
    return makeQtReminderView(layout, *this);
}

std::unique_ptr<AboutView> QtViewFactory::makeAboutView(const QString& layout) {
    return makeQtAboutView(layout, *this);
}

void QtViewFactory::stopAll() {
    m_stopping = true;
    // Every event loop ends, whatever window is open (quit could be turned down by one).
    QCoreApplication::exit(0);
}

void QtViewFactory::beep() {
    QApplication::beep();
}

QString QtViewFactory::helpPagePath(const QString& page) const {
    if (page.isEmpty() || page.contains(QLatin1String(".."))) return QString();
    const QString folder = m_helpFolder.isEmpty() ? QCoreApplication::applicationDirPath() +
                                                        QStringLiteral("/../share/vornex/help")
                                                  : m_helpFolder;
    const QString path = QDir::cleanPath(folder + '/' + page);
    return QFileInfo(path).isFile() ? path : QString();
}

void QtViewFactory::openHelpPage(const QString& page) {
    const QString path = helpPagePath(page);
    if (path.isEmpty()) {
        showAlert(QStringLiteral("The help page cannot be found."),
                  QStringLiteral("\"%1\" is not among the installed help pages.").arg(page));
        return;
    }
    if (!m_openUrl(QUrl::fromLocalFile(path)))
        showAlert(QStringLiteral("The help page cannot be opened."),
                  QStringLiteral("No web browser opened \"%1\".").arg(path));
}

void QtViewFactory::activateApplication() {
    // What was put away comes back, and the dialog in front gets the keyboard.
    // Only windows still put away: one closed since then stays closed.
    for (const QPointer<QWidget>& window : std::as_const(m_hidden))
        if (window && window->isVisible() && window->isMinimized()) window->showNormal();
    m_hidden.clear();
    if (QWidget* front = QApplication::activeModalWidget()) {
        front->raise();
        front->activateWindow();
    }
}

void QtViewFactory::hideApplication() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized()) continue;
        window->showMinimized();
        m_hidden << window;
    }
}

void alertDamagedSettings() {
    setDamageReporter([](const DomainDamage& damage) {
        QMetaObject::invokeMethod(
            qApp,
            [damage] {
                showCriticalAlert(QStringLiteral("The settings file is damaged"), damage.message(),
                                  QStringLiteral("OK"));
            },
            Qt::QueuedConnection);
    });
}
