#include "dialogs/about_dialog.h"
#include "dialogs/alert.h"
#include "dialogs/decrypt_file_list_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/secure_delete_dialog.h"
#include "support/dialog_fixture.h"

#include "operations/decrypt.h"

#include <climits>
#include <functional>

namespace {

using Alerts = std::vector<ScriptedViewFactory::AlertRecord>;

const QString kMismatchText =
    "Passphrases are case sensitive, i.e. 'vornex' is not the same as 'VORNEX'";

// ---- passphrase dialogs ---------------------------------------------------------------------

TEST_F(DialogTest, EncryptDialogRejectsEmptyAndMismatchedPassphrasesThenStoresTheGoodOne) {
    views.passphrase("", QByteArray())
        .passphrase("vornex", QByteArray("VORNEX"))
        .passphrase("correct horse");
    auto dialog = EncryptFileDialog::encryptFileDialogWithPswd(buffer);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->run(), 0);

    const Alerts& alerts = views.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Please enter an encryption passphrase.");
    EXPECT_EQ(alerts[0].text, "");
    EXPECT_EQ(alerts[0].buttons, QStringList{"OK"});
    EXPECT_EQ(alerts[1].title, "Passphrases do not match");
    EXPECT_EQ(alerts[1].text, kMismatchText);
    EXPECT_EQ(alerts[1].buttons, QStringList{"OK"});
    EXPECT_EQ(views.beeps(), 2);
    EXPECT_STREQ(buffer, "correct horse");
    for (int i = int(std::strlen("correct horse")); i < 256; ++i)
        ASSERT_EQ(buffer[i], 0);
    EXPECT_EQ(eventsStartingWith("close ").size(), 1);
}

TEST_F(DialogTest, CancelAndClosingAnswerOneAndLeaveTheBufferAlone) {
    for (DialogAction how : {DialogAction::Cancel, DialogAction::Closed}) {
        views.type("typed but not confirmed", "typed but not confirmed").press(how);
        auto dialog = EncryptTextDialog::encryptTextDialogWithPswd(buffer);
        EXPECT_EQ(dialog->run(), 1);
        views.type("abc").press(how);
        auto decrypt = DecryptFileDialog::decryptFileDialogWithPswd(buffer);
        EXPECT_EQ(decrypt->run(), 1);
    }
    EXPECT_TRUE(bufferUntouched());
    EXPECT_TRUE(views.alerts().empty());
}

TEST_F(DialogTest, PassphrasesLongerThan255BytesOrWithAZeroByteAreRefusedNeverCut) {
    for (int length : {1, 254, 255}) {
        QByteArray secret(length, '\0');
        for (int i = 0; i < length; ++i)
            secret[i] = char('a' + i % 26);
        views.passphrase(secret);
        auto dialog = DecryptTextDialog::decryptTextDialogWithPswd(buffer);
        ASSERT_EQ(dialog->run(), 0);
        EXPECT_EQ(QByteArray(buffer), secret) << length;
    }
    EXPECT_TRUE(views.alerts().empty());
    // A passphrase sharing the first 255 bytes must not open what the longer one locked.
    const QByteArray tooLong(256, 'p');
    const QByteArray zero("pass\0word", 9);
    for (const QByteArray& bad : {tooLong, zero}) {
        views.passphrase(bad, bad).passphrase("fine");
        auto encrypt = EncryptTextDialog::encryptTextDialogWithPswd(buffer);
        ASSERT_EQ(encrypt->run(), 0);
        EXPECT_STREQ(buffer, "fine");
        views.passphrase(bad).passphrase("fine too");
        auto decrypt = DecryptFileDialog::decryptFileDialogWithPswd(buffer);
        ASSERT_EQ(decrypt->run(), 0);
        EXPECT_STREQ(buffer, "fine too");
    }
    QStringList titles;
    for (const auto& a : views.alerts())
        titles << a.title;
    using namespace passphrasetexts;
    EXPECT_EQ(titles, (QStringList{kTooLongTitle, kTooLongTitle, kZeroByteTitle, kZeroByteTitle}));
}

