// Vornex Text's windows on the offscreen platform, with the framework's dialogs answered from a
// script: the document's actions and their undo and redo, the alignment pop-up following the
// selection, the find panel's buttons, the toolbar, the send dialog and the status line, the PDF
// export, and the services on a real session bus (a private one the binary starts).
#include "document_window.h"
#include "editor_qt_views.h"
#include "rich_text.h"
#include "testing/private_session_bus.h"
#include "text_app.h"
#include "toolbar_editor.h"

#include "editor/text_finder.h"
#include "preferences/domain_store.h"
#include "prefpane/preferences_bus.h"
#include "qt_view_factory.h"
#include "support/dialog_fixture.h"
#include "text/armour.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWidgetAction>

#include <sys/prctl.h>

#include <condition_variable>
#include <mutex>

using namespace vxtext;

namespace {

bool g_busMissing = true;

const QByteArray kPass = "window pass";

// Runs the event loop until the condition holds (at most 20 s).
template <class F> bool eventually(F condition) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > 20000) return false;
        QTest::qWait(10);
    }
    return true;
}

// A document of three paragraphs: bold red centred, plain right-aligned, italic left.
QByteArray sampleRtf() {
    rtf::CharFormat bold, plain, italic;
    bold.font = plain.font = italic.font = "DejaVu Sans";
    bold.bold = true;
    bold.colour = rtf::Colour{200, 0, 0};
    italic.italic = true;
    rtf::Document d;
    d.paragraphs.resize(3);
    d.paragraphs[0].alignment = rtf::Alignment::Center;
    d.paragraphs[0].runs = {{"Meet at noon", bold}};
    d.paragraphs[1].alignment = rtf::Alignment::Right;
    d.paragraphs[1].runs = {{"by the river", plain}};
    d.paragraphs[2].runs = {{QString::fromUtf8("Grüße 😀"), italic}};
    return rtf::write(d);
}

// The keyboard letter of a text ("Save &As…" → 'a'), or none.
QChar letterOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return text[i + 1].toLower();
        ++i;
    }
    return {};
}

// Texts that must each have a letter of their own among them.
void expectOwnLetters(const QStringList& texts, const QString& where) {
    QString seen;
    for (const QString& t : texts) {
        const QChar c = letterOf(t);
        EXPECT_FALSE(c.isNull()) << where.toStdString() << ": " << t.toStdString();
        EXPECT_FALSE(!c.isNull() && seen.contains(c))
            << where.toStdString() << ": " << t.toStdString();
        seen += c;
    }
}

// A menu's items, and every submenu's, each with a letter of its own.
void expectOwnLetters(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        texts << a->text();
        if (a->menu()) expectOwnLetters(a->menu());
    }
    expectOwnLetters(texts, menu->title());
}

// A window's labels of fields and its buttons: the letters they have are all different.
void expectNoSharedLetters(QWidget* window) {
    QStringList texts;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy()) texts << l->text();
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (!letterOf(b->text()).isNull()) texts << b->text();
    expectOwnLetters(texts, window->objectName());
}

class TextWindowTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        prefs().setInt(1, "sdOverwriteHD");
        prefs().setInt(1, "eAlgorithm");
        EditorViewFactory::install(&m_editorViews);
        TextFinder::resetSharedInstance();
    }
    void TearDown() override {
        QList<QPointer<DocumentWindow>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<DocumentWindow*>(w)) windows << d;
        for (const QPointer<DocumentWindow>& d : windows)
            delete d.data();
        TextFinder::resetSharedInstance();
        EditorViewFactory::install(nullptr);
        qputenv("TMPDIR", m_savedTmp);
        DialogTest::TearDown();
    }
    DocumentWindow* window(const QByteArray& rtf = sampleRtf()) {
        auto* w = new DocumentWindow(m_host);
        w->insertText(QString::fromUtf8(rtf), true);
        w->show();
        return w;
    }
    static QString undoText(DocumentWindow* w) { return w->undoAction()->text(); }

    DocumentHost m_host;
    QtEditorViewFactory m_editorViews;
    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
};

