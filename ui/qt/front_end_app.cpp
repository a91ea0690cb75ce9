#include "front_end_app.h"

#include "action_dialog.h"
#include "layouts.h"
#include "qt_view_factory.h"
#include "files/path_text.h"
#include "files/item_path.h"

#include "dialogs/work_notice.h"
#include "preferences/preferences.h"
#include "programs/dbus_pref_pane.h"
#include "programs/command_line.h"
#include "programs/end_requests.h"
#include "programs/single_instance.h"
#include "secure/core_dumps.h"
#include "vornex/sdk.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString usage(const FrontEndTraits& traits) {
    QString what;
    switch (traits.kind) {
    case FrontEndKind::Encrypt:
        what = QStringLiteral("Encrypts the files and folders given into one archive (.vxa) beside "
                              "them.");
        break;
    case FrontEndKind::Decrypt:
        what = QStringLiteral("Decrypts each archive given, one after the other, into its folder.");
        break;
    case FrontEndKind::SecureDelete:
        what = QStringLiteral("Overwrites the files and folders given, with everything inside "
                              "the folders, and removes them.");
        break;
    }
    return QStringLiteral("Usage: %1 [--] [PATH...]\n%2\n\n"
                          "Every dialog is a window; nothing is asked on the terminal. Without "
                          "paths the program\nshows its window and the open panel. A program "
                          "already running takes the paths of\na later start.\n\n"
                          "  --help     this text\n"
                          "  --version  the engine's version\n")
        .arg(traits.executable, what);
}

QIcon programIcon(const FrontEndTraits& traits) {
    return QIcon::fromTheme(traits.executable,
                            QIcon(QStringLiteral(":/vornex/icons/%1.svg").arg(traits.executable)));
}

// ---- the open panel ---------------------------------------------------------------------------

// An open panel that also takes folders: choosing a folder and pressing the button takes the
// folder instead of going into it (a double click still goes in). The button keeps the
// program's verb, where Qt's panel would call it Open whenever a folder is chosen.
class ItemPanel : public QFileDialog {
  public:
    ItemPanel(QWidget* parent, const QString& verb, const QString& folder)
        : QFileDialog(parent, verb, folder), m_verb(verb) {}

  protected:
    void accept() override {
        const QStringList chosen = selectedFiles();
        bool allThere = !chosen.isEmpty();
        for (const QString& path : chosen)
            allThere = allThere && QFileInfo::exists(path);
        if (allThere)
            QDialog::accept();
        else
            QFileDialog::accept();
    }
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->installEventFilter(this);
    }
    // The panel renames its button by many paths; whichever it took, the verb is back before
    // the button is drawn.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* button = qobject_cast<QAbstractButton*>(watched);
                button && button->text() != m_verb)
                button->setText(m_verb);
        return QFileDialog::eventFilter(watched, event);
    }

  private:
    QString m_verb;
};

// ---- the program's window ---------------------------------------------------------------------

