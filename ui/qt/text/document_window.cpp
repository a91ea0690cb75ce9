/*
 * Implements the window of one rich-text document: it builds the menus and the toolbar, loads and
 * saves the text as RTF, and lends its editor to the encryption and find code through the
 * DocumentView and FindTarget methods near the end. Menu, toolbar and pop-up choices end in the
 * window's own methods, in the host or in m_rules, which reads and changes the text through those
 * same methods. The constructor must make the toolbar, then the menus, then the toolbar's items,
 * because each stage uses the one before. Undo names are kept beside Qt's undo stack and matched
 * to it by step count. Mail goes out on a worker thread, which gets copies of what it needs and
 * reports back through calls queued to the window.
 */
#include "document_window.h"

#include "action_dialog.h"
#include "layouts.h"
#include "qt_view_factory.h"
#include "rich_text.h"
#include "toolbar_editor.h"

#include "dialogs/alert.h"
#include "editor/text_finder.h"

#include "ui_MyDocument.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>

#include <algorithm>

using namespace vxtext;

namespace {

const QString kRtfFilter = QStringLiteral("Rich Text (*.rtf)");

QIcon toolbarIcon(const QString& name) {
    return QIcon(QStringLiteral(":/vornex/text/%1.svg").arg(name));
}

// The names of the alignment pop-up's items, in the order of their index.
const char* const kAlignmentNames[] = {"Left", "Right", "Center", "Justified"};

// Goes up with each window built, also for one that later loads a file, so the numbers in untitled
// titles may skip.
int g_untitledCount = 0;

// Reports of the mail worker, carried to the window's thread. The window stays while it sends.
class WindowMailProgress : public MailProgressView {
  public:
    explicit WindowMailProgress(DocumentWindow* window) : m_window(window) {}
    void setStatus(const QString& text) override {
        post([text](DocumentWindow* w) { w->setStatusText(text); });
    }
    void showProgressBar(bool shown) override {
        post([shown](DocumentWindow* w) { w->showProgressBar(shown); });
    }
    void setProgress(int percent) override {
        post([percent](DocumentWindow* w) { w->setProgress(percent); });
    }
    void alert(const Alert& alert) override {
        // The worker waits here until the user has dismissed the alert, which is why capturing
        // this is enough. Called from the window's own thread, a blocking queued call would
        // deadlock.
        QMetaObject::invokeMethod(
            m_window,
            [this, alert] {
                ParentWindowScope scope(m_window);
                runAlert(alert);
            },
            Qt::BlockingQueuedConnection);
    }

  private:
    // Copies the window pointer into the queued call instead of capturing this: the worker may
    // have finished and dropped this object before the window's event loop gets to the call.
    template <class F> void post(F f) {
        DocumentWindow* w = m_window;
        QMetaObject::invokeMethod(
            w, [w, f] { f(w); }, Qt::QueuedConnection);
    }
    // Not owned. It stays valid during a send because closeEvent turns a close down while
    // m_sending is set.
    DocumentWindow* m_window;
};

} // namespace