TEST_F(DialogTest, DecryptDialogRejectsAnEmptyPassphrase) {
    views.passphrase("").passphrase("open sesame");
    auto dialog = DecryptFileDialog::decryptFileDialogWithPswd(buffer);
    EXPECT_EQ(dialog->run(), 0);
    ASSERT_EQ(views.alerts().size(), 1u);
    EXPECT_EQ(views.alerts()[0].title, "Please enter a decryption passphrase.");
    EXPECT_EQ(views.alerts()[0].text, "");
    EXPECT_EQ(views.alerts()[0].buttons, QStringList{"OK"});
    EXPECT_EQ(views.beeps(), 1);
    EXPECT_STREQ(buffer, "open sesame");
}

TEST_F(DialogTest, WindowsFollowTheObscureAndCheckBoxPreferencesReadAtCreation) {
    prefs().setBool(false, "eObscure");
    prefs().setBool(true, "eDelete");
    prefs().setBool(true, "dAllItems");
    auto encrypt = EncryptFileDialog::encryptFileDialogWithPswd(buffer);
    auto decrypt = DecryptFileDialog::decryptFileDialogWithPswd(buffer);
    // Changing the preference while a dialog exists does not change it.
    prefs().setBool(true, "eObscure");
    views.press(DialogAction::Cancel).press(DialogAction::Cancel);
    encrypt->run();
    decrypt->run();
    EXPECT_EQ(eventsStartingWith("open "),
              QStringList({"open EncryptFileDialog fields=2 obscure=0 delete=1 all=0 options=1 "
                           "floating=0",
                           "open DecryptFileDialog fields=1 obscure=1 delete=0 all=1 options=1 "
                           "floating=0"}));
    EXPECT_TRUE(encrypt->isDeleteFiles());
    EXPECT_FALSE(decrypt->isDeleteFiles());
    EXPECT_TRUE(decrypt->isAllFiles());
}

TEST_F(DialogTest, CheckBoxStateIsWhatTheUserLeftTicked) {
    views.check(CheckBox::DeleteFiles, true).check(CheckBox::AllFiles, false).passphrase("pw");
    prefs().setBool(true, "dAllItems");
    auto dialog = DecryptFileDialog::decryptFileDialogWithPswd(buffer);
    ASSERT_EQ(dialog->run(), 0);
    EXPECT_TRUE(dialog->isDeleteFiles());
    EXPECT_FALSE(dialog->isAllFiles());
}

TEST_F(DialogTest, HelpButtonsOpenTheirPagesAndKeepTheDialogUp) {
    struct Case {
        std::function<std::unique_ptr<PassphraseDialog>(char*)> make;
        QString page;
    };
    const std::vector<Case> cases = {
        {[](char* b) { return EncryptTextDialog::encryptTextDialogWithPswd(b); },
         "help html/text_encrypt.html"},
        {[](char* b) { return DecryptTextDialog::decryptTextDialogWithPswd(b); },
         "help html/text_decrypt.html"},
        {[](char* b) { return EncryptFileDialog::encryptFileDialogWithPswd(b); },
         "help html/encrypt.html"},
        {[](char* b) { return DecryptFileDialog::decryptFileDialogWithPswd(b); },
         "help html/decrypt.html"},
    };
    for (const Case& c : cases) {
        views.press(DialogAction::Help).passphrase("pw");
        EXPECT_EQ(c.make(buffer)->run(), 0);
        EXPECT_EQ(eventsStartingWith("help ").last(), c.page);
    }
}