TEST_F(TextWindowTest, EncryptAndDecryptAreSingleNamedStepsOfTheUndoHistory) {
    DocumentWindow* w = window();
    const QByteArray before = w->rtfData();
    ASSERT_TRUE(w->plainText().startsWith("Meet at noon"));

    views.passphrase(kPass);
    w->encryptText();
    const QString encrypted = w->plainText();
    EXPECT_TRUE(encrypted.startsWith(encryptionNotice() + armour::kBeginLine))
        << encrypted.toStdString();
    EXPECT_EQ(undoText(w), "&Undo Encrypting");
    // The block in the monospace font, at the default size and colour, aligned left.
    QTextCursor block(w->textView()->document()->findBlockByNumber(5));
    block.movePosition(QTextCursor::NextCharacter);
    const QTextCharFormat f = block.charFormat();
    EXPECT_EQ(f.fontFamilies().toStringList().value(0), kBlockFont);
    EXPECT_TRUE(f.fontFixedPitch());
    EXPECT_EQ(f.fontPointSize(), 12);
    EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush));

    // Undo brings the former text back with its formatting; redo the block again.
    w->undoAction()->trigger();
    EXPECT_EQ(w->rtfData(), before);
    EXPECT_EQ(w->redoAction()->text(), "&Redo Encrypting");
    w->redoAction()->trigger();
    EXPECT_EQ(w->plainText(), encrypted);

    // Saved and opened again, then decrypted: the same document.
    const QString path = m_tmp.path() + "/secret.rtf";
    ASSERT_TRUE(w->writeToFile(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const rtf::Document onDisk = rtf::read(saved.readAll());
    for (const rtf::Paragraph& p : onDisk.paragraphs)
        for (const rtf::Run& r : p.runs)
            EXPECT_EQ(r.format.font, kBlockFont);
    auto* reopened = new DocumentWindow(m_host);
    ASSERT_TRUE(reopened->readFromFile(path));
    EXPECT_EQ(reopened->plainText(), encrypted);
    EXPECT_FALSE(reopened->undoAction()->isEnabled()) << "opening is not a step to undo";
    views.passphrase(kPass);
    reopened->decryptText();
    EXPECT_EQ(reopened->rtfData(), before);
    EXPECT_EQ(undoText(reopened), "&Undo Decrypting");
    delete reopened;

    // Typing after an undo replaces the named step: its name goes.
    w->undoAction()->trigger();
    QTest::keyClicks(w->textView(), "x");
    EXPECT_EQ(undoText(w), "&Undo");
    EXPECT_EQ(w->redoAction()->text(), "&Redo");
}

TEST_F(TextWindowTest, AnEncryptionThatEndsWithoutABlockChangesNothing) {
    DocumentWindow* w = window();
    const QByteArray before = w->rtfData();
    const int steps = w->textView()->document()->availableUndoSteps();
    views.press(DialogAction::Cancel);
    w->encryptText();
    views.answerAlert(0); // no block: "decrypt anyway?" No
    w->decryptText();
    EXPECT_EQ(w->rtfData(), before);
    EXPECT_EQ(w->textView()->document()->availableUndoSteps(), steps);
}

TEST_F(TextWindowTest, TheAlignmentPopUpFollowsTheSelection) {
    DocumentWindow* w = window();
    QComboBox* popup = w->alignmentPopup();
    ASSERT_TRUE(popup);
    QTextEdit* text = w->textView();
    EXPECT_EQ(popup->currentIndex(), 2) << "a new text: the caret at the start, in a centred line";
    auto caretAt = [&](int position, int length = 0) {
        QTextCursor c(text->document());
        c.setPosition(position);
        c.setPosition(position + length, QTextCursor::KeepAnchor);
        text->setTextCursor(c);
    };
    caretAt(3);
    EXPECT_EQ(popup->currentIndex(), 2) << "centred";
    caretAt(14, 3);
    EXPECT_EQ(popup->currentIndex(), 1) << "right";
    caretAt(int(w->textLength()));
    EXPECT_EQ(popup->currentIndex(), 0) << "the caret at the end: the last character's paragraph";
    // The caret at the end of a right-aligned last paragraph.
    text->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    caretAt(2);
    caretAt(int(w->textLength()));
    EXPECT_EQ(popup->currentIndex(), 1);
    // Choosing an item aligns the paragraphs of the selection.
    caretAt(0, 15);
    popup->setCurrentIndex(3);
    emit popup->activated(3);
    EXPECT_EQ(text->document()->findBlockByNumber(0).blockFormat().alignment(), Qt::AlignJustify);
    EXPECT_EQ(text->document()->findBlockByNumber(1).blockFormat().alignment(), Qt::AlignJustify);
    EXPECT_EQ(rtf::read(w->rtfData()).paragraphs[1].alignment, rtf::Alignment::Justified);
}

TEST_F(TextWindowTest, TheToolbarShowsTheDefaultSetAndTheUsersArrangement) {
    DocumentWindow* w = window();
    QStringList tips;
    for (QAction* a : w->toolbar()->actions()) {
        if (a->isSeparator()) {
            tips << "|";
        } else if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
            tips << wa->defaultWidget()->toolTip();
        } else {
            EXPECT_FALSE(a->icon().isNull()) << a->toolTip().toStdString();
            tips << a->toolTip();
        }
    }
    EXPECT_EQ(tips, (QStringList{"Show the fonts", "Change your text alignment", "Show the colors",
                                 "|", "Encrypt your text", "Decrypt your text", "Send e-mail", "|",
                                 "Print your document"}));
    EXPECT_EQ(w->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);

    ToolbarEditor editor(toolbar::configuration());
    editor.shown()->setCurrentRow(0);
    for (QPushButton* b : editor.findChildren<QPushButton*>())
        if (b->text().contains("Remove")) {
            b->click(); // fonts
            b->click(); // the alignment pop-up
        }
    EXPECT_EQ(editor.items().mid(0, 2), (QStringList{toolbar::kShowColors, toolbar::kSeparator}));
    toolbar::saveConfiguration(editor.items());
    w->rebuildToolbar();
    EXPECT_EQ(w->toolbar()->actions().size(), 7);
    EXPECT_FALSE(w->alignmentPopup()) << "the pop-up went with its item";
}

