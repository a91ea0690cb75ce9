#include "text_app.h"

#include "program_services.h"
#include "program_start.h"

#include "curl_transport.h"
#include "editor_qt_views.h"
#include "qt_view_factory.h"

#include "dialogs/about_dialog.h"
#include "dialogs/alert.h"
#include "editor/text_finder.h"
#include "operations/engine_guard.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "prefpane/preferences_bus.h"
#include "programs/command_line.h"
#include "programs/front_end.h"
#include "programs/single_instance.h"
#include "secure/core_dumps.h"
#include "text/rtf.h"
#include "vornex/sdk.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace vxtext;

namespace {

const QString kRtfMime = QStringLiteral("text/rtf");
const QString kRtfMimeAlt = QStringLiteral("application/rtf");

// The find pasteboard where the platform has one (X11 and Wayland have none).
class ClipboardFindPasteboard : public FindPasteboard {
  public:
    std::optional<QString> read() override {
        QClipboard* c = QGuiApplication::clipboard();
        if (!c->supportsFindBuffer()) return std::nullopt;
        return c->text(QClipboard::FindBuffer);
    }
    void write(const QString& text) override {
        QClipboard* c = QGuiApplication::clipboard();
        if (c->supportsFindBuffer()) c->setText(text, QClipboard::FindBuffer);
    }
};

ServiceInput clipboardInput() {
    ServiceInput in;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) return in;
    if (data->hasFormat(kRtfMime))
        in.rtf = data->data(kRtfMime);
    else if (data->hasFormat(kRtfMimeAlt))
        in.rtf = data->data(kRtfMimeAlt);
    if (data->hasText()) in.plain = data->text();
    return in;
}

// What a bus caller sent: RTF source or plain text.
ServiceInput textInput(const QString& text) {
    ServiceInput in;
    const QByteArray bytes = text.toUtf8();
    if (rtf::isRtf(bytes))
        in.rtf = bytes;
    else
        in.plain = text;
    return in;
}

// A document window keeps its size (within the screen) and comes up in the screen's middle.
void placeWindow(QWidget* window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    window->resize(window->size().boundedTo(room.size() * 9 / 10));
    QRect frame(QPoint(), window->size());
    frame.moveCenter(room.center());
    window->move(frame.topLeft());
}

} // namespace

// ---- the program ------------------------------------------------------------------------------

TextApplication::TextApplication(QtViewFactory& views, QObject* parent)
    : QObject(parent), m_views(views) {
    TextFinder& finder = TextFinder::sharedInstance();
    finder.setTargetProvider([this]() -> FindTarget* { return mainWindow(); });
    static ClipboardFindPasteboard pasteboard;
    finder.setPasteboard(&pasteboard);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) TextFinder::sharedInstance().loadFindStringFromPasteboard();
    });
    // What this program put on the clipboard lives only as long as the program: it stays until
    // another program takes the clipboard.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        if (m_ownsClipboard && !QGuiApplication::clipboard()->ownsClipboard()) {
            m_ownsClipboard = false;
            emit maybeIdle();
        }
    });
}

TextApplication::~TextApplication() {
    TextFinder::sharedInstance().setTargetProvider(nullptr);
    for (const QPointer<DocumentWindow>& w : std::as_const(m_windows))
        delete w.data();
}

void TextApplication::track(DocumentWindow* window) {
    m_windows << window;
    connect(window, &DocumentWindow::activated, this, [this](DocumentWindow* w) { m_main = w; });
    connect(window, &QObject::destroyed, this, [this] {
        // The window is half gone here and its pointer not yet cleared: looking at it now would
        // treat a QWidget as a DocumentWindow. Both are done once the deletion has ended.
        QTimer::singleShot(0, this, [this] {
            m_windows.removeAll(nullptr);
            emit maybeIdle();
        });
    });
    m_main = window;
}

DocumentWindow* TextApplication::newWindow() {
    auto* window = new DocumentWindow(*this);
    track(window);
    // Each new window a little below and to the right of the one before.
    if (m_windows.size() > 1 && m_windows[m_windows.size() - 2]) {
        const QPoint before = m_windows[m_windows.size() - 2]->pos();
        window->move(before + QPoint(24, 24));
    }
    return window;
}