DocumentWindow::DocumentWindow(DocumentHost& host, QWidget* parent)
    : QMainWindow(parent), m_host(host), m_ui(std::make_unique<Ui::MyDocument>()), m_rules(*this) {
    m_ui->setupUi(this);
    // An accepted close deletes the window, so code that may run later has to hold it by QPointer,
    // as encryptText does.
    setAttribute(Qt::WA_DeleteOnClose);
    m_text = m_ui->contentView;
    m_text->setAccessibleName(QStringLiteral("Document text"));
    m_untitledNumber = ++g_untitledCount;

    // The document's default: the desktop's font at 12 points, the default text colour.
    QFont font = QApplication::font();
    // The constant counts half points: 24 / 2.0 gives the 12 points.
    font.setPointSizeF(rtf::kDefaultHalfPoints / 2.0);
    m_text->document()->setDefaultFont(font);
    m_text->setTextColor(palette().color(QPalette::Text));

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("statusProgressBar"));
    m_progress->setAccessibleName(QStringLiteral("Progress"));
    m_progress->setRange(0, 100);
    m_progress->setMaximumWidth(fontMetrics().averageCharWidth() * 30);
    m_progress->hide();
    // The stretch of 1 lets the status text take the free width, while the progress bar stays at
    // the right end.
    statusBar()->addWidget(m_status, 1);
    statusBar()->addPermanentWidget(m_progress);

    // The identifier names the stored configuration; people read the title.
    m_toolbar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_toolbar->setObjectName(toolbar::kIdentifier);
    m_toolbar->setAccessibleName(QStringLiteral("Toolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false);
    // Without this policy a right click would bring up the main window's own menu of toolbars in
    // place of the one built below.
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        menu.addAction(QStringLiteral("Customize Toolbar…"), this, [this] { customizeToolbar(); });
        menu.exec(m_toolbar->mapToGlobal(at));
    });
    addToolBar(m_toolbar);
    // Qt's button for the items that do not fit has no name of its own.
    if (auto* more =
            m_toolbar->findChild<QAbstractButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More toolbar items"));

    // Needs m_toolbar for its Show Toolbar item and fills m_actions, from which rebuildToolbar
    // then takes its buttons. It also sets m_undo and m_redo, which updateUndoTexts uses without a
    // null check.
    buildMenus();
    rebuildToolbar();

    connect(m_text, &QTextEdit::cursorPositionChanged, this,
            [this] { m_rules.textViewDidChangeSelection(); });
    // A selection can change while the caret stays where it is, so the caret signal alone would
    // miss some changes.
    connect(m_text, &QTextEdit::selectionChanged, this,
            [this] { m_rules.textViewDidChangeSelection(); });
    QTextDocument* doc = m_text->document();
    connect(doc, &QTextDocument::modificationChanged, this, [this] { updateTitle(); });
    // A new step drops the names of the undone steps it replaces.
    connect(doc, &QTextDocument::undoCommandAdded, this, [this] {
        // m_position still holds the step count from before this edit. With a named step from 3 to
        // 4 undone, it is 3, so typing now drops that name, since its end of 4 lies beyond 3.
        dropUndoneNames(m_position);
        updateUndoTexts();
    });
    // The document tells before its step count has moved: the names are looked up afterwards.
    auto later = [this] {
        QMetaObject::invokeMethod(
            this, [this] { updateUndoTexts(); }, Qt::QueuedConnection);
    };
    connect(doc, &QTextDocument::undoAvailable, this, later);
    connect(doc, &QTextDocument::redoAvailable, this, later);
    updateUndoTexts();
    updateTitle();
    // Wide enough for an armoured block's lines in the block's font, unbroken (blocks are 70
    // columns unless the user chose otherwise; mail lines 76).
    QFont block(QStringLiteral("monospace"));
    block.setStyleHint(QFont::Monospace);
    block.setPointSizeF(rtf::kDefaultHalfPoints / 2.0);
    const int blockWidth = QFontMetrics(block).horizontalAdvance(QString(76, 'M'));
    // Frame and document margin count on both sides, the scroll bar once; without them the block's
    // lines would wrap in a window exactly as wide as the text.
    const int margins = 2 * (m_text->frameWidth() + int(m_text->document()->documentMargin())) +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    resize(std::max(fontMetrics().averageCharWidth() * 100, blockWidth + margins),
           fontMetrics().height() * 36);
    m_text->setFocus();
}

DocumentWindow::~DocumentWindow() = default;

// ---- menus and toolbar -------------------------------------------------------------------------

