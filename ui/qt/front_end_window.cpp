/*
 * Builds the small start window and turns its button, menus and drops into calls on the
 * controller. The button and the File menu's Open end in the same open(); dropped items are first
 * reduced to local paths and reach deliver() on a later turn of the event loop. The help page
 * alone goes through the view factory. The window keeps references to both objects and its
 * handlers use them whenever they fire, so both must outlive it.
 */
#include "front_end_window.h"

#include "qt_view_factory.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

FrontEndWindow::FrontEndWindow(Controller& controller, QtViewFactory& views)
    : m_controller(controller), m_views(views) {
    const FrontEndTraits& traits = controller.traits();
    setWindowTitle(traits.programName);
    setAcceptDrops(true);
    buildMenus();

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* icon = new QLabel(body);
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize) * 2;
    // The desktop theme's icon wins; the built-in SVG is the fallback. With a large icon metric of
    // 32 the size is 64 logical pixels, and at a pixel ratio of 2 the pixmap has 128.
    const QIcon programIcon = QIcon::fromTheme(
        traits.executable, QIcon(QStringLiteral(":/vornex/icons/%1.svg").arg(traits.executable)));
    icon->setPixmap(programIcon.pixmap(QSize(size, size), devicePixelRatioF()));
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

void FrontEndWindow::dragEnterEvent(QDragEnterEvent* event) {
    // An enter event left unaccepted means no drop follows, so a drag without a single local item
    // is turned away here.
    if (!droppedItems(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FrontEndWindow::dropEvent(QDropEvent* event) {
    // The paths are read now and captured by value, because the event's mime data does not outlive
    // the handler.
    const PathList items = droppedItems(event->mimeData());
    if (items.isEmpty()) return;
    event->acceptProposedAction();
    // After the drop has ended, not inside the drag's own event handling.
    QTimer::singleShot(0, this, [this, items] { m_controller.deliver(items); });
}

QString FrontEndWindow::dropHint(FrontEndKind kind) {
    switch (kind) {
    case FrontEndKind::Decrypt:
        return QStringLiteral("Drop archives (.vxa) here to decrypt them, or choose Open.");
    case FrontEndKind::SecureDelete:
        return QStringLiteral(
            "Drop files and folders here to destroy them for good, or choose Open.");
    // Encrypt leaves the switch for the return below, which thus also gives the function a result
    // on every path.
    case FrontEndKind::Encrypt:
        break;
    }
    return QStringLiteral("Drop files and folders here to encrypt them, or choose Open.");
}

PathList FrontEndWindow::droppedItems(const QMimeData* data) {
    PathList items;
    if (data == nullptr) return items;
    // Web addresses in a mixed drop are passed over and the local items still count. Without URLs
    // the list stays empty, which both drag handlers take as nothing to do.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) items << QFile::encodeName(url.toLocalFile());
    return items;
}

void FrontEndWindow::buildMenus() {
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
