// The Qt views of the framework's dialogs, on the offscreen platform: each view shows what the
// dialog logic sets, and reports what the user does (typing, buttons, Enter and Escape, the
// countdown running out) back to it. The rules themselves are the dialogs' and are tested with
// the framework.
#include "action_dialog.h"
#include "eliding_label.h"
#include "open_panel.h"
#include "password_field.h"
#include "qt_view_factory.h"

#include "dialogs/about_dialog.h"
#include "dialogs/alert.h"
#include "dialogs/auto_dialogs.h"
#include "dialogs/clock.h"
#include "dialogs/decrypt_file_list_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/secure_delete_dialog.h"
#include "preferences/preferences.h"
#include "prefpane/pref_pane.h"
#include "testing/window_script.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using vxtest::Script;
using vxtest::shownWindow;

class RecordingPrefPane : public PrefPane {
  public:
    void openPreferencesWithTab(const QString& tab) override {
        tabs << tab;
        callbackForPreferences(kPreferencesLoaded);
    }
    bool findProcess(const QString&) const override { return false; }
    QStringList tabs;
};

// The dialogs' clock, set by the test: wall-clock seconds move only when told.
class TestClock : public DialogClock {
  public:
    uint64_t microseconds() override { return uint64_t(m_elapsed.nsecsElapsed() / 1000); }
    int64_t seconds() override { return m_seconds; }
    void setSeconds(int64_t s) { m_seconds = s; }

  private:
    QElapsedTimer m_elapsed = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    int64_t m_seconds = 1700000000;
};

template <class W> W* find(QWidget* window, const char* name) {
    W* w = window->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Key presses that carry the text, one per character, as a keyboard layout would send them
// (QTest's own typing knows only ASCII).
void typeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const int key = c.unicode() < 0x80 ? c.toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

void type(QWidget* window, const char* field, const QString& text) {
    typeInto(find<PasswordField>(window, field), text);
}

QString bufferText(const SecureBuffer& b) {
    return QString::fromUtf8(b.data(), qsizetype(b.size()));
}

class QtViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        Preferences::initWithDomain(kVornexDomain);
        views.setHelpFolder(QStringLiteral(VX_HELP_DIR));
        views.setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        ViewFactory::install(&views);
        ApplicationServices::install(&views);
        PrefPane::install(&pane);
        DialogClock::install(&clock);
        buffer = SecureBuffer::passphraseBlock();
        // A test that waits for a window that never comes ends here rather than hanging.
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a dialog still waits after 30 seconds";
            std::_Exit(1);
        });
        m_watchdog.start(30000);
    }
    void TearDown() override {
        DialogClock::install(nullptr);
        PrefPane::install(nullptr);
        ApplicationServices::install(nullptr);
        ViewFactory::install(nullptr);
    }
    Preferences& prefs() { return *Preferences::preferencesWithDomainName(kVornexDomain); }

    QtViewFactory views;
    RecordingPrefPane pane;
    TestClock clock;
    SecureBuffer buffer;
    QList<QUrl> opened;

  private:
    QTemporaryDir m_home;
    QTimer m_watchdog;
};

TEST_F(QtViewsTest, EveryLayoutLoadsAndAMissingOneGivesNoWindow) {
    EXPECT_EQ(QtViewFactory::layouts(),
              (QStringList{"AboutDialog", "AutoDecryptDialog", "AutoEncryptDialog",
                           "DecryptFileDialog", "DecryptFileListDialog", "DecryptTextDialog",
                           "EncryptFileDialog", "EncryptTextDialog", "OverwriteDialog",
                           "ProgressDialog", "SecureDeleteDialog"}));
    EXPECT_NE(views.makeProgressView(QStringLiteral("ProgressDialog")), nullptr);
    EXPECT_EQ(views.makeProgressView(QStringLiteral("NoSuchDialog")), nullptr);
    // A layout without a control the dialog needs cannot serve it either.
    PassphraseViewSetup setup;
    setup.layout = QStringLiteral("DecryptTextDialog");
    setup.fields = 2;
    EXPECT_EQ(views.makePassphraseView(setup), nullptr);
    setup.fields = 1;
    EXPECT_NE(views.makePassphraseView(setup), nullptr);
}