// Options opens the editor on the dialog's tab and keeps the button disabled until the editor
// reports it is up, or 15 one-second turns passed.
void checkOptionsButton(ScriptedViewFactory& views, RecordingPrefPane& pane, bool editorComesUp,
                        int enabledAfterMs) {
    const auto toggles = [&views] {
        QStringList found;
        for (const QString& e : views.events())
            if (e.startsWith("options ")) found << e;
        return found;
    };
    pane.loadsAtOnce = editorComesUp;
    views.press(DialogAction::Options).idle(enabledAfterMs - 1).press(DialogAction::Cancel);
    auto dialog = DecryptFileDialog::decryptFileDialogWithPswd(nullptr);
    dialog->run();
    EXPECT_EQ(pane.tabs, QStringList{"Decrypt"});
    EXPECT_EQ(toggles(), QStringList{"options 0"});

    views.press(DialogAction::Options).idle(enabledAfterMs).press(DialogAction::Cancel);
    dialog->run();
    EXPECT_EQ(toggles(), QStringList({"options 0", "options 0", "options 1"}));
    EXPECT_EQ(dialog->preferencesTimeOut(), editorComesUp ? 14 : 0);
}

TEST_F(DialogTest, OptionsButtonWaitsForTheEditor) {
    checkOptionsButton(views, pane, true, 1000);
}

TEST_F(DialogTest, OptionsButtonGivesUpWaitingAfterFifteenSeconds) {
    checkOptionsButton(views, pane, false, 15000);
}

TEST_F(DialogTest, MissingLayoutIsLoggedAndTheDialogAnswersCancel) {
    views.failLayout("EncryptFileDialog");
    views.failLayout("OverwriteDialog");
    views.failLayout("ProgressDialog");
    auto dialog = EncryptFileDialog::encryptFileDialogWithPswd(buffer);
    EXPECT_EQ(dialog->run(), 1);
    EXPECT_FALSE(OverwriteDialog::overwriteDecryptDialog());
    // The progress window still gives a dialog, which is simply never cancelled.
    auto progress = ProgressDialog::progressDialogWithTitle("t", "p");
    progress->initRun();
    EXPECT_EQ(progress->continueCallback(), 1);
    EXPECT_EQ(views.events(), QStringList({"log Failed to load EncryptFileDialog.nib", "beep",
                                           "log Failed to load OverwriteDialog.nib", "beep",
                                           "log Failed to load ProgressDialog.nib", "beep"}));
    EXPECT_TRUE(bufferUntouched());
}

// ---- progress window ------------------------------------------------------------------------

TEST_F(DialogTest, ProgressRedrawsAtMostEveryHalfSecondExceptAtTheStartOfAnItem) {
    auto progress =
        ProgressDialog::progressDialogWithTitle("Vornex Encrypt Progress", "Encrypting");
    progress->initRun();
    EXPECT_EQ(progress->progressCallback(0, 300, "dir/a.txt"), 1);
    views.advance(499999);
    progress->progressCallback(100, 300, "dir/a.txt"); // too soon: not drawn
    views.advance(1);
    progress->progressCallback(200, 300, "dir/a.txt");
    progress->progressCallback(0, 0, "b"); // a new item is always drawn
    progress->progressCallback(0, 0, nullptr);
    views.advance(500000);
    progress->progressCallback(INT64_MAX / 2, INT64_MAX, nullptr);
    progress->stopRun();
    EXPECT_EQ(views.progressLog(),
              QStringList({"title:Vornex Encrypt Progress", "open", "text:Encrypting:\ndir/a.txt",
                           "progress:0.0%", "text:Encrypting:\ndir/a.txt", "progress:66.0%",
                           "text:Encrypting:\nb", "progress:100.0%", "progress:100.0%",
                           "progress:49.0%", "close"}));
    // Every call turns the session, drawn or not.
    EXPECT_EQ(views.progressPolls(), 7);
}