DocumentWindow* TextApplication::openFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const QPointer<DocumentWindow>& w : std::as_const(m_windows))
        if (w && w->filePath() == absolute) {
            w->show();
            w->raise();
            w->activateWindow();
            return w;
        }
    // An untitled window nobody has used takes the file.
    DocumentWindow* window = nullptr;
    if (m_main && m_main->isPristine() && m_main->isVisible()) window = m_main;
    const bool fresh = window == nullptr;
    if (fresh) window = newWindow();
    QString error;
    if (!window->readFromFile(absolute, &error)) {
        if (fresh) window->deleteLater();
        showCriticalAlert(QStringLiteral("The document “%1” could not be opened.")
                              .arg(QFileInfo(path).fileName()),
                          error);
        return nullptr;
    }
    if (fresh) placeWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void TextApplication::openPaths(const QList<QByteArray>& paths) {
    for (const QByteArray& path : paths)
        openFile(QFile::decodeName(path));
    if (paths.isEmpty()) newDocument();
}

QList<DocumentWindow*> TextApplication::windows() const {
    QList<DocumentWindow*> all;
    for (const QPointer<DocumentWindow>& w : m_windows)
        if (w) all << w.data();
    return all;
}

DocumentWindow* TextApplication::mainWindow() const {
    if (m_main) return m_main;
    const QList<DocumentWindow*> all = windows();
    return all.isEmpty() ? nullptr : all.last();
}

bool TextApplication::idle() const {
    if (m_running > 0 || (m_ownsClipboard && !m_ending) || QApplication::activeModalWidget())
        return false;
    for (const QPointer<DocumentWindow>& w : m_windows)
        if (w && (w->isVisible() || w->sending())) return false;
    return !(m_about && m_about->window() && m_about->window()->isOpen());
}

void TextApplication::newDocument() {
    DocumentWindow* window = newWindow();
    if (m_windows.size() == 1) placeWindow(window);
    window->show();
    window->activateWindow();
}

void TextApplication::openDocuments() {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        mainWindow(), QStringLiteral("Open"), QDir::homePath(),
        QStringLiteral("Rich Text and plain text (*.rtf *.txt *.text);;All files (*)"));
    for (const QString& path : chosen)
        openFile(path);
}

void TextApplication::openPreferences() {
    PrefPane::prefPane()->openPreferencesWithTab(QStringLiteral("Vornex Text"));
}

void TextApplication::showHelp() {
    m_views.openHelpPage(QStringLiteral("html/text/index.html"));
}

void TextApplication::showAbout() {
    if (!m_about) m_about = AboutDialog::aboutDialog();
    if (m_about) m_about->run();
}

void TextApplication::quit() {
    for (DocumentWindow* w : windows())
        if (!w->close()) return; // the user kept a document open
    emit maybeIdle();
}

void TextApplication::endRequested() {
    m_ending = true;
    quit();
}

void TextApplication::runExclusive(const std::function<void()>& operation) {
    ++m_running;
    QPointer<TextApplication> self(this);
    EngineGuard::whenFree([self, operation] {
        {
            EngineGuard guard;
            operation();
        }
        if (self) {
            --self->m_running;
            emit self->maybeIdle();
        }
    });
}

std::unique_ptr<MailTransport> TextApplication::makeTransport() {
    auto transport = std::make_unique<CurlMailTransport>();
    if (!m_caFile.isEmpty()) transport->setCaFile(m_caFile);
    return transport;
}

void TextApplication::toolbarChanged() {
    for (DocumentWindow* w : windows())
        w->rebuildToolbar();
}

ServiceResult TextApplication::encrypt(const QString& text) {
    return encryptService(textInput(text));
}

ServiceResult TextApplication::decrypt(const QString& text) {
    return decryptService(textInput(text));
}

ServiceResult TextApplication::openSelection(const QString& text) {
    return openInput(textInput(text));
}