TEST_F(QtViewsTest, EncryptPassphraseTypedTwiceTabAndEnter) {
    prefs().setBool(true, QStringLiteral("eDelete"));
    auto dialog = EncryptFileDialog::encryptFileDialogWithPswd(buffer.data());
    Script script;
    script
        .on("EncryptFileDialog",
            [](QWidget* w) {
                EXPECT_TRUE(find<PasswordField>(w, "passphrase1")->obscure());
                EXPECT_TRUE(find<QCheckBox>(w, "deleteFiles")->isChecked());
                EXPECT_TRUE(w->isModal());
                type(w, "passphrase1", QStringLiteral("Sésame"));
                QTest::keyClick(find<PasswordField>(w, "passphrase1"), Qt::Key_Tab);
                EXPECT_EQ(w->focusWidget(), find<PasswordField>(w, "passphrase2"));
                type(w, "passphrase2", QStringLiteral("sésame"));
                QTest::keyClick(find<PasswordField>(w, "passphrase2"), Qt::Key_Return);
            })
        .onAlert([](QMessageBox* box) {
            EXPECT_EQ(box->text(), passphrasetexts::kMismatchTitle);
            QTest::keyClick(box, Qt::Key_Return);
        })
        .on("EncryptFileDialog", [](QWidget* w) {
            auto* second = find<PasswordField>(w, "passphrase2");
            for (int i = 0; i < 6; ++i)
                QTest::keyClick(second, Qt::Key_Backspace);
            type(w, "passphrase2", QStringLiteral("Sésame"));
            QTest::keyClick(find<QCheckBox>(w, "deleteFiles"), Qt::Key_Space);
            QTest::keyClick(second, Qt::Key_Enter);
        });
    EXPECT_EQ(dialog->run(), 0);
    EXPECT_TRUE(script.done());
    EXPECT_STREQ(buffer.data(), "S\xc3\xa9same");
    EXPECT_FALSE(dialog->isDeleteFiles());
    EXPECT_EQ(shownWindow("EncryptFileDialog"), nullptr);
    // What was typed went with the window.
    EXPECT_EQ(dialog->dialogPanel()->fieldText(0).size(), 0u);
}

// The dialog names the request it asks for; without one the line is not shown.
TEST_F(QtViewsTest, PassphraseDialogShowsWhatItIsFor) {
    for (const QString& subject : {QStringLiteral("Archive: Reports.vxa in /home/u"), QString()}) {
        RequestSubjectScope scope(subject);
        auto dialog = DecryptFileDialog::decryptFileDialogWithPswd(buffer.data());
        Script script;
        script.on("DecryptFileDialog", [&](QWidget* w) {
            auto* line = find<QLabel>(w, "subject");
            EXPECT_EQ(line->text(), subject);
            EXPECT_EQ(line->isVisible(), !subject.isEmpty());
            QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog->run(), 1);
        EXPECT_TRUE(script.done());
    }
}

TEST_F(QtViewsTest, DecryptDialogShowsItsBoxesHelpOptionsAndEscapeCancels) {
    prefs().setBool(false, QStringLiteral("dObscure"));
    prefs().setBool(true, QStringLiteral("dAllItems"));
    std::memset(buffer.data(), 'x', 8);
    auto dialog = DecryptFileDialog::decryptFileDialogWithPswd(buffer.data());
    Script script;
    QPushButton* options = nullptr;
    script
        .on("DecryptFileDialog",
            [&](QWidget* w) {
                EXPECT_FALSE(find<PasswordField>(w, "passphrase1")->obscure());
                EXPECT_EQ(w->findChild<PasswordField*>(QStringLiteral("passphrase2")), nullptr);
                EXPECT_FALSE(find<QCheckBox>(w, "deleteFiles")->isChecked());
                EXPECT_TRUE(find<QCheckBox>(w, "allFiles")->isChecked());
                find<QPushButton>(w, "helpButton")->click();
                options = find<QPushButton>(w, "optionsButton");
                options->click();
            })
        // Disabled until the preference editor is up and the timer has looked.
        .when(
            "DecryptFileDialog", [&] { return !options->isEnabled(); }, [](QWidget*) {})
        .when(
            "DecryptFileDialog", [&] { return options->isEnabled(); },
            [](QWidget* w) {
                type(w, "passphrase1", QStringLiteral("typed"));
                QTest::keyClick(w, Qt::Key_Escape);
            });
    EXPECT_EQ(dialog->run(), 1);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(std::string(buffer.data(), 8), "xxxxxxxx");
    EXPECT_EQ(pane.tabs, QStringList{"Decrypt"});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral(VX_HELP_DIR "/html/decrypt.html")));
}