TEST_F(DialogTest, DecryptionProgressShowsTenthsOfAPercent) {
    auto progress =
        ProgressDialog::progressDialogWithTitle("Vornex Decrypt Progress", "Decrypting");
    progress->initRun();
    EXPECT_EQ(DecryptProgressCallback(0, 3, "f", progress.get()), 1);
    views.advance(500000);
    DecryptProgressCallback(1, 3, nullptr, progress.get());
    views.advance(500000);
    DeleteAfterDecryptProgressCallback(1, 3, nullptr, progress.get()); // whole percents
    progress->stopRun();
    EXPECT_EQ(views.progressLog(),
              QStringList({"title:Vornex Decrypt Progress", "open", "text:Decrypting:\nf",
                           "progress:0.0%", "progress:33.3%", "progress:33.0%", "close"}));
}

TEST_F(DialogTest, CancelClosesTheWindowAndStopsTheOperationAtItsNextContinueCall) {
    views.cancelProgressAtPoll(3);
    auto progress =
        ProgressDialog::progressDialogWithTitle("Vornex Decrypt Progress", "Decrypting");
    progress->initRun();                        // poll 1
    EXPECT_EQ(progress->continueCallback(), 1); // poll 2
    EXPECT_EQ(progress->continueCallback(), 0); // poll 3: Cancel
    EXPECT_TRUE(progress->checkCancelButton());
    EXPECT_EQ(progress->continueCallback(), 0); // no further turns
    progress->progressCallback(0, 10, "late");
    progress->stopRun(); // harmless
    progress->initRun(); // does not reopen
    EXPECT_EQ(views.progressPolls(), 3);
    EXPECT_EQ(views.progressLog().count("close"), 1);
    EXPECT_EQ(views.progressLog().count("open"), 1);
}

TEST_F(DialogTest, ProgressTitleAndPromptChangeForTheDeletionPhase) {
    auto progress =
        ProgressDialog::progressDialogWithTitle("Vornex Encrypt Progress", "Encrypting");
    progress->initRun();
    progress->setTitle("Vornex Secure Delete Progress");
    progress->setPrompt("Secure Deleting");
    EXPECT_EQ(progress->getPrompt(), "Secure Deleting");
    progress->progressCallback(0, 4, "x");
    progress->setProgress(12.34);
    EXPECT_EQ(views.progressLog().mid(2),
              QStringList({"title:Vornex Secure Delete Progress", "text:Secure Deleting:\nx",
                           "progress:0.0%", "progress:12.3%"}));
}

// ---- overwrite question ---------------------------------------------------------------------

TEST_F(DialogTest, OverwriteAnswersCancelYesAndYesToAll) {
    const std::vector<std::pair<OverwriteAction, int>> cases = {{OverwriteAction::Cancel, 0},
                                                                {OverwriteAction::Yes, 1},
                                                                {OverwriteAction::YesToAll, 2},
                                                                {OverwriteAction::Closed, 0}};
    for (const auto& [action, expected] : cases) {
        views.answerOverwrite(action);
        auto dialog = OverwriteDialog::overwriteEncryptDialog();
        dialog->setFilename("/home/ann/Letters.vxa");
        EXPECT_EQ(dialog->run(), expected);
    }
}

TEST_F(DialogTest, DecryptFormSaysDecryptionAndIsTitledVornexDecrypt) {
    views.answerOverwrite(OverwriteAction::Yes).answerOverwrite(OverwriteAction::Yes);
    auto encrypt = OverwriteDialog::overwriteEncryptDialog();
    auto decrypt = OverwriteDialog::overwriteDecryptDialog();
    EXPECT_FALSE(encrypt->isDecryptDialog());
    EXPECT_TRUE(decrypt->isDecryptDialog());
    encrypt->setFilename("/a");
    decrypt->setFilename("/b");
    encrypt->run();
    decrypt->run();
    QString decryptText = OverwriteDialog::kQuestionText;
    decryptText.replace(decryptText.indexOf("encryption"), 10, "decryption");
    EXPECT_NE(decryptText, OverwriteDialog::kQuestionText);
    EXPECT_EQ(eventsStartingWith("overwrite "),
              QStringList({"overwrite Vornex Encrypt|" + OverwriteDialog::kQuestionText + "|/a",
                           "overwrite Vornex Decrypt|" + decryptText + "|/b"}));
}