TEST_F(TextWindowTest, EveryMenuItemHasAKeyboardLetterOfItsOwn) {
    DocumentWindow* w = window();
    QStringList titles;
    for (QAction* a : w->menuBar()->actions()) {
        titles << a->text();
        expectOwnLetters(a->menu());
    }
    expectOwnLetters(titles, "menu bar");
    for (const QString& id : {toolbar::kEncryptText, toolbar::kDecryptText, toolbar::kSendMail})
        EXPECT_FALSE(w->action(id)->shortcut().isEmpty()) << id.toStdString();
}

TEST_F(TextWindowTest, TheFindPanelsButtonsWorkOnTheWindowInFront) {
    DocumentWindow* w = window(rtf::fromPlainText("cat dog cat bird CAT"));
    TextFinder::sharedInstance().setTargetProvider([w] { return w; });
    TextFinder::sharedInstance().orderFrontFindPanel();
    QWidget* panel = findPanelWindow();
    ASSERT_TRUE(panel && panel->isVisible());
    expectNoSharedLetters(panel);
    auto* find = panel->findChild<QLineEdit*>("findTextField");
    auto* replace = panel->findChild<QLineEdit*>("replaceTextField");
    auto* status = panel->findChild<QLabel*>("statusField");
    panel->findChild<QCheckBox*>("ignoreCaseButton")->setChecked(false);
    find->setText("cat");
    QTest::mouseClick(panel->findChild<QPushButton*>("findNextButton"), Qt::LeftButton);
    EXPECT_EQ(w->textView()->textCursor().selectedText(), "cat");
    EXPECT_EQ(w->textView()->textCursor().selectionStart(), 0);
    QTest::mouseClick(panel->findChild<QPushButton*>("findNextButton"), Qt::LeftButton);
    EXPECT_EQ(w->textView()->textCursor().selectionStart(), 8);

    // Replace all in the selection only, in one step of the undo history.
    QTextCursor c(w->textView()->document());
    c.setPosition(2);
    c.setPosition(20, QTextCursor::KeepAnchor);
    w->textView()->setTextCursor(c);
    replace->setText("emu");
    panel->findChild<QRadioButton*>("scopeSelection")->setChecked(true);
    panel->findChild<QCheckBox*>("ignoreCaseButton")->setChecked(true);
    QTest::mouseClick(panel->findChild<QPushButton*>("replaceAllButton"), Qt::LeftButton);
    EXPECT_EQ(w->plainText(), "cat dog emu bird emu");
    EXPECT_EQ(status->text(), "2 replaced");
    w->undoAction()->trigger();
    EXPECT_EQ(w->plainText(), "cat dog cat bird CAT");

    // Enter in the find field finds and puts the panel away.
    find->setText("bird");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(w->textView()->textCursor().selectedText(), "bird");
    EXPECT_FALSE(panel->isVisible());
    TextFinder::sharedInstance().orderFrontFindPanel();
    find->setText("cow");
    QTest::mouseClick(panel->findChild<QPushButton*>("findNextButton"), Qt::LeftButton);
    EXPECT_EQ(status->text(), "Not found");
}