TEST_F(QtViewsTest, PassphraseFieldKeepsItsBytesToItself) {
    PasswordField field;
    field.setMaxBytes(255);
    int limits = 0, edits = 0;
    QObject::connect(&field, &PasswordField::limitReached, [&] { ++limits; });
    QObject::connect(&field, &PasswordField::edited, [&] { ++edits; });
    field.show();

    // 127 two-byte characters fill 254 bytes: one more would not fit whole, a plain one does.
    typeInto(&field, QString(127, QChar(0xE9)));
    EXPECT_EQ(field.text().size(), 254u);
    typeInto(&field, QStringLiteral("\u00E9a"));
    EXPECT_EQ(field.text().size(), 255u);
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(field.characterCount(), 128);
    // Backspace takes a whole character, however many bytes it has.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text().size(), 252u);
    field.clear();

    // Committed text of an input method counts; its composition is never shown or kept.
    QInputMethodEvent composing(QStringLiteral("ko"), {});
    QApplication::sendEvent(&field, &composing);
    EXPECT_TRUE(field.text().empty());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00FC"));
    QApplication::sendEvent(&field, &commit);
    typeInto(&field, QStringLiteral("ber"));
    EXPECT_EQ(bufferText(field.text()), QStringLiteral("\u00FCber"));
    EXPECT_EQ(field.inputMethodQuery(Qt::ImSurroundingText).toString(), QString());
    EXPECT_TRUE(field.inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhSensitiveData);

    // Nothing reaches the clipboard or the selection; control keys type nothing.
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    for (const QKeySequence& keys :
         {QKeySequence(QKeySequence::SelectAll), QKeySequence(QKeySequence::Copy),
          QKeySequence(QKeySequence::Cut)})
        QTest::keySequence(&field, keys);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_EQ(bufferText(field.text()), QStringLiteral("\u00FCber"));
    QTest::keyClick(&field, Qt::Key_End);
    QTest::keyClick(&field, Qt::Key_Delete);
    EXPECT_EQ(bufferText(field.text()), QStringLiteral("\u00FCber"));
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QString());
    }

    // Accessibility tools learn that it is a protected field, and nothing of its contents.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().passwordEdit);
    EXPECT_EQ(accessible->text(QAccessible::Value), QString());
    EXPECT_EQ(accessible->textInterface(), nullptr);
    EXPECT_GT(edits, 0);
}