TEST_F(DialogTest, TheUserMayEditOrBrowseForThePathToWrite) {
    views.browse(std::nullopt)
        .browse(QString("/tmp/other folder/new näme.vxa"))
        .answerOverwrite(OverwriteAction::Yes);
    auto dialog = OverwriteDialog::overwriteEncryptDialog();
    dialog->setFilename("/home/ann/Letters.vxa");
    EXPECT_EQ(dialog->run(), 1);
    EXPECT_EQ(eventsStartingWith("savePanel "),
              QStringList({"savePanel /home/ann Letters.vxa", "savePanel /home/ann Letters.vxa"}));
    char path[OverwriteDialog::kPathBuffer];
    ASSERT_TRUE(dialog->getFilename(path));
    EXPECT_STREQ(path, "/tmp/other folder/new n\xc3\xa4me.vxa");

    views.answerOverwrite(OverwriteAction::YesToAll, QString("/edited/by hand"));
    EXPECT_EQ(dialog->run(), 2);
    ASSERT_TRUE(dialog->getFilename(path));
    EXPECT_STREQ(path, "/edited/by hand");
}

TEST_F(DialogTest, APathTooLongForTheBufferIsRefusedNotShortened) {
    views.answerOverwrite(OverwriteAction::Yes, "/" + QString(4095, 'a'));
    auto dialog = OverwriteDialog::overwriteEncryptDialog();
    dialog->setFilename("/short");
    dialog->run();
    char path[OverwriteDialog::kPathBuffer];
    std::memset(path, 'z', sizeof path);
    EXPECT_FALSE(dialog->getFilename(path));
    EXPECT_EQ(path[0], '\0');
}

// ---- member list ----------------------------------------------------------------------------

TEST_F(DialogTest, MemberListStartsAllSelectedAndKeepsTheChosenNamesInOrder) {
    PathList names{"a.txt", "dir\\b.txt", "dir", "c\xff"};
    views.selectRows({3, 1}).pressList(ListAction::Ok);
    auto dialog = DecryptFileListDialog::decryptFileListDialog(names);
    EXPECT_EQ(dialog->numberOfRowsInTableView(), 4);
    EXPECT_EQ(dialog->objectValueForRow(1), "dir\\b.txt");
    // A name that is not text is shown escaped, and still selected by its bytes.
    EXPECT_EQ(dialog->objectValueForRow(3), "c\\xFF");
    EXPECT_FALSE(dialog->shouldEditTableColumn(0));
    EXPECT_EQ(dialog->run(), 0);
    dialog->removeNonSelectedFiles();
    EXPECT_EQ(names, PathList({"dir\\b.txt", "c\xff"}));
}

TEST_F(DialogTest, MemberListButtons) {
    PathList all{"x", "y"};
    views.pressList(ListAction::Ok);
    auto untouched = DecryptFileListDialog::decryptFileListDialog(all);
    EXPECT_EQ(untouched->run(), 0);
    untouched->removeNonSelectedFiles();
    EXPECT_EQ(all, PathList({"x", "y"}));

    PathList none{"x", "y"};
    views.pressList(ListAction::Deselect).pressList(ListAction::Help).pressList(ListAction::Ok);
    auto deselected = DecryptFileListDialog::decryptFileListDialog(none);
    EXPECT_EQ(deselected->run(), 0);
    deselected->removeNonSelectedFiles();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(eventsStartingWith("help "), QStringList{"help html/file_selection.html"});

    PathList kept{"x"};
    views.pressList(ListAction::Cancel);
    EXPECT_EQ(DecryptFileListDialog::decryptFileListDialog(kept)->run(), 1);
    EXPECT_EQ(kept, PathList{"x"});
}

// ---- reminder and About ---------------------------------------------------------------------