void DocumentWindow::buildMenus() {
    // The menu becomes the parent of the action it creates. rebuildToolbar relies on this: it
    // deletes only actions whose parent is the toolbar.
    auto add = [this](QMenu* menu, const QString& text, auto slot,
                      QKeySequence keys = QKeySequence()) {
        QAction* a = menu->addAction(text, this, slot);
        if (!keys.isEmpty()) a->setShortcut(keys);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    add(
        file, QStringLiteral("&New"), [this] { m_host.newDocument(); }, QKeySequence::New);
    add(
        file, QStringLiteral("&Open…"), [this] { m_host.openDocuments(); }, QKeySequence::Open);
    file->addSeparator();
    add(
        file, QStringLiteral("&Close"), [this] { close(); }, QKeySequence::Close);
    add(
        file, QStringLiteral("&Save"), [this] { save(); }, QKeySequence::Save);
    add(
        file, QStringLiteral("Save &As…"), [this] { saveAs(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    add(file, QStringLiteral("&Export as PDF…"), [this] {
        // For /docs/notes.v2.rtf the proposal is /docs/notes.v2.pdf; an untitled document gets
        // Untitled.pdf in the home directory.
        QString name = QFileInfo(m_path).completeBaseName();
        if (name.isEmpty()) name = QStringLiteral("Untitled");
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export as PDF"),
            QFileInfo(m_path.isEmpty() ? QDir::homePath() : QFileInfo(m_path).path(), name + ".pdf")
                .filePath(),
            QStringLiteral("PDF (*.pdf)"));
        if (!path.isEmpty() && !exportPdf(path))
            showCriticalAlert(QStringLiteral("The PDF could not be written."), path);
    });
    // Kept under its toolbar identifier, so that the toolbar shows this very action and shares its
    // shortcut and state with the menu.
    m_actions[toolbar::kPrint] = add(
        file, QStringLiteral("&Print…"), [this] { printDocument(); }, QKeySequence::Print);
    file->addSeparator();
    add(
        file, QStringLiteral("P&references…"), [this] { m_host.openPreferences(); },
        QKeySequence::Preferences);
    file->addSeparator();
    add(
        file, QStringLiteral("&Quit"), [this] { m_host.quit(); }, QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The texts are refreshed straight after the step, when the count has settled, without waiting
    // for the queued refresh set up in the constructor.
    m_undo = add(
        edit, QStringLiteral("&Undo"),
        [this] {
            m_text->undo();
            updateUndoTexts();
        },
        QKeySequence::Undo);
    m_redo = add(
        edit, QStringLiteral("&Redo"),
        [this] {
            m_text->redo();
            updateUndoTexts();
        },
        QKeySequence::Redo);
    edit->addSeparator();
    add(
        edit, QStringLiteral("Cu&t"), [this] { m_text->cut(); }, QKeySequence::Cut);
    add(
        edit, QStringLiteral("&Copy"), [this] { m_text->copy(); }, QKeySequence::Copy);
    add(
        edit, QStringLiteral("&Paste"), [this] { m_text->paste(); }, QKeySequence::Paste);
    add(
        edit, QStringLiteral("Select &All"), [this] { m_text->selectAll(); },
        QKeySequence::SelectAll);
    edit->addSeparator();
    QMenu* find = edit->addMenu(QStringLiteral("&Find"));
    // The finder is one shared object, not one for each window, so these items hold no state of
    // this window.
    auto finder = [] { return &TextFinder::sharedInstance(); };
    add(
        find, QStringLiteral("&Find…"), [finder] { finder()->orderFrontFindPanel(); },
        QKeySequence::Find);
    add(
        find, QStringLiteral("Find &Next"), [finder] { finder()->findNext(); },
        QKeySequence(Qt::CTRL | Qt::Key_G));
    add(
        find, QStringLiteral("Find &Previous"), [finder] { finder()->findPrevious(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    add(
        find, QStringLiteral("&Use Selection for Find"),
        [finder] { finder()->takeFindStringFromSelection(); }, QKeySequence(Qt::CTRL | Qt::Key_E));
    add(
        find, QStringLiteral("&Jump to Selection"), [finder] { finder()->jumpToSelection(); },
        QKeySequence(Qt::CTRL | Qt::Key_J));

    QMenu* format = menuBar()->addMenu(QStringLiteral("F&ormat"));
    m_actions[toolbar::kShowFonts] = add(
        format, QStringLiteral("&Fonts…"), [this] { showFonts(); },
        QKeySequence(Qt::CTRL | Qt::Key_T));
    m_actions[toolbar::kShowColors] = add(
        format, QStringLiteral("&Colors…"), [this] { showColors(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    format->addSeparator();
    QAction* bold = add(
        format, QStringLiteral("&Bold"),
        [this] {
            // Anything from DemiBold upwards counts as bold: weight 600 goes to Normal, while
            // Medium at 500 goes to Bold.
            m_text->setFontWeight(m_text->fontWeight() >= QFont::DemiBold ? QFont::Normal
                                                                          : QFont::Bold);
        },
        QKeySequence::Bold);
    (void)bold;
    add(
        format, QStringLiteral("&Italic"), [this] { m_text->setFontItalic(!m_text->fontItalic()); },
        QKeySequence::Italic);
    add(
        format, QStringLiteral("&Underline"),
        [this] { m_text->setFontUnderline(!m_text->fontUnderline()); }, QKeySequence::Underline);
    QMenu* align = format->addMenu(QStringLiteral("Text &Alignment"));
    // The group is exclusive by default: checking one alignment unchecks the one before, which
    // selectAlignmentItem depends on.
    m_alignMenu = new QActionGroup(this);
    // The index is the common key of the menu item, the pop-up item and the rtf::Alignment value,
    // so the order of kAlignmentNames must match that enumeration.
    for (int i = 0; i < 4; ++i) {
        QAction* a = align->addAction(QLatin1Char('&') + QString::fromLatin1(kAlignmentNames[i]),
                                      this, [this, i] { setAlignment(i); });
        a->setCheckable(true);
        a->setData(i);
        m_alignMenu->addAction(a);
    }
    m_alignMenu->actions().first()->setChecked(true);

    QMenu* text = menuBar()->addMenu(QStringLiteral("&Text"));
    m_actions[toolbar::kEncryptText] = add(
        text, QStringLiteral("&Encrypt Text"), [this] { encryptText(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    m_actions[toolbar::kDecryptText] = add(
        text, QStringLiteral("&Decrypt Text"), [this] { decryptText(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    text->addSeparator();
    m_actions[toolbar::kSendMail] = add(
        text, QStringLiteral("Send e-&mail…"), [this] { sendMail(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* shown = m_toolbar->toggleViewAction();
    shown->setText(QStringLiteral("Show &Toolbar"));
    view->addAction(shown);
    add(view, QStringLiteral("&Customize Toolbar…"), [this] { customizeToolbar(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(
        help, QStringLiteral("Vornex Text &Help"), [this] { m_host.showHelp(); },
        QKeySequence::HelpContents);
    add(help, QStringLiteral("&About Vornex"), [this] { m_host.showAbout(); });

    // Each identifier listed here must have been given its action above. The loop uses operator[],
    // which would insert a null pointer for a missing one and then call through it.
    const std::pair<QString, QString> icons[] = {
        {toolbar::kEncryptText, "lock"},   {toolbar::kDecryptText, "unlock"},
        {toolbar::kSendMail, "send-mail"}, {toolbar::kPrint, "print"},
        {toolbar::kShowFonts, "fonts"},    {toolbar::kShowColors, "colors"}};
    for (const auto& [id, icon] : icons) {
        m_actions[id]->setIcon(toolbarIcon(icon));
        m_actions[id]->setToolTip(toolbar::item(id).toolTip);
        // The icon text is the button's label in the toolbar; the menu keeps its longer text with
        // the mnemonic.
        m_actions[id]->setIconText(toolbar::item(id).label);
    }
}

// Looks up with find, so an unknown identifier gives null and leaves the map unchanged.
// rebuildToolbar passes over such an entry of the configuration.
QAction* DocumentWindow::action(const QString& identifier) const {
    const auto found = m_actions.find(identifier);
    return found == m_actions.end() ? nullptr : found->second;
}

void DocumentWindow::rebuildToolbar() {
    // The toolbar's own items (separators, spaces, the pop-up) go; the window's actions stay.
    const QList<QAction*> old = m_toolbar->actions();
    // The list was copied first because clear() empties it. Clearing only detaches the actions;
    // deleting the one made for a widget also deletes that gap or pop-up.
    m_toolbar->clear();
    for (QAction* a : old)
        if (a->parent() == m_toolbar) delete a;
    const int space = fontMetrics().averageCharWidth() * 3;
    for (const QString& id : toolbar::configuration()) {
        if (id == toolbar::kSeparator) {
            m_toolbar->addSeparator();
        } else if (id == toolbar::kSpace || id == toolbar::kFlexibleSpace) {
            auto* gap = new QWidget(m_toolbar);
            gap->setFixedWidth(space);
            if (id == toolbar::kFlexibleSpace) {
                gap->setMinimumWidth(space);
                // Lifts the upper limit that setFixedWidth has just set, so this must come after
                // it; otherwise the Expanding policy would have no effect.
                gap->setMaximumWidth(QWIDGETSIZE_MAX);
                gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            }
            m_toolbar->addWidget(gap);
        } else if (id == toolbar::kTextAlignment) {
            auto* popup = new QComboBox(m_toolbar);
            popup->setObjectName(QStringLiteral("textAlignPopupButton"));
            popup->setAccessibleName(QStringLiteral("Text alignment"));
            for (const char* name : kAlignmentNames)
                popup->addItem(QString::fromLatin1(name));
            popup->setToolTip(toolbar::item(id).toolTip);
            // Using the pop-up leaves the keyboard focus in the text, so typing can go on at once.
            popup->setFocusPolicy(Qt::NoFocus);
            // activated comes only from the user's choice, not from setCurrentIndex, so showing
            // the caret's alignment never turns into an edit.
            connect(popup, &QComboBox::activated, this, [this](int i) { setAlignment(i); });
            m_alignPopup = popup;
            m_toolbar->addWidget(popup);
        } else if (QAction* a = action(id)) {
            m_toolbar->addAction(a);
        }
    }
    // A new pop-up starts at its first item; running the selection rule lets it follow the caret's
    // paragraph again.
    m_rules.textViewDidChangeSelection();
}

// Cancelling the editor changes nothing. On acceptance the list is stored before the host is told,
// and the window does not rebuild its own toolbar here.
void DocumentWindow::customizeToolbar() {
    ToolbarEditor editor(toolbar::configuration(), this);
    if (editor.exec() != QDialog::Accepted) return;
    toolbar::saveConfiguration(editor.items());
    m_host.toolbarChanged();
}

// ---- the file ----------------------------------------------------------------------------------

void DocumentWindow::setText(const QByteArray& rtf) {
    QTextDocument* doc = m_text->document();
    // Switching undo off also empties the undo stack, so a load cannot be undone. The names must
    // be cleared with it, because their step counts refer to the history that is gone.
    doc->setUndoRedoEnabled(false);
    richtext::replaceAll(*doc, rtf);
    doc->setUndoRedoEnabled(true);
    m_undoNames.clear();
    doc->setModified(false);
    caretToStart();
    updateUndoTexts();
}

void DocumentWindow::caretToStart() {
    m_text->moveCursor(QTextCursor::Start);
    // The tracking rule passes over a caret at the very start, and loading the text has moved the
    // caret through it: the pop-up would keep the alignment of the last paragraph.
    selectAlignmentItem(int(alignmentAt(0)));
}

// If the file cannot be opened, text, path and title stay as they were, and error, which may be
// null, receives the reason.
bool DocumentWindow::readFromFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    setText(MyDocument::rtfOfFileData(data));
    m_path = QFileInfo(path).absoluteFilePath();
    // Judged by the file's bytes, not by its suffix: plain text in a file called notes.rtf still
    // counts as plain text, and save() then asks for a name.
    m_pathIsRtf = rtf::isRtf(data);
    updateTitle();
    return true;
}

bool DocumentWindow::writeToFile(const QString& path, QString* error) {
    // QSaveFile puts the data in a temporary file and replaces the target only on commit, so a
    // failed write leaves the old file whole. Path and modified state change only after that.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(rtfData()) < 0 || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    m_path = QFileInfo(path).absoluteFilePath();
    m_pathIsRtf = true;
    m_text->document()->setModified(false);
    updateTitle();
    return true;
}

// An untitled document whose text was typed and then deleted again is empty but still modified, so
// it does not count.
bool DocumentWindow::isPristine() const {
    return m_path.isEmpty() && !m_text->document()->isModified() && m_text->document()->isEmpty();
}

// Returns true only when the file has been written. askToSave passes this result on, so a failed
// or cancelled save also keeps the window open.
bool DocumentWindow::save() {
    // A plain-text file is not overwritten with RTF: it is saved under a name of its own.
    if (m_path.isEmpty() || !m_pathIsRtf) return saveAs();
    QString error;
    if (writeToFile(m_path, &error)) return true;
    ParentWindowScope scope(this);
    showCriticalAlert(QStringLiteral("The document could not be saved."), error);
    return false;
}

bool DocumentWindow::saveAs() {
    // Turns /docs/notes.txt into /docs/notes.rtf, and the title Untitled 2 into Untitled 2.rtf in
    // the home directory. A proposal that already ends in .rtf, in either case, is left alone.
    QString proposal = m_path.isEmpty()
                           ? QDir::home().filePath(windowTitle().remove(QStringLiteral("[*]")))
                           : m_path;
    if (!proposal.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        proposal =
            QFileInfo(proposal).path() + "/" + QFileInfo(proposal).completeBaseName() + ".rtf";
    QFileDialog panel(this, QStringLiteral("Save As"), proposal, kRtfFilter);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setDefaultSuffix(QStringLiteral("rtf"));
    panel.selectFile(proposal);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return false;
    QString error;
    if (writeToFile(panel.selectedFiles().first(), &error)) return true;
    ParentWindowScope scope(this);
    showCriticalAlert(QStringLiteral("The document could not be saved."), error);
    return false;
}

bool DocumentWindow::exportPdf(const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(windowTitle().remove(QStringLiteral("[*]")));
    m_text->document()->print(&printer);
    // print() returns no result, so success is read from the file: a missing or empty one counts
    // as failure.
    return QFileInfo(path).size() > 0;
}

void DocumentWindow::updateTitle() {
    const QString name =
        m_path.isEmpty()
            ? (m_untitledNumber > 1 ? QStringLiteral("Untitled %1").arg(m_untitledNumber)
                                    : QStringLiteral("Untitled"))
            : QFileInfo(m_path).fileName();
    // Qt replaces [*] with the modified mark or with nothing. It has to be in the title before
    // setWindowModified, and windowTitle() returns it as it stands, so callers that want the bare
    // name remove it.
    setWindowTitle(name + QStringLiteral("[*]"));
    setWindowFilePath(m_path);
    setWindowModified(m_text->document()->isModified());
}

// Returns true when the window may close: nothing to save, saved, or the changes given up.
bool DocumentWindow::askToSave() {
    if (!m_text->document()->isModified()) return true;
    ParentWindowScope scope(this);
    const int answer =
        showAlert(QStringLiteral("Do you want to save the changes you made in the document “%1”?")
                      .arg(windowTitle().remove(QStringLiteral("[*]"))),
                  QStringLiteral("Your changes will be lost if you don't save them."),
                  QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save"));
    // The answer is 1 for Save and -1 for Don't Save; any other value, such as that of Cancel,
    // keeps the document open.
    if (answer == 1) return save();
    return answer == -1;
}

void DocumentWindow::closeEvent(QCloseEvent* event) {
    // Comes before the question about saving, so the user is not asked while a mail is under way.
    // The close() made after the send passes through here again and asks then.
    if (m_sending) {
        // The worker reports to this window: it closes once the mail has gone.
        m_closeWhenSent = true;
        event->ignore();
        return;
    }
    if (!askToSave()) {
        event->ignore();
        return;
    }
    event->accept();
}

void DocumentWindow::changeEvent(QEvent* event) {
    // The event also arrives when the window loses its active state; only gaining it is reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) emit activated(this);
    QMainWindow::changeEvent(event);
}

// ---- the actions -------------------------------------------------------------------------------

void DocumentWindow::encryptText() {
    // The pointer turns null when the window is destroyed, so a job that the host runs after that
    // does nothing.
    QPointer<DocumentWindow> self(this);
    m_host.runExclusive([self] {
        if (!self) return;
        ParentWindowScope scope(self);
        self->m_rules.encryptText();
    });
}

void DocumentWindow::decryptText() {
    QPointer<DocumentWindow> self(this);
    m_host.runExclusive([self] {
        if (!self) return;
        ParentWindowScope scope(self);
        self->m_rules.decryptText();
    });
}

void DocumentWindow::insertText(const QString& text, bool rtf) {
    m_rules.insertText(text, rtf);
}

// Gathers the mail on the window's thread and starts a worker for it. One mail at a time: a second
// request only beeps. A cancelled dialog or a missing transport ends the method without a message.
void DocumentWindow::sendMail() {
    if (m_sending) {
        beep();
        return;
    }
    ParentWindowScope scope(this);
    std::unique_ptr<SendDialog> dialog = SendDialog::sendDialog();
    if (!dialog || dialog->run() != 0) return;
    std::unique_ptr<MailTransport> transport = m_host.makeTransport();
    if (!transport) return;

    // Everything the worker needs, handed over whole; it runs to its end.
    struct Work {
        emailinfo_t gmi;
        SecureBuffer password;
        std::unique_ptr<MailTransport> transport;
        std::unique_ptr<WindowMailProgress> progress;
    };
    // Shared with the thread's closure, so the data outlives this method and stays until the
    // worker is done with it.
    auto work = std::make_shared<Work>();
    work->gmi.strServer = dialog->smtp();
    work->gmi.strFromName = dialog->yourName();
    work->gmi.strFromEMail = dialog->yourEmail();
    work->gmi.strTo = dialog->toEmail();
    work->gmi.strReplyTo = dialog->yourEmail();
    work->gmi.strSubject = dialog->subject();
    // Taken now, because the worker must not touch the editor. Changes typed during the send do
    // not reach the mail.
    work->gmi.strMessage = m_text->toPlainText();
    work->password = dialog->takePassword();
    work->transport = std::move(transport);
    work->progress = std::make_unique<WindowMailProgress>(this);
    dialog.reset();

    // Set before the thread starts, so there is no moment at which the worker runs and the window
    // could still close.
    m_sending = true;
    QThread* worker = QThread::create([work] {
        sendMailThreadFunc(work->gmi, work->password, *work->transport, *work->progress);
        // The password is let go right after the send, without waiting for the whole Work to be
        // destroyed.
        work->password.release();
    });
    // With the window as context this runs on its thread, behind the reports the worker queued
    // earlier. m_sending must be false before close(), or closeEvent would turn the close down
    // again.
    connect(worker, &QThread::finished, this, [this, worker] {
        worker->deleteLater();
        m_sending = false;
        emit mailFinished();
        if (m_closeWhenSent) close();
    });
    worker->start();
}

void DocumentWindow::printDocument() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle().remove(QStringLiteral("[*]")));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Document"));
    if (m_text->textCursor().hasSelection()) dialog.setOption(QAbstractPrintDialog::PrintSelection);
    // Prints through the editor, not through the document as exportPdf does, because the editor
    // honours the choice to print only the selection.
    if (dialog.exec() == QDialog::Accepted) m_text->print(&printer);
}

void DocumentWindow::showFonts() {
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, m_text->currentFont(), this, QStringLiteral("Fonts"));
    if (!ok) return;
    QTextCharFormat f;
    // Takes over only the properties set in the chosen font, so merging it leaves other
    // formatting, such as the text colour, as it is.
    f.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    m_text->mergeCurrentCharFormat(f);
}

void DocumentWindow::showColors() {
    const QColor colour =
        QColorDialog::getColor(m_text->textColor(), this, QStringLiteral("Colors"));
    // Cancelling the dialog returns an invalid colour, and the text then keeps its own.
    if (colour.isValid()) m_text->setTextColor(colour);
}

// Applies one of the four alignments, 0 to 3, to the selected paragraphs. This does not move the
// caret, so no selection signal follows and both menu and pop-up are set here.
void DocumentWindow::setAlignment(int index) {
    if (index < 0 || index > 3) return;
    m_text->setAlignment(richtext::toAlignment(rtf::Alignment(index)));
    selectAlignmentItem(index);
}

// Forgets the names of steps ending beyond position. At position 3 a step from 3 to 4 goes, and
// one from 1 to 2 stays.
void DocumentWindow::dropUndoneNames(int position) {
    m_undoNames.erase(std::remove_if(m_undoNames.begin(), m_undoNames.end(),
                                     [position](const NamedStep& s) { return s.end > position; }),
                      m_undoNames.end());
}

// Finds the names by step count. A replacement recorded from 4 to 5 names the Undo item at 5 steps
// and, once undone, the Redo item at 4; at other counts both items show their plain text. The
// count is also kept in m_position for the next edit.
void DocumentWindow::updateUndoTexts() {
    QTextDocument* doc = m_text->document();
    const int steps = doc->availableUndoSteps();
    m_position = steps;
    QString undoName, redoName;
    for (const NamedStep& step : m_undoNames) {
        if (step.end == steps) undoName = QLatin1Char(' ') + step.name;
        if (step.start == steps) redoName = QLatin1Char(' ') + step.name;
    }
    m_undo->setText(QStringLiteral("&Undo") + undoName);
    m_undo->setEnabled(doc->isUndoAvailable());
    m_redo->setText(QStringLiteral("&Redo") + redoName);
    m_redo->setEnabled(doc->isRedoAvailable());
}

// ---- vxtext::DocumentView ----------------------------------------------------------------------

QByteArray DocumentWindow::rtfData() {
    return richtext::rtfOf(*m_text->document());
}

QString DocumentWindow::plainText() {
    return m_text->toPlainText();
}

// Unlike setText this keeps the undo history, so the user can take the replacement back. The count
// is read before and after, since the replacement may add more than one step; an empty undoName
// records no name.
void DocumentWindow::replaceWholeText(const QByteArray& rtf, const QString& undoName) {
    QTextDocument* doc = m_text->document();
    const int before = doc->availableUndoSteps();
    dropUndoneNames(before);
    richtext::replaceAll(*doc, rtf);
    if (!undoName.isEmpty())
        m_undoNames.push_back(NamedStep{before, doc->availableUndoSteps(), undoName});
    updateUndoTexts();
    caretToStart();
}

Range DocumentWindow::selectedRange() {
    const QTextCursor c = m_text->textCursor();
    // selectionStart is the lower end even when the user selected backwards, so the length is
    // never negative; without a selection it is 0 at the caret.
    return Range{c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

qsizetype DocumentWindow::textLength() {
    return m_text->document()->characterCount() - 1; // without the final paragraph mark
}

rtf::Alignment DocumentWindow::alignmentAt(qsizetype position) {
    const QTextBlock block = m_text->document()->findBlock(int(position));
    return richtext::fromAlignment(block.blockFormat().alignment());
}

// Only shows the alignment and leaves the text alone. The pop-up's signals are blocked, and
// checking a menu item does not trigger it, so nothing leads back to setAlignment.
void DocumentWindow::selectAlignmentItem(int index) {
    if (m_alignPopup) {
        const QSignalBlocker block(m_alignPopup);
        m_alignPopup->setCurrentIndex(index);
    }
    if (m_alignMenu && index >= 0 && index < m_alignMenu->actions().size())
        m_alignMenu->actions().at(index)->setChecked(true);
}

void DocumentWindow::setStatusText(const QString& text) {
    m_status->setText(text);
}

void DocumentWindow::showProgressBar(bool shown) {
    m_progress->setVisible(shown);
}

// The bar ignores values outside its range of 0 to 100.
void DocumentWindow::setProgress(int percent) {
    m_progress->setValue(percent);
}

// ---- vxtext::FindTarget ------------------------------------------------------------------------

QString DocumentWindow::string() {
    // Paragraph ends come out as one newline each, so an index in this string is also a cursor
    // position in the document, which the range methods below depend on.
    return m_text->toPlainText();
}

void DocumentWindow::selectAndReveal(const Range& range) {
    QTextCursor c(m_text->document());
    c.setPosition(int(range.location));
    c.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    // The cursor built here is a separate one; the visible selection changes only when it is
    // handed to the editor.
    m_text->setTextCursor(c);
    m_text->ensureCursorVisible();
}

// Scrolls without touching the selection. The rectangle is relative to the visible area, so its
// top is added to the scroll value: at 500, with a top of 900 and a height of 600, the new value
// is 1200 and the place appears 200 below the upper edge.
void DocumentWindow::revealRange(const Range& range) {
    QTextCursor c(m_text->document());
    c.setPosition(int(range.location));
    const QRect place = m_text->cursorRect(c);
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->value() + place.top() -
                                          m_text->viewport()->height() / 3);
}

bool DocumentWindow::isEditable() {
    return !m_text->isReadOnly();
}

void DocumentWindow::replaceRange(const Range& range, const QString& text) {
    QTextCursor c(m_text->document());
    c.setPosition(int(range.location));
    c.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    // Inserting over the selection removes the old text and adds the new in one undo step. The new
    // text is then selected; if it is empty, only a caret remains at the location.
    c.insertText(text);
    c.setPosition(int(range.location));
    c.setPosition(int(range.location + text.size()), QTextCursor::KeepAnchor);
    m_text->setTextCursor(c);
}

// The ranges must be in ascending order and must not overlap. With 3 characters replaced by 5 at
// positions 2 and 10, starting at 2 would push the second range to 12.
void DocumentWindow::replaceRanges(const std::vector<Range>& ranges, const QString& text) {
    QTextCursor c(m_text->document());
    // One edit block makes all the replacements a single undo step.
    c.beginEditBlock();
    // From the last to the first, so the earlier ranges stay where they are.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        c.setPosition(int(it->location));
        c.setPosition(int(it->end()), QTextCursor::KeepAnchor);
        c.insertText(text);
    }
    c.endEditBlock();
}