class FrontEndWindow : public QMainWindow {
  public:
    FrontEndWindow(Controller& controller, QtViewFactory& views)
        : m_controller(controller), m_views(views) {
        const FrontEndTraits& traits = controller.traits();
        setWindowTitle(traits.programName);
        setAcceptDrops(true);
        buildMenus();

        auto* body = new QWidget(this);
        auto* layout = new QVBoxLayout(body);
        auto* icon = new QLabel(body);
        const int size = style()->pixelMetric(QStyle::PM_LargeIconSize) * 2;
        icon->setPixmap(programIcon(traits).pixmap(QSize(size, size), devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        auto* hint = new QLabel(dropHint(traits.kind), body);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        auto* open = new QPushButton(QStringLiteral("&Open…"), body);
        open->setDefault(true);
        connect(open, &QPushButton::clicked, this, [this] { m_controller.open(); });
        layout->addWidget(icon);
        layout->addWidget(hint);
        layout->addWidget(open, 0, Qt::AlignHCenter);
        setCentralWidget(body);
        body->setMinimumWidth(fontMetrics().averageCharWidth() * 66);
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!droppedItems(event->mimeData()).isEmpty()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const PathList items = droppedItems(event->mimeData());
        if (items.isEmpty()) return;
        event->acceptProposedAction();
        // After the drop has ended, not inside the drag's own event handling.
        QTimer::singleShot(0, this, [this, items] { m_controller.deliver(items); });
    }

  private:
    static QString dropHint(FrontEndKind kind) {
        switch (kind) {
        case FrontEndKind::Decrypt:
            return QStringLiteral("Drop archives (.vxa) here to decrypt them, or choose Open.");
        case FrontEndKind::SecureDelete:
            return QStringLiteral(
                "Drop files and folders here to destroy them for good, or choose Open.");
        case FrontEndKind::Encrypt:
            break;
        }
        return QStringLiteral("Drop files and folders here to encrypt them, or choose Open.");
    }

    static PathList droppedItems(const QMimeData* data) {
        PathList items;
        if (data == nullptr) return items;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) items << QFile::encodeName(url.toLocalFile());
        return items;
    }

    void buildMenus() {
        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        QAction* open =
            file->addAction(QStringLiteral("&Open…"), this, [this] { m_controller.open(); });
        open->setShortcut(QKeySequence::Open);
        file->addAction(QStringLiteral("&Preferences…"), this,
                        [this] { m_controller.openPreferences(); });
        file->addSeparator();
        QAction* quit = file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
        quit->setShortcut(QKeySequence::Quit);

        QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
        QAction* page = help->addAction(QStringLiteral("Vornex &Help"), this, [this] {
            m_views.openHelpPage(m_controller.traits().helpPage);
        });
        page->setShortcut(QKeySequence::HelpContents);
        help->addAction(QStringLiteral("&About Vornex"), this,
                        [this] { m_controller.openAboutPanel(); });
    }

    Controller& m_controller;
    QtViewFactory& m_views;
};

// ---- running and ending -----------------------------------------------------------------------

// Ends the program once nothing is left to do and nothing is on the screen.
class Lifetime : public QObject {
  public:
    Lifetime(Controller& controller, SingleInstance& instance, FrontEndWindow& window,
             const DesktopNotifier& notifier)
        : m_controller(controller), m_instance(instance), m_window(window), m_notifier(notifier) {}

    void check() {
        if (!idle()) return;
        // Later starts no longer come here; a request already on its way is still taken.
        m_instance.release();
        QTimer::singleShot(kGraceMs, this, [this] {
            if (idle()) QCoreApplication::quit();
        });
    }

  private:
    static constexpr int kGraceMs = 250;
    bool idle() const {
        // A notice's Show in folder is answered while it may still be chosen.
        return m_controller.isIdle() && !m_window.isVisible() && !m_controller.aboutPanelOpen() &&
               QApplication::activeModalWidget() == nullptr && !m_notifier.pending();
    }
    Controller& m_controller;
    SingleInstance& m_instance;
    FrontEndWindow& m_window;
    const DesktopNotifier& m_notifier;
};

} // namespace

std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelSetup& setup, QWidget* parent) {
    const QString start = QFile::decodeName(setup.startDir);
    std::unique_ptr<QFileDialog> panel;
    if (setup.foldersToo) {
        // Only Qt's own panel lets one choose files and folders together.
        panel = std::make_unique<ItemPanel>(parent, setup.title, start);
        panel->setOption(QFileDialog::DontUseNativeDialog, true);
    } else {
        panel = std::make_unique<QFileDialog>(parent, setup.title, start);
    }
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(setup.severalItems ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, setup.title);
    if (!setup.extension.isEmpty())
        panel->setNameFilter(QStringLiteral("Vornex archives (*.%1)").arg(setup.extension));
    return panel;
}

PathList chosenItems(const QFileDialog& panel) {
    PathList items;
    for (const QString& path : panel.selectedFiles())
        items << QFile::encodeName(path);
    return items;
}

int refuseUnknownOptions(int argc, char** argv, const QString& usage) {
    if (argc <= 1) return -1;
    QByteArray unknown;
    for (int i = 1; i < argc; ++i)
        unknown += (i > 1 ? " " : "") + QByteArray(argv[i]);
    const QByteArray program = QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit();
    std::fprintf(stderr, "%s: unknown option %s\n", program.constData(), unknown.constData());
    std::fputs(usage.toLocal8Bit().constData(), stderr);
    return 2;
}