TEST_F(DialogTest, ReminderBoxTickedOnOkTurnsTheReminderOff) {
    views.pressReminder(ReminderAction::Ok);
    EXPECT_EQ(SecureDeleteDialog::secureDeleteDialog()->run(), 0); // the box starts unticked
    views.tickDontRemind(true).pressReminder(ReminderAction::Cancel);
    EXPECT_EQ(SecureDeleteDialog::secureDeleteDialog()->run(), 1);
    views.pressReminder(ReminderAction::Closed);
    EXPECT_EQ(SecureDeleteDialog::secureDeleteDialog()->run(), 1);
    EXPECT_FALSE(prefs().persistentDomain().contains("sdRemindDelete"));

    views.pressReminder(ReminderAction::Help)
        .tickDontRemind(true)
        .pressReminder(ReminderAction::Ok);
    EXPECT_EQ(SecureDeleteDialog::secureDeleteDialog()->run(), 0);
    EXPECT_EQ(prefs().persistentDomain().value("sdRemindDelete"), QVariant(false));
    EXPECT_EQ(eventsStartingWith("help "), QStringList{"help html/secure_del_reminder.html"});
}

// The question names the first few items, then how many more.
TEST_F(DialogTest, DeletionQuestionNamesTheItems) {
    struct Case {
        int items;
        QString last; // the question's last line
        int lines;
    };
    for (const Case& c : {Case{1, "/d/f1", 1}, Case{5, "/d/f5", 5}, Case{6, "/d/f6", 6},
                          Case{7, "and 2 more", 6}, Case{250, "and 245 more", 6}}) {
        PathList items;
        for (int i = 1; i <= c.items; ++i)
            items << "/d/f" + QByteArray::number(i);
        const QStringList lines = SecureDeleteDialog::itemsText(items).split('\n');
        EXPECT_EQ(lines.size(), c.lines) << c.items;
        EXPECT_EQ(lines.first(), QStringLiteral("/d/f1"));
        EXPECT_EQ(lines.last(), c.last) << c.items;
    }
    views.pressReminder(ReminderAction::Cancel);
    EXPECT_EQ(SecureDeleteDialog::secureDeleteDialog({"/d/a b", "/d/c"})->run(), 1);
    EXPECT_EQ(eventsStartingWith("items "), QStringList{"items /d/a b\n/d/c"});
}

TEST_F(DialogTest, AboutPanelShowsTheEngineVersionOnce) {
    auto about = AboutDialog::aboutDialog();
    about->run();
    about->run();
    EXPECT_EQ(eventsStartingWith("about "),
              QStringList{"about Based on " + QString::fromUtf8(GetSDKDate())});
    about->pressOK();
    about->run();
    EXPECT_EQ(eventsStartingWith("about ").size(), 2);
}

// ---- alert facility -------------------------------------------------------------------------

TEST_F(DialogTest, AlertsAnswerTheButtonChosenAndAreRecordedWhole) {
    views.answerAlert(-1).answerAlert(0);
    EXPECT_EQ(showAlert("You do not have sufficient privileges", "File \"/x\" cannot be read.",
                        "Skip", "Abort", "Skip All"),
              -1);
    EXPECT_EQ(showCriticalAlert("Encryption has been aborted", "m", "Yes", "No"), 0);
    EXPECT_EQ(showAlert("Error deleting folder: ", "/a/%s%n"), 1); // one button: no step taken
    const Alerts& a = views.alerts();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].buttons, QStringList({"Skip", "Abort", "Skip All"}));
    EXPECT_EQ(a[1].style, AlertStyle::Critical);
    EXPECT_EQ(a[2].text, "/a/%s%n");
}

TEST(AlertWithoutViews, AQuestionGetsItsAlternateAnswerAndNoDialogOpens) {
    ViewFactory::install(nullptr);
    EXPECT_EQ(showAlert("Encryption has been aborted", "delete it?", "Yes", "No"), 0);
    EXPECT_EQ(showAlert("Done", ""), 1);
    char block[256] = {};
    EXPECT_EQ(EncryptTextDialog::encryptTextDialogWithPswd(block)->run(), 1);
    EXPECT_EQ(block[0], '\0');
}

} // namespace