// A transport that holds the worker until the test lets it go.
class GatedTransport : public MailTransport {
  public:
    Outcome send(const emailinfo_t& mail, const QByteArray&, const SecureBuffer& password,
                 const std::function<void()>& greeted) override {
        to = mail.strTo;
        body = mail.strMessage;
        passwordSeen = QByteArray(password.data(), qsizetype(password.size()));
        greeted();
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return released; });
        return Outcome::Sent;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    QString to, body;
    QByteArray passwordSeen;
};

class MailHost : public DocumentHost {
  public:
    std::unique_ptr<MailTransport> makeTransport() override {
        auto t = std::make_unique<GatedTransport>();
        last = t.get();
        return t;
    }
    GatedTransport* last = nullptr;
};

TEST_F(TextWindowTest, TheSendDialogAndTheStatusLine) {
    MailHost host;
    auto* w = new DocumentWindow(host);
    w->insertText("the message", false);
    w->show();
    prefs().setString("Ann", "ktUserName");
    prefs().setString("ann@example.org", "ktEmail");
    prefs().setString("mail.example.org:587", "ktServerName");

    // The dialog: filled from the preferences; an empty recipient keeps it open; then OK.
    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->objectName() == "SendDialog") dialog = top;
        if (!dialog) return;
        auto* to = dialog->findChild<QLineEdit*>("toEmail");
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        if (step == 0) {
            expectNoSharedLetters(dialog);
            EXPECT_EQ(dialog->findChild<QLineEdit*>("yourName")->text(), "Ann");
            EXPECT_EQ(dialog->findChild<QLineEdit*>("smtp")->text(), "mail.example.org:587");
            to->clear();
            ok->click();
            step = 1;
        } else if (step == 1 && !views.alerts().empty()) {
            EXPECT_EQ(dialog->focusWidget(), to);
            to->setText("bob@example.net");
            QWidget* password = dialog->findChild<QWidget*>("password");
            password->setFocus();
            QTest::keyClicks(password, "app pw");
            QTest::keyClick(password, Qt::Key_Return); // Enter is OK
            step = 2;
        }
    });
    driver.start(10);
    w->sendMail();
    driver.stop();
    ASSERT_EQ(step, 2);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title,
              "Please specify the e-mail address to send this message to.");
    EXPECT_EQ(DomainStore(SendDialog::applicationDomain()).read().value("ToEmail"),
              "bob@example.net");

    // The worker runs; the window shows how far it got.
    ASSERT_TRUE(eventually([&] { return w->statusLine()->text() == mailtexts::kSending; }));
    EXPECT_TRUE(w->progressBar()->isVisible());
    EXPECT_EQ(w->progressBar()->value(), 20);
    EXPECT_TRUE(w->sending());
    EXPECT_EQ(host.last->to, "bob@example.net");
    EXPECT_EQ(host.last->body, "the message");
    EXPECT_EQ(host.last->passwordSeen, "app pw");
    host.last->release();
    ASSERT_TRUE(eventually([&] { return !w->sending(); }));
    EXPECT_FALSE(w->progressBar()->isVisible());
    EXPECT_EQ(w->statusLine()->text(), QString());
    ASSERT_EQ(views.alerts().size(), 2u);
    EXPECT_EQ(views.alerts()[1].title, mailtexts::kSent);
    delete w;
}