ServiceResult TextApplication::openInput(const ServiceInput& input) {
    return vxtext::openSelection(input, [this](const QString& t, bool isRtf) {
        DocumentWindow* window = newWindow();
        window->insertText(t, isRtf);
        window->textView()->document()->setModified(false);
        placeWindow(window);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

void TextApplication::clipboardCommand(ClipboardCommand command,
                                       std::function<void(const QString&)> done) {
    QPointer<TextApplication> self(this);
    runExclusive([self, command, done] {
        if (!self) return;
        const ServiceInput in = clipboardInput();
        ServiceResult result;
        switch (command) {
        case ClipboardCommand::Encrypt:
            result = encryptService(in);
            if (result.ok) {
                QGuiApplication::clipboard()->setText(result.plain);
                self->m_ownsClipboard = true;
            }
            break;
        case ClipboardCommand::Decrypt:
            result = decryptService(in);
            if (result.ok) {
                self->putSecretOnClipboard(result.plain, result.rtf);
            }
            break;
        case ClipboardCommand::Open:
            result = self->openInput(in);
            break;
        }
        // Started from a key, a command has no other way to say that the clipboard held no text.
        const bool nothing = !(in.plain && !in.plain->isEmpty()) && !(in.rtf && !in.rtf->isEmpty());
        if (nothing) showAlert(result.error, QStringLiteral("The clipboard holds no text."));
        done(result.ok ? QString() : result.error);
    });
}

void TextApplication::putSecretOnClipboard(const QString& plain, const QByteArray& rtf) {
    auto* data = new QMimeData;
    data->setText(plain);
    data->setData(kRtfMime, rtf);
    // What password managers set: clipboard managers keep no history of it.
    data->setData(QString::fromLatin1(kPasswordManagerHint), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    m_ownsClipboard = true;
    const int seconds = Preferences::preferencesWithDomainName(kVornexDomain)
                            ->getInt(QStringLiteral("ktClearClipboard"), 0);
    if (seconds <= 0) return;
    // Cleared only while it still holds this very text: a later copy, ours or another
    // program's, stays.
    QPointer<QMimeData> mine(data);
    QTimer::singleShot(qint64(seconds) * 1000, this, [this, mine] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Replaced, the data is gone; taken by another program, the clipboard shows its data.
        if (!mine || clipboard->mimeData() != mine.data()) return;
        clipboard->clear();
        m_ownsClipboard = false;
        emit maybeIdle();
    });
}

// ---- the bus ----------------------------------------------------------------------------------

bool TextBusService::registerObject() {
    return suiteBus().registerObject(QString::fromLatin1(kTextBusPath), this,
                                     QDBusConnection::ExportScriptableSlots);
}

namespace {

// Runs the service after the bus call has returned to the event loop, and answers then: the
// caller waits while the passphrase dialog is up.
template <class Work> void answerLater(const QDBusMessage& message, Work work) {
    message.setDelayedReply(true);
    QTimer::singleShot(0, [message, work] { suiteBus().send(work(message)); });
}

QDBusMessage errorReply(const QDBusMessage& message, const QString& error) {
    return message.createErrorReply(QString::fromLatin1(kTextBusError), error);
}

} // namespace

QString TextBusService::Encrypt(const QString& text, const QDBusMessage& message) {
    QPointer<TextBusService> self(this);
    message.setDelayedReply(true);
    QTimer::singleShot(0, this, [self, text, message] {
        self->m_app.runExclusive([self, text, message] {
            const ServiceResult r = self
                                        ? self->m_app.encrypt(text)
                                        : ServiceResult{false, {}, {}, servicetexts::kEncryptError};
            suiteBus().send(r.ok ? message.createReply(r.plain) : errorReply(message, r.error));
        });
    });
    return QString();
}

QString TextBusService::Decrypt(const QString& text, const QDBusMessage& message, QString& rtf) {
    QPointer<TextBusService> self(this);
    message.setDelayedReply(true);
    QTimer::singleShot(0, this, [self, text, message] {
        self->m_app.runExclusive([self, text, message] {
            const ServiceResult r = self
                                        ? self->m_app.decrypt(text)
                                        : ServiceResult{false, {}, {}, servicetexts::kDecryptError};
            if (!r.ok) {
                suiteBus().send(errorReply(message, r.error));
                return;
            }
            QDBusMessage reply = message.createReply();
            reply << r.plain << QString::fromUtf8(r.rtf);
            suiteBus().send(reply);
        });
    });
    (void)rtf;
    return QString();
}

void TextBusService::OpenSelection(const QString& text, const QDBusMessage& message) {
    QPointer<TextBusService> self(this);
    answerLater(message, [self, text](const QDBusMessage& m) {
        if (!self) return errorReply(m, servicetexts::kOpenError);
        const ServiceResult r = self->m_app.openSelection(text);
        return r.ok ? m.createReply() : errorReply(m, r.error);
    });
}

void TextBusService::EncryptClipboard(const QDBusMessage& message) {
    clipboard(ClipboardCommand::Encrypt, message);
}

void TextBusService::DecryptClipboard(const QDBusMessage& message) {
    clipboard(ClipboardCommand::Decrypt, message);
}

void TextBusService::OpenClipboard(const QDBusMessage& message) {
    clipboard(ClipboardCommand::Open, message);
}

void TextBusService::clipboard(ClipboardCommand command, const QDBusMessage& message) {
    message.setDelayedReply(true);
    QTimer::singleShot(0, this, [this, command, message] {
        m_app.clipboardCommand(command, [message](const QString& error) {
            suiteBus().send(error.isEmpty() ? message.createReply() : errorReply(message, error));
        });
    });
}

// ---- the command line -------------------------------------------------------------------------

namespace {

// The program's own options: one clipboard command at most.
struct CommandLine : ProgramCommandLine {
    std::optional<ClipboardCommand> clipboard;
};

CommandLine parse(int argc, char** argv) {
    CommandLine line;
    std::optional<ClipboardCommand> clipboard;
    static_cast<ProgramCommandLine&>(line) = parseProgramCommandLine(
        argc, argv, true,
        [&clipboard](const QByteArray& a, int, char**, int&, ProgramCommandLine& parsed) {
            if (a != "--encrypt-clipboard" && a != "--decrypt-clipboard" && a != "--open-clipboard")
                return false;
            if (clipboard) parsed.bad = true;
            clipboard = a == "--encrypt-clipboard"   ? ClipboardCommand::Encrypt
                        : a == "--decrypt-clipboard" ? ClipboardCommand::Decrypt
                                                     : ClipboardCommand::Open;
            return true;
        });
    line.clipboard = clipboard;
    return line;
}

const char kUsage[] =
    "Usage: vornex-text [FILE...]\n"
    "       vornex-text --encrypt-clipboard | --decrypt-clipboard | --open-clipboard\n"
    "The rich-text editor of Vornex: documents are RTF files; the whole text of a document can\n"
    "be replaced by its armoured encrypted form and back, and sent by e-mail.\n\n"
    "  --encrypt-clipboard  replaces the text on the clipboard with its armoured block\n"
    "  --decrypt-clipboard  replaces the armoured block on the clipboard with its text\n"
    "  --open-clipboard     opens the text on the clipboard as a new document\n"
    "  --help               this text\n"
    "  --version            the engine's version\n\n"
    "Decrypted text put on the clipboard is marked secret, so clipboard managers keep no copy;\n"
    "'vornex prefs set ktClearClipboard N' clears it after N seconds while it is still there.\n"
    "Every question is a window; nothing is asked on the terminal. A program already running\n"
    "takes the files and commands of a later start. Bind the clipboard commands to keys in\n"
    "your desktop's keyboard settings to use them from any program.\n";

const char* commandMethod(ClipboardCommand c) {
    switch (c) {
    case ClipboardCommand::Encrypt:
        return "EncryptClipboard";
    case ClipboardCommand::Decrypt:
        return "DecryptClipboard";
    case ClipboardCommand::Open:
        break;
    }
    return "OpenClipboard";
}

// The running instance does the command: 0 when it did, 1 when it answered an error, -1 when
// there is no running instance to ask.
int handToRunningInstance(ClipboardCommand command) {
    QDBusConnection bus = suiteBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kTextBusName)))
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kTextBusName), QString::fromLatin1(kTextBusPath),
        QString::fromLatin1(kTextBusInterface), QString::fromLatin1(commandMethod(command)));
    // The passphrase is typed meanwhile: no time limit worth the name.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 24 * 3600 * 1000);
    if (reply.type() == QDBusMessage::ReplyMessage) return 0;
    if (reply.errorName() == QLatin1String(kTextBusError)) {
        std::fprintf(stderr, "%s\n", reply.errorMessage().toLocal8Bit().constData());
        return 1;
    }
    return -1;
}

} // namespace