// The field edits as a password line edit does: each key of the table, then what the field
// holds, where its cursor is and how much is selected.
TEST_F(QtViewsTest, PassphraseFieldEditsLikeALineEdit) {
    struct Step {
        const char* what;
        std::function<void(PasswordField&)> keys;
        QString text;
        int cursor;
        int selected;
    };
    auto click = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [=](PasswordField& f) { QTest::keyClick(&f, key, mods); };
    };
    auto sequence = [](QKeySequence::StandardKey key) {
        return [=](PasswordField& f) { QTest::keySequence(&f, QKeySequence(key)); };
    };
    auto typed = [](const char* text) {
        return [=](PasswordField& f) { typeInto(&f, QString::fromUtf8(text)); };
    };
    QClipboard* clipboard = QApplication::clipboard();
    const Step steps[] = {
        {"typing",
         typed("ab\xc3\xa9"
               "d"),
         QString::fromUtf8("ab\xc3\xa9"
                           "d"),
         4, 0},
        {"left twice",
         [&](PasswordField& f) {
             click(Qt::Key_Left)(f);
             click(Qt::Key_Left)(f);
         },
         QString::fromUtf8("ab\xc3\xa9"
                           "d"),
         2, 0},
        {"Delete takes the character after", click(Qt::Key_Delete), QStringLiteral("abd"), 2, 0},
        {"typed at the cursor", typed("c"), QStringLiteral("abcd"), 3, 0},
        {"Home", click(Qt::Key_Home), QStringLiteral("abcd"), 0, 0},
        {"typed at the start", typed("X"), QStringLiteral("Xabcd"), 1, 0},
        {"Right", click(Qt::Key_Right), QStringLiteral("Xabcd"), 2, 0},
        {"Backspace takes the one before", click(Qt::Key_Backspace), QStringLiteral("Xbcd"), 1, 0},
        {"End", click(Qt::Key_End), QStringLiteral("Xbcd"), 4, 0},
        {"Shift+Left selects", click(Qt::Key_Left, Qt::ShiftModifier), QStringLiteral("Xbcd"), 3,
         1},
        {"Shift+Home selects to the start", click(Qt::Key_Home, Qt::ShiftModifier),
         QStringLiteral("Xbcd"), 0, 4},
        {"Delete takes the selection", click(Qt::Key_Delete), QString(), 0, 0},
        {"retyped", typed("old"), QStringLiteral("old"), 3, 0},
        {"select all", sequence(QKeySequence::SelectAll), QStringLiteral("old"), 3, 3},
        {"typing replaces the selection", typed("new"), QStringLiteral("new"), 3, 0},
        {"paste takes the first line",
         [&](PasswordField& f) {
             clipboard->setText(QStringLiteral("pasted\nsecond line"));
             QTest::keySequence(&f, QKeySequence(QKeySequence::Paste));
         },
         QStringLiteral("newpasted"), 9, 0},
        {"select all and copy: the clipboard keeps its text",
         [&](PasswordField& f) {
             clipboard->setText(QStringLiteral("before"));
             sequence(QKeySequence::SelectAll)(f);
             sequence(QKeySequence::Copy)(f);
         },
         QStringLiteral("newpasted"), 9, 9},
        {"cut does nothing", sequence(QKeySequence::Cut), QStringLiteral("newpasted"), 9, 9},
    };
    PasswordField field;
    field.show();
    for (const Step& step : steps) {
        step.keys(field);
        EXPECT_EQ(bufferText(field.text()), step.text) << step.what;
        EXPECT_EQ(field.cursorPosition(), step.cursor) << step.what;
        EXPECT_EQ(field.selectedCount(), step.selected) << step.what;
    }
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
}

