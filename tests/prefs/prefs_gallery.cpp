// Shows one editor of Vornex Preferences with sample contents, through its own rules and the Qt
// views, for scripts/screenshots.sh: once the window is drawn it prints its X window id on a line
// of its own and waits until it is ended.
//     prefs_gallery SelectTimeDialog | WipeOptionsDialog | ExtensionsDialog
// Settings live in a scratch folder; nothing is stored.
#include "prefs_views.h"
#include "qt_view_factory.h"

#include "preferences/preferences.h"
#include "settings/check_editors.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Once the editor is up: opens what the screenshot should show, then prints the window's id.
void announceWhenShown(const QString& layout) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, layout] {
        QWidget* shown = QApplication::activeModalWidget();
        if (shown == nullptr || shown->objectName() != layout) return;
        timer->stop();
        if (auto* details = shown->findChild<QPushButton*>(QStringLiteral("details")))
            details->click();
        QTimer::singleShot(400, [shown] {
            std::printf("%llu\n", static_cast<unsigned long long>(shown->winId()));
            std::fflush(stdout);
        });
    });
    timer->start(20);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vornex Preferences"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: prefs_gallery LAYOUT\n");
        return 2;
    }
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
    QtViewFactory views;
    ViewFactory::install(&views);
    ApplicationServices::install(&views);
    QtSettingsFactory factory;
    factory.setVolumes([] { return QStringList{"/", "/home", "/media/usb-stick"}; });

    SentryCheck check;
    check.description = QStringLiteral("Weekly clean-up");
    check.checkTime = 2;
    check.weeklyDay = 6;
    check.weeklyHour = 9;
    check.weeklyMinute = 30;
    check.weeklyPM = 1;
    check.autoLogoff = 1;
    WipeOptions& o = check.wipeOptions;
    o.stdFiles = {"/home", "/media/backup-disk"};
    o.clearHistory = 1;
    o.clearDetails = 2 | 8 | 16;
    o.filesOrDirs = {QDir::homePath() + "/Downloads",
                     QDir::homePath() + "/Documents/old-statements.pdf"};
    ExtensionArray extensions;
    extensions.setWithDictionaries(defaultValues().value("eExtensions").toList());
    extensions.extensionAtIndex(3).enable = false;

    const QString layout = QString::fromLocal8Bit(argv[1]);
    announceWhenShown(layout);
    if (layout == SelectTimeDialog::kLayout)
        SelectTimeDialog(check, factory).run();
    else if (layout == WipeOptionsDialog::kLayout)
        WipeOptionsDialog(check.wipeOptions, factory).run();
    else if (layout == ExtensionsDialog::kLayout)
        ExtensionsDialog(extensions, factory).run();
    else
        return 2;
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return 0;
}