// Resources of a static library are registered by hand, at global scope.
static void registerTextResources() {
    Q_INIT_RESOURCE(text_icons);
}

int runTextEditor(int argc, char** argv) {
    disableCoreDumps();
    CommandLine line = parse(argc, argv);
    if (line.help || line.bad) {
        std::fputs(kUsage, line.bad ? stderr : stdout);
        return line.bad ? 2 : 0;
    }
    if (line.version) {
        InitVornexSDK();
        std::printf("vornex-text %s\n", GetSDKDate());
        KillVornexSDK();
        return 0;
    }
    const PathList paths = absoluteItemPaths(line.paths);

    int qtArgc = int(line.qtArguments.size()) - 1;
    QApplication app(qtArgc, line.qtArguments.data());
    // Qt took its own options out: whatever is left is no option of this program.
    const int refused =
        refuseUnknownOptions(qtArgc, line.qtArguments.data(), QString::fromLatin1(kUsage));
    if (refused >= 0) return refused;
    QApplication::setQuitOnLastWindowClosed(false);
    registerTextResources();
    nameProgram(QStringLiteral("vornex-text"), QStringLiteral("Vornex Text"),
                QStringLiteral(":/vornex/text/vornex-text.svg"));

    if (line.clipboard) {
        const int handed = handToRunningInstance(*line.clipboard);
        if (handed >= 0) return handed;
    }
    ProgramSetup program;
    program.busName = QString::fromLatin1(kTextBusName);
    program.handOver = paths;
    // A clipboard command takes the name, so that later starts come here.
    if (line.clipboard) program.claim = InstanceClaim::ClaimOnly;
    ProgramServices run(program);
    if (run.handedOver()) return 0;
    run.installFactory<EditorViewFactory>(std::make_unique<QtEditorViewFactory>());
    QtViewFactory& views = run.views();
    SingleInstance& instance = run.instance();
    int status = 0;
    {
        TextApplication text(views);
        // For the whole run, the clipboard commands included: a request to end cancels the
        // operation under way (a passphrase window answers as cancelled, the clipboard keeps
        // what it held), closes the dialogs, then the windows as the user would (one with
        // unsaved changes keeps them and stays), and the program ends once the operation has,
        // even when it holds the clipboard. The text is only ever in memory.
        const auto ending = run.whenEndRequested([&views, &text] {
            views.stopAll();
            while (QWidget* modal = QApplication::activeModalWidget())
                if (!modal->close()) break;
            QTimer::singleShot(0, &text, [&text] { text.endRequested(); });
        });
        TextBusService service(text);
        service.registerObject();
        QObject::connect(&instance, &SingleInstance::openRequested, &text,
                         [&text](const QList<QByteArray>& more) { text.openPaths(more); });
        // Ends once nothing is shown or running, after a moment in which a late request may
        // still arrive.
        QObject::connect(&text, &TextApplication::maybeIdle, &text, [&] {
            if (!text.idle()) return;
            QTimer::singleShot(250, &text, [&] {
                if (text.idle()) QCoreApplication::quit();
            });
        });
        QTimer::singleShot(0, &text, [&] {
            if (line.clipboard) {
                text.clipboardCommand(*line.clipboard, [&status](const QString& error) {
                    if (!error.isEmpty()) {
                        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
                        status = 1;
                    }
                });
                if (!paths.isEmpty()) text.openPaths(paths);
            } else {
                text.openPaths(paths);
            }
            emit text.maybeIdle();
        });
        app.exec();
        instance.release();
    }
    TextFinder::resetSharedInstance();
    return status;
}