// Alt+letter is the dialog's: it moves between the labelled fields and ticks boxes, and types
// nothing into the passphrase.
TEST_F(QtViewsTest, MnemonicsGoToTheDialogNotIntoThePassphrase) {
    auto dialog = EncryptFileDialog::encryptFileDialogWithPswd(buffer.data());
    Script script;
    bool deleteBefore = false;
    script.on("EncryptFileDialog", [&](QWidget* w) {
        auto* first = find<PasswordField>(w, "passphrase1");
        auto* second = find<PasswordField>(w, "passphrase2");
        auto* remove = find<QCheckBox>(w, "deleteFiles");
        deleteBefore = remove->isChecked();
        // Shortcuts work in the active window only.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        first->setFocus();
        type(w, "passphrase1", QStringLiteral("abc"));
        QTest::keyClick(first, Qt::Key_R, Qt::AltModifier);
        EXPECT_EQ(w->focusWidget(), second);
        typeInto(second, QStringLiteral("abc"));
        QTest::keyClick(second, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(w->focusWidget(), first);
        QTest::keyClick(first, Qt::Key_D, Qt::AltModifier);
        // A mnemonic clicks the box as a short animation does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return remove->isChecked() != deleteBefore; }));
        EXPECT_EQ(bufferText(first->text()), QStringLiteral("abc"));
        EXPECT_EQ(bufferText(second->text()), QStringLiteral("abc"));
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog->run(), 0);
    EXPECT_TRUE(script.done());
    EXPECT_STREQ(buffer.data(), "abc");
}

TEST_F(QtViewsTest, AutomaticDialogCountsDownAndGivesUp) {
    auto dialog = AutoEncryptDialog::autoEncryptDialog();
    dialog->setPswdPtr(buffer.data());
    QPushButton* cancel = nullptr;
    auto cancelShows = [&](const char* title) {
        return [&cancel, title] { return cancel && cancel->text() == QLatin1String(title); };
    };
    Script script;
    script
        .on("AutoEncryptDialog",
            [&](QWidget* w) {
                EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
                cancel = find<QPushButton>(w, "cancelButton");
            })
        .when("AutoEncryptDialog", cancelShows("Cancel (3:00)"),
              [&](QWidget*) { clock.setSeconds(clock.seconds() + 170); })
        .when("AutoEncryptDialog", cancelShows("Cancel (0:10)"),
              [&](QWidget*) { clock.setSeconds(clock.seconds() + 11); });
    EXPECT_EQ(dialog->run(), -1);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(shownWindow("AutoEncryptDialog"), nullptr);
    EXPECT_EQ(buffer.data()[0], '\0');

    // A key typed stops the countdown for good: Cancel later is Cancel, not a time-out. The
    // program comes to the front again, without the window that timed out.
    QWidget* timedOut = cancel->window();
    auto second = AutoEncryptDialog::autoEncryptDialog();
    second->setPswdPtr(buffer.data());
    cancel = nullptr;
    script
        .on("AutoEncryptDialog",
            [&](QWidget* w) {
                EXPECT_FALSE(timedOut->isVisible());
                cancel = find<QPushButton>(w, "cancelButton");
                type(w, "passphrase1", QStringLiteral("k"));
            })
        .when("AutoEncryptDialog", cancelShows("Cancel"), [&](QWidget*) {
            clock.setSeconds(clock.seconds() + 600);
            cancel->click();
        });
    EXPECT_EQ(second->run(), 1);
    EXPECT_TRUE(script.done());
}

// The window manager adds the program's name to every title: a title never names it twice,
// a window is never narrower than its title, and the overwrite question's path shows whole.
TEST_F(QtViewsTest, TitlesNameTheProgramOnceAndFitTheirWindows) {
    const QString before = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vornex Encrypt"));
    auto progress = ProgressDialog::progressDialogWithTitle(
        QStringLiteral("Vornex Encrypt Progress"), QStringLiteral("Encrypting"));
    progress->initRun();
    QWidget* w = shownWindow("ProgressDialog");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Progress"));
    EXPECT_GE(w->width(), widthForTitle(w));
    progress->stopRun();

    const QByteArray path = "/home/alex/Documents/Reports/2024/Quarterly figures for the board "
                            "of directors/summary.vxa";
    auto dialog = OverwriteDialog::overwriteEncryptDialog();
    dialog->setFilename(path.constData());
    Script script;
    script.on("OverwriteDialog", [&](QWidget* d) {
        EXPECT_GE(d->width(), widthForTitle(d));
        auto* field = find<QLineEdit>(d, "fileName");
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(QString::fromUtf8(path)));
        EXPECT_EQ(field->cursorPosition(), 0);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    dialog->run();
    EXPECT_TRUE(script.done());
    QGuiApplication::setApplicationDisplayName(before);
}

TEST_F(QtViewsTest, ProgressWindowShowsTextBarAndPercentAndCancels) {
    auto progress = ProgressDialog::progressDialogWithTitle(
        QStringLiteral("Vornex Encrypt Progress"), QStringLiteral("Encrypting"));
    progress->initRun();
    QWidget* w = shownWindow("ProgressDialog");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vornex Encrypt Progress"));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    progress->progressCallback(0, 400, "/data/report.txt");
    progress->progressCallback(100, 400, "/data/report.txt");
    EXPECT_EQ(find<ElidingLabel>(w, "text")->fullText(), "Encrypting:\n/data/report.txt");
    EXPECT_EQ(find<QProgressBar>(w, "bar")->value(), 0);
    progress->setProgress(42.24);
    EXPECT_EQ(find<QLabel>(w, "percent")->text(), "42.2%");
    EXPECT_EQ(find<QProgressBar>(w, "bar")->value(), 422);

    EXPECT_EQ(progress->continueCallback(), 1);
    find<QPushButton>(w, "cancelButton")->click();
    EXPECT_EQ(progress->continueCallback(), 0);
    EXPECT_TRUE(progress->checkCancelButton());
    EXPECT_FALSE(w->isVisible());

    // Escape is Cancel as well.
    auto again = ProgressDialog::progressDialogWithTitle(QStringLiteral("t"), QStringLiteral("p"));
    again->initRun();
    QTest::keyClick(shownWindow("ProgressDialog"), Qt::Key_Escape);
    EXPECT_EQ(again->continueCallback(), 0);
}

TEST_F(QtViewsTest, OverwriteQuestionEditBrowseAndYesToAll) {
    QTemporaryDir dir;
    const QByteArray original = QFile::encodeName(dir.filePath(QStringLiteral("a.txt")));
    auto dialog = OverwriteDialog::overwriteDecryptDialog();
    dialog->setFilename(original.constData());
    // The save panel starts in the file's folder, proposes its name, and is cancelled.
    QTimer panelWatch;
    QString panelFolder, panelName;
    QObject::connect(&panelWatch, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (panel == nullptr) return;
        panelFolder = panel->directory().path();
        if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            panelName = name->text();
        panel->reject();
    });
    panelWatch.start(5);
    Script script;
    script
        .on("OverwriteDialog",
            [&](QWidget* w) {
                EXPECT_EQ(w->windowTitle(), OverwriteDialog::kDecryptTitle);
                EXPECT_EQ(find<QLabel>(w, "question")->text(),
                          OverwriteDialog::kDecryptQuestionText);
                EXPECT_EQ(find<QLineEdit>(w, "fileName")->text(), QFile::decodeName(original));
                // Yes replaces a file: Enter must not.
                EXPECT_TRUE(find<QPushButton>(w, "cancelButton")->isDefault());
                EXPECT_FALSE(find<QPushButton>(w, "yesButton")->isDefault());
                find<QPushButton>(w, "browseButton")->click();
            })
        .when(
            "OverwriteDialog",
            [&] {
                return !panelFolder.isEmpty() &&
                       qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) == nullptr;
            },
            [&](QWidget* w) {
                auto* field = find<QLineEdit>(w, "fileName");
                EXPECT_EQ(field->text(), QFile::decodeName(original));
                field->setText(dir.filePath(QStringLiteral("b.txt")));
                find<QPushButton>(w, "yesToAllButton")->click();
            });
    EXPECT_EQ(dialog->run(), 2);
    EXPECT_EQ(panelFolder, dir.path());
    EXPECT_EQ(panelName, QStringLiteral("a.txt"));
    char path[OverwriteDialog::kPathBuffer];
    ASSERT_TRUE(dialog->getFilename(path));
    EXPECT_EQ(QByteArray(path), QFile::encodeName(dir.filePath(QStringLiteral("b.txt"))));
}

TEST_F(QtViewsTest, MemberListOpensAllSelectedAndReportsTheChoice) {
    PathList names{"docs/one", "docs/t\\wo", "docs/three"};
    auto dialog = DecryptFileListDialog::decryptFileListDialog(names);
    Script script;
    QListWidget* table = nullptr;
    script
        .on("DecryptFileListDialog",
            [&](QWidget* w) {
                table = find<QListWidget>(w, "table");
                EXPECT_EQ(table->count(), 3);
                EXPECT_EQ(table->item(1)->text(), QStringLiteral("docs/t\\wo"));
                EXPECT_EQ(table->selectedItems().size(), 3);
                EXPECT_FALSE(table->item(0)->flags() & Qt::ItemIsEditable);
                find<QPushButton>(w, "deselectButton")->click();
            })
        .when(
            "DecryptFileListDialog", [&] { return table->selectedItems().isEmpty(); },
            [&](QWidget* w) {
                table->item(2)->setSelected(true);
                QTest::keyClick(w, Qt::Key_Return);
            });
    EXPECT_EQ(dialog->run(), 0);
    dialog->removeNonSelectedFiles();
    EXPECT_EQ(names, PathList{"docs/three"});
}

// The question names the items; Enter answers Cancel, as the default of a question that
// destroys; the Delete button goes on.
TEST_F(QtViewsTest, ReminderNamesTheItemsAndEnterCancels) {
    auto dialog = SecureDeleteDialog::secureDeleteDialog({"/home/u/report.pdf", "/home/u/Photos"});
    Script script;
    script.on("SecureDeleteDialog", [](QWidget* w) {
        EXPECT_EQ(find<QLabel>(w, "items")->text(),
                  QStringLiteral("/home/u/report.pdf\n/home/u/Photos"));
        auto* box = find<QCheckBox>(w, "dontRemind");
        // Alt+D is the Delete button's; the box has its own letter.
        EXPECT_EQ(box->text(), QStringLiteral("Do not show this &reminder again"));
        EXPECT_EQ(find<QPushButton>(w, "okButton")->text(), QStringLiteral("&Delete"));
        EXPECT_FALSE(box->isChecked());
        QTest::keyClick(box, Qt::Key_Space);
        QTest::keyClick(w, Qt::Key_Return);
    });
    EXPECT_EQ(dialog->run(), 1);
    EXPECT_TRUE(prefs().getBool(QStringLiteral("sdRemindDelete"), true));

    auto confirmed = SecureDeleteDialog::secureDeleteDialog({"/home/u/report.pdf"});
    script.on("SecureDeleteDialog", [](QWidget* w) {
        QTest::keyClick(find<QCheckBox>(w, "dontRemind"), Qt::Key_Space);
        find<QPushButton>(w, "okButton")->click();
    });
    EXPECT_EQ(confirmed->run(), 0);
    EXPECT_FALSE(prefs().getBool(QStringLiteral("sdRemindDelete"), true));

    auto cancelled = SecureDeleteDialog::secureDeleteDialog();
    script.on("SecureDeleteDialog", [](QWidget* w) { w->close(); });
    EXPECT_EQ(cancelled->run(), 1);
}

// A question whose default button destroys gets Cancel for Enter; others keep their default.
TEST_F(QtViewsTest, EnterCancelsAQuestionThatDestroys) {
    struct Case {
        const char* button;
        int enter;
    };
    for (const Case c :
         {Case{"Delete", 0}, Case{"Wipe", 0}, Case{"Replace", 0}, Case{"Encrypt", 1}}) {
        Script script;
        script.onAlert([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        EXPECT_EQ(showAlert(QStringLiteral("Go on?"), QString(), QString::fromLatin1(c.button),
                            QStringLiteral("Cancel")),
                  c.enter)
            << c.button;
        EXPECT_TRUE(script.done());
    }
}

TEST_F(QtViewsTest, AboutPanelShowsTheVersionAndClosesOnEscape) {
    int closed = 0;
    QObject::connect(&views, &QtViewFactory::windowClosed, [&] { ++closed; });
    auto about = AboutDialog::aboutDialog();
    about->run();
    QWidget* w = shownWindow("AboutDialog");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(find<QLabel>(w, "versionText")->text().startsWith("Based on "));
    about->run(); // open already: nothing happens
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(closed, 1);
    about->run();
    EXPECT_TRUE(w->isVisible());
    find<QPushButton>(w, "okButton")->click();
    EXPECT_FALSE(about->window()->isOpen());
}

TEST_F(QtViewsTest, AlertButtonsAnswerAndTextStaysPlain) {
    struct Case {
        const char* press; // "enter", "escape" or a button's text
        int answer;
    };
    for (const Case& c : {Case{"enter", 1}, Case{"escape", 0}, Case{"Other", -1}}) {
        SCOPED_TRACE(c.press);
        Script script;
        script.onAlert([&](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("<b>a.txt</b> is gone"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            if (std::strcmp(c.press, "enter") == 0) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (std::strcmp(c.press, "escape") == 0) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QLatin1String(c.press)) b->click();
            }
        });
        EXPECT_EQ(showAlert(QStringLiteral("<b>a.txt</b> is gone"), QStringLiteral("details"),
                            QStringLiteral("OK"), QStringLiteral("Cancel"),
                            QStringLiteral("Other")),
                  c.answer);
    }
    // A help page that is not there is said so.
    Script script;
    script.onAlert([](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("The help page cannot be found."));
        box->accept();
    });
    views.openHelpPage(QStringLiteral("html/no_such_page.html"));
    EXPECT_TRUE(opened.isEmpty());
}

// A help page that no browser takes (xdg-open fails) is said so in a window with its path.
TEST_F(QtViewsTest, AHelpPageNoBrowserOpensIsSaidSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile page(dir.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    QFile launcher(dir.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    // It notes what it was given and fails as xdg-open does without a browser.
    launcher.write("#!/bin/sh\necho \"$1\" >\"$0.called\"\nexit 3\n");
    launcher.close();
    launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
    QtViewFactory browserViews; // opening with the desktop's browser, as the programs do
    browserViews.setHelpFolder(dir.path());
    bool told = false;
    Script script;
    script.onAlert([&](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("The help page cannot be opened."));
        EXPECT_TRUE(box->informativeText().contains(page.fileName()))
            << box->informativeText().toStdString();
        told = true;
        box->accept();
    });
    browserViews.openHelpPage(QStringLiteral("page.html"));
    qputenv("PATH", path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return told; }, 10000));
    QFile called(launcher.fileName() + QStringLiteral(".called"));
    ASSERT_TRUE(called.open(QIODevice::ReadOnly)) << "xdg-open was not run";
    EXPECT_EQ(called.readAll().trimmed(), QUrl::fromLocalFile(page.fileName()).toEncoded());
}