TEST_F(TextWindowTest, ExportAsPdfHoldsTheText) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    DocumentWindow* w = window();
    const QString pdf = m_tmp.path() + "/out.pdf";
    ASSERT_TRUE(w->exportPdf(pdf));
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("Meet at noon")) << text.toStdString();
    EXPECT_TRUE(text.contains("by the river"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Grüße")));
}

// ---- the services on the bus --------------------------------------------------------------------

class ServicesOnTheBus : public TextWindowTest {
  protected:
    void SetUp() override {
        if (g_busMissing) GTEST_SKIP() << "dbus-daemon (package dbus) is missing: no session bus";
        TextWindowTest::SetUp();
        ASSERT_TRUE(suiteBus().registerService(kTextBusName));
        m_app = std::make_unique<TextApplication>(m_qtViews);
        m_service = std::make_unique<TextBusService>(*m_app);
        ASSERT_TRUE(m_service->registerObject());
        // The caller on a connection of its own, as another program would be.
        m_caller = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller")));
        ASSERT_TRUE(m_caller->isConnected());
    }
    void TearDown() override {
        if (!g_busMissing) {
            suiteBus().unregisterObject(kTextBusPath);
            suiteBus().unregisterService(kTextBusName);
            m_caller.reset();
            m_service.reset();
            m_app.reset();
        }
        TextWindowTest::TearDown();
    }
    // Calls a method without blocking the event loop the dialogs need.
    QDBusMessage call(const QString& method, const QVariantList& args = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(kTextBusName, kTextBusPath, kTextBusInterface, method);
        message.setArguments(args);
        QDBusPendingCall pending = m_caller->asyncCall(message, 60000);
        EXPECT_TRUE(eventually([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QtViewFactory m_qtViews;
    std::unique_ptr<TextApplication> m_app;
    std::unique_ptr<TextBusService> m_service;
    std::unique_ptr<QDBusConnection> m_caller;
};

TEST_F(ServicesOnTheBus, EncryptDecryptAndOpenSelection) {
    const QString rtfText = QString::fromUtf8(sampleRtf());
    views.passphrase(kPass);
    QDBusMessage reply = call("Encrypt", {rtfText});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString block = reply.arguments().value(0).toString();
    EXPECT_TRUE(block.startsWith(armour::kBeginLine));

    views.passphrase(kPass);
    reply = call("Decrypt", {"Some mail\n> " + block + "\n"});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments()[1].toString(), rtfText) << "the RTF source, as it was";
    EXPECT_TRUE(reply.arguments()[0].toString().startsWith("Meet at noon\nby the river\n"));

    // Without a block: asked whether to go on; No answers the error text.
    views.answerAlert(0);
    reply = call("Decrypt", {"no block here"});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), kTextBusError);
    EXPECT_EQ(reply.errorMessage(), "Error: couldn't decrypt text.");

    // Plain text opens unformatted in a new window.
    reply = call("OpenSelection", {"opened from elsewhere"});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(m_app->windows().size(), 1);
    DocumentWindow* opened = m_app->windows().first();
    EXPECT_EQ(opened->plainText(), "opened from elsewhere");
    EXPECT_FALSE(opened->textView()->document()->isModified());
}

TEST_F(ServicesOnTheBus, TheClipboardCommands) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("clipboard secret");
    views.passphrase(kPass);
    QDBusMessage reply = call("EncryptClipboard");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(clipboard->text().startsWith(armour::kBeginLine));

    views.passphrase(kPass);
    reply = call("DecryptClipboard");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(clipboard->text(), "clipboard secret");
    EXPECT_TRUE(rtf::isRtf(clipboard->mimeData()->data("text/rtf")));

    // An empty clipboard: the error text, told in an alert too.
    clipboard->clear();
    reply = call("EncryptClipboard");
    EXPECT_EQ(reply.errorMessage(), "Error: couldn't encrypt text.");
    ASSERT_FALSE(views.alerts().empty());
    EXPECT_EQ(views.alerts().back().title, "Error: couldn't encrypt text.");
}

TEST_F(ServicesOnTheBus, DecryptedTextOnTheClipboardIsSecretAndClearedWhileStillOurs) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString hint = QString::fromLatin1(kPasswordManagerHint);
    clipboard->setText("clipboard secret");
    views.passphrase(kPass);
    ASSERT_EQ(call("EncryptClipboard").type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(clipboard->mimeData()->hasFormat(hint)) << "a block is no secret";
    const QString block = clipboard->text();

    // Off by default: the text stays, marked for clipboard managers.
    views.passphrase(kPass);
    ASSERT_EQ(call("DecryptClipboard").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(clipboard->text(), "clipboard secret");
    EXPECT_EQ(clipboard->mimeData()->data(hint), "secret");

    // Cleared after the set time while it is still ours ...
    prefs().setInt(1, "ktClearClipboard");
    clipboard->setText(block);
    views.passphrase(kPass);
    ASSERT_EQ(call("DecryptClipboard").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(clipboard->mimeData()->data(hint), "secret");
    EXPECT_TRUE(eventually([&] { return clipboard->text().isEmpty(); }));
    EXPECT_TRUE(m_app->idle());

    // ... but a later copy is left alone when the time comes.
    clipboard->setText(block);
    views.passphrase(kPass);
    ASSERT_EQ(call("DecryptClipboard").type(), QDBusMessage::ReplyMessage);
    clipboard->setText("copied later");
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(clipboard->text(), "copied later");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a bus of our own, none at all: never the user's.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    PrivateSessionBus bus;
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) g_busMissing = !bus.start();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
