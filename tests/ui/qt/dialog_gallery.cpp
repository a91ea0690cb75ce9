// Shows one of the framework's dialogs with sample contents, through the dialog's own logic and
// the Qt views, for scripts/screenshots.sh: once the window is drawn it prints its X window id
// on a line of its own and waits until it is ended.
//     dialog_gallery LAYOUT
// Nothing is written anywhere: settings live in a scratch folder, help and preferences are off.
#include "password_field.h"
#include "qt_view_factory.h"

#include "dialogs/about_dialog.h"
#include "dialogs/alert.h"
#include "dialogs/auto_dialogs.h"
#include "dialogs/decrypt_file_list_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/secure_delete_dialog.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>

namespace {

class NoPrefPane : public PrefPane {
  public:
    void openPreferencesWithTab(const QString&) override {}
    bool findProcess(const QString&) const override { return false; }
};

class Quiet : public QtViewFactory {
  public:
    void beep() override {}
    void openHelpPage(const QString&) override {}
};

void typeInto(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// Once the dialog is up: fills its passphrase fields, then prints the window's id.
void announceWhenShown() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        QWidget* shown = QApplication::activeModalWidget();
        if (shown == nullptr)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && !w->objectName().isEmpty()) shown = w;
        if (shown == nullptr) return;
        timer->stop();
        // The automatic dialog shows its countdown, which a key typed would stop.
        QList<PasswordField*> fields = shown->findChildren<PasswordField*>();
        if (shown->objectName() == QLatin1String("AutoEncryptDialog")) fields.clear();
        for (PasswordField* field : fields)
            typeInto(field, QStringLiteral("correct horse"));
        if (!fields.isEmpty()) fields.first()->setFocus();
        // Drawn by the time the id is read.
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
    QApplication::setApplicationDisplayName(QStringLiteral("Vornex Encrypt"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_gallery LAYOUT|Alert\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    Preferences::initWithDomain(kVornexDomain);
    Quiet views;
    ViewFactory::install(&views);
    ApplicationServices::install(&views);
    NoPrefPane pane;
    PrefPane::install(&pane);
    SecureBuffer buffer = SecureBuffer::passphraseBlock();
    announceWhenShown();

    const std::map<QString, std::function<void()>> gallery{
        {"EncryptFileDialog",
         [&] {
             RequestSubjectScope subject(RequestSubjectScope::ofItems(
                 {"/home/alex/Documents/Reports", "/home/alex/Documents/summary.odt"}));
             EncryptFileDialog::encryptFileDialogWithPswd(buffer.data())->run();
         }},
        {"DecryptFileDialog",
         [&] {
             RequestSubjectScope subject(
                 RequestSubjectScope::ofArchive("/home/alex/Documents/Reports.vxa"));
             DecryptFileDialog::decryptFileDialogWithPswd(buffer.data())->run();
         }},
        {"EncryptTextDialog",
         [&] { EncryptTextDialog::encryptTextDialogWithPswd(buffer.data())->run(); }},
        {"DecryptTextDialog",
         [&] { DecryptTextDialog::decryptTextDialogWithPswd(buffer.data())->run(); }},
        {"AutoEncryptDialog",
         [&] {
             auto dialog = AutoEncryptDialog::autoEncryptDialog();
             dialog->setPswdPtr(buffer.data());
             dialog->run();
         }},
        {"AutoDecryptDialog",
         [&] {
             auto dialog = AutoDecryptDialog::autoDecryptDialog();
             dialog->setPswdPtr(buffer.data());
             dialog->run();
         }},
        {"ProgressDialog",
         [&] {
             auto progress = ProgressDialog::progressDialogWithTitle(
                 QStringLiteral("Vornex Encrypt Progress"), QStringLiteral("Encrypting"));
             progress->initRun();
             progress->progressCallback(0, 1000, "/home/alex/Documents/Reports/2024/scan-0042.pdf");
             progress->setProgress(42.0);
             app.exec();
         }},
        {"OverwriteDialog",
         [&] {
             auto dialog = OverwriteDialog::overwriteEncryptDialog();
             dialog->setFilename("/home/alex/Documents/Reports.vxa");
             dialog->run();
         }},
        {"DecryptFileListDialog",
         [&] {
             PathList names{"Reports/q1.txt", "Reports/q2.txt", "Reports/scans/scan-0041.pdf",
                            "Reports/scans/scan-0042.pdf", "Reports/summary.odt"};
             auto dialog = DecryptFileListDialog::decryptFileListDialog(names);
             dialog->run();
         }},
        {"SecureDeleteDialog",
         [&] {
             SecureDeleteDialog::secureDeleteDialog(
                 {"/home/alex/Documents/Reports", "/home/alex/Documents/summary.odt",
                  "/home/alex/Documents/q1.txt", "/home/alex/Documents/q2.txt",
                  "/home/alex/Documents/q3.txt", "/home/alex/Documents/q4.txt",
                  "/home/alex/Documents/notes.txt", "/home/alex/Documents/old.txt"})
                 ->run();
         }},
        {"AboutDialog",
         [&] {
             auto about = AboutDialog::aboutDialog();
             about->run();
             app.exec();
         }},
        {"Alert",
         [&] { showAlert(passphrasetexts::kMismatchTitle, passphrasetexts::kMismatchText); }},
    };
    const auto found = gallery.find(name);
    if (found == gallery.end()) {
        std::fprintf(stderr, "dialog_gallery: no dialog \"%s\"\n", argv[1]);
        return 2;
    }
    found->second();
    PrefPane::install(nullptr);
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return 0;
}