TEST_F(QtViewsTest, AWindowNeverOpensOffScreen) {
    const QRect room = QApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.resize(room.width() / 2, room.height() / 2);
    owner.move(room.right() - 20, room.bottom() - 20); // mostly past the bottom right corner
    owner.show();
    ActionDialog dialog(&owner, 0);
    dialog.resize(room.width() / 3, room.height() / 3);
    placeOnScreen(&dialog);
    EXPECT_TRUE(room.contains(QRect(dialog.pos(), dialog.size())))
        << dialog.pos().x() << "," << dialog.pos().y();

    // Bigger than the screen: made to fit.
    ActionDialog huge(nullptr, 0);
    huge.setMinimumSize(0, 0);
    huge.resize(room.width() * 2, room.height() * 2);
    placeOnScreen(&huge);
    EXPECT_TRUE(room.contains(QRect(huge.pos(), huge.size())));
}

TEST_F(QtViewsTest, OpenPanelsTakeFoldersForEncryptAndOnlyArchivesForDecrypt) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Reports"));
    OpenPanelSetup encrypt = Controller::openPanelSetup(FrontEndTraits::of(FrontEndKind::Encrypt));
    encrypt.startDir = QFile::encodeName(dir.path());
    std::unique_ptr<QFileDialog> panel = makeOpenPanel(encrypt, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Encrypt"));
    EXPECT_EQ(panel->directory().path(), dir.path());
    // A folder chosen and the button pressed: the folder is taken, not entered.
    panel->show();
    vxtest::chooseInPanel(*panel, QStringLiteral("Reports"));
    auto* buttons = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QAbstractButton* take = nullptr;
    for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) take = b;
    ASSERT_NE(take, nullptr);
    take->grab(); // drawn, as on the screen
    EXPECT_EQ(take->text(), QStringLiteral("Encrypt"));
    take->click();
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_EQ(chosenItems(*panel), PathList{QFile::encodeName(dir.filePath("Reports"))});

    const OpenPanelSetup decrypt =
        Controller::openPanelSetup(FrontEndTraits::of(FrontEndKind::Decrypt));
    panel = makeOpenPanel(decrypt, nullptr);
    EXPECT_EQ(panel->nameFilters(), QStringList{"Vornex archives (*.vxa)"});
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Decrypt"));
    EXPECT_EQ(panel->directory().path(), QDir::homePath());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