int runFrontEnd(int argc, char** argv, FrontEndKind kind) {
    disableCoreDumps();
    const FrontEndTraits& traits = FrontEndTraits::of(kind);
    ProgramCommandLine line = parseProgramCommandLine(argc, argv, true);
    if (line.help) {
        std::fputs(usage(traits).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.version) {
        InitVornexSDK();
        std::printf("%s %s\n", traits.executable.toLocal8Bit().constData(), GetSDKDate());
        KillVornexSDK();
        return 0;
    }
    // ".", ".." and "/" are never destroyed: judged as typed, before they become folders' paths.
    if (traits.kind == FrontEndKind::SecureDelete) {
        for (const QByteArray& named : line.paths) {
            if (isRefusedItemName(named)) {
                std::fprintf(stderr, "%s: refusing to delete \"%s\": \".\", \"..\" and \"/\" are "
                                     "never deleted\n",
                             traits.executable.toLocal8Bit().constData(),
                             displayPath(named).toLocal8Bit().constData());
                return 2;
            }
        }
    }
    // Relative paths are relative to this start's folder, which a running instance cannot know.
    const PathList paths = absoluteItemPaths(line.paths);
    const bool withPaths = !paths.isEmpty();

    int qtArgc = int(line.qtArguments.size()) - 1;
    QApplication app(qtArgc, line.qtArguments.data());
    if (const int status = refuseUnknownOptions(qtArgc, line.qtArguments.data(), usage(traits));
        status >= 0)
        return status;
    QApplication::setApplicationName(traits.executable);
    QApplication::setApplicationDisplayName(traits.programName);
    QApplication::setApplicationVersion(QStringLiteral(VORNEX_VERSION));
    QApplication::setDesktopFileName(traits.executable);
    loadSuiteResources();
    QApplication::setWindowIcon(programIcon(traits));
    // Dialogs come and go while requests are worked on; the program decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(traits.busName);
    if (instance.start(paths) == SingleInstance::Role::HandedOver) return 0;

    alertDamagedSettings();
    Preferences::initWithDomain(kVornexDomain);
    QtViewFactory views;
    ViewFactory::install(&views);
    ApplicationServices::install(&views);
    DBusPrefPane pane;
    PrefPane::install(&pane);
    // The operation under way is cancelled, so that it cleans up after itself.
    EndRequests endRequests([&views] { views.stopAll(); });

    int status = 0;
    {
        Controller controller(kind);
        DesktopNotifier notifier(traits.executable);
        controller.setProcessor(Controller::operationOf(
            kind, [&notifier](const WorkNotice& notice) { notifier.notify(notice); }));
        FrontEndWindow window(controller, views);
        controller.setOpenPanel([&window](const OpenPanelSetup& setup) -> std::optional<PathList> {
            std::unique_ptr<QFileDialog> panel =
                makeOpenPanel(setup, window.isVisible() ? &window : nullptr);
            if (panel->exec() != QDialog::Accepted) return std::nullopt;
            return chosenItems(*panel);
        });
        Lifetime lifetime(controller, instance, window, notifier);
        QObject::connect(&notifier, &DesktopNotifier::settled, &lifetime,
                         [&lifetime] { lifetime.check(); });
        controller.setIdleHandler([&lifetime] { lifetime.check(); });
        QObject::connect(&views, &QtViewFactory::windowClosed, &lifetime,
                         [&lifetime] { lifetime.check(); });
        // A later start's request; one without paths asks for the window and the open panel.
        QObject::connect(&instance, &SingleInstance::openRequested, &window,
                         [&](const QList<QByteArray>& more) {
                             if (more.isEmpty()) {
                                 window.show();
                                 window.raise();
                                 window.activateWindow();
                             }
                             controller.deliver(more, RequestOrigin::SessionBus);
                         });

        // Started from the menu, the program's window is the dialogs' parent, so they stay on
        // top of it; started with paths there is nothing to stay on top of.
        std::optional<ParentWindowScope> parent;
        if (!withPaths) {
            placeOnScreen(&window);
            window.show();
            parent.emplace(&window);
        }
        // Once the event loop runs, so that the bus and the windows work while dialogs are up.
        QTimer::singleShot(0, &window, [&] { controller.deliver(paths); });
        struct WindowClosed : QObject {
            Lifetime* lifetime;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
                    QTimer::singleShot(0, lifetime, [l = lifetime] { l->check(); });
                return false;
            }
        } closed;
        closed.lifetime = &lifetime;
        window.installEventFilter(&closed);
        status = app.exec();
        window.removeEventFilter(&closed);
    }

    PrefPane::install(nullptr);
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
    return status;
}
