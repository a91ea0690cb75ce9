#include "dialogs/auto_dialogs.h"
#include "support/dialog_fixture.h"

namespace {

using AutoDialogTest = DialogTest;

QStringList titles(const QStringList& events) {
    QStringList found;
    for (const QString& e : events)
        if (e.startsWith("cancelTitle ")) found << e.mid(12);
    return found;
}

TEST_F(AutoDialogTest, CountdownRunsFromCreationAndGivesUpAfter180Seconds) {
    auto dialog = AutoEncryptDialog::autoEncryptDialog();
    EXPECT_EQ(dialog->cancelAt(), ScriptedViewFactory::kEpoch + 1000 + 180);
    views.advance(30 * 1000000ull); // the deadline counts from creation, not from run
    dialog->setPswdPtr(buffer);
    views.idle(150000);
    EXPECT_EQ(dialog->run(), -1);
    const QStringList shown = titles(views.events());
    ASSERT_EQ(shown.size(), 150);
    EXPECT_EQ(shown.first(), "Cancel (2:30)");
    EXPECT_EQ(shown[90], "Cancel (1:00)");
    EXPECT_EQ(shown[91], "Cancel (0:59)");
    EXPECT_EQ(shown.last(), "Cancel (0:01)");
    EXPECT_TRUE(bufferUntouched());
    EXPECT_EQ(views.events().last(), "close AutoEncryptDialog");
    EXPECT_TRUE(views.events().contains("hide"));
    EXPECT_TRUE(dialog->isRunning()); // a time-out leaves it set

    // After a time-out a later run ends at once.
    EXPECT_EQ(dialog->run(), -1);
}

TEST_F(AutoDialogTest, TypingStopsTheCountdownAndTheDialogThenWaitsWithoutLimit) {
    auto dialog = AutoEncryptDialog::autoEncryptDialog();
    dialog->setPswdPtr(buffer);
    views.idle(170000).type("s").idle(3600 * 1000).type("secret", "secret").press(DialogAction::Ok);
    EXPECT_EQ(dialog->run(), 0);
    EXPECT_EQ(titles(views.events()).mid(170), QStringList({"Cancel (0:10)", "Cancel"}));
    EXPECT_EQ(dialog->cancelAt(), 0);
    EXPECT_STREQ(buffer, "secret");
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_EQ(views.events().first(), "activate");
    EXPECT_TRUE(eventsStartingWith("open ").first().endsWith("floating=1"));
    EXPECT_EQ(views.events().last(), "hide");
}

TEST_F(AutoDialogTest, EveryButtonStopsTheCountdown) {
    for (DialogAction action : {DialogAction::Help, DialogAction::Options}) {
        auto dialog = AutoEncryptDialog::autoEncryptDialog();
        views.press(action).idle(200000).press(DialogAction::Cancel);
        EXPECT_EQ(dialog->run(), 1);
        EXPECT_EQ(dialog->result(), 1);
        EXPECT_FALSE(dialog->isRunning());
    }
    EXPECT_EQ(eventsStartingWith("help "), QStringList{"help html/auto_encrypt.html"});
    EXPECT_EQ(pane.tabs, QStringList{"AutoCrypt"});
}

TEST_F(AutoDialogTest, BadPassphrasesEmptyTheFieldsAndExplainInASheet) {
    auto dialog = AutoEncryptDialog::autoEncryptDialog();
    dialog->setPswdPtr(buffer);
    views.passphrase("", QByteArray("x")).passphrase("vornex", QByteArray("VORNEX"));
    views.press(DialogAction::Cancel);
    EXPECT_EQ(dialog->run(), 1);
    const auto& alerts = views.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Please enter an encryption passphrase.");
    EXPECT_EQ(alerts[0].buttons, QStringList{"OK"});
    EXPECT_EQ(alerts[1].title, "Passphrases do not match\n\nPassphrases are case sensitive, i.e. "
                               "'vornex' is not the same as 'VORNEX'");
    EXPECT_EQ(alerts[1].buttons, QStringList{"OK"});
    for (const auto& a : alerts)
        EXPECT_EQ(a.style, AlertStyle::Sheet);
    QStringList edits;
    for (const QString& e : views.events())
        if (e.startsWith("clear ") || e.startsWith("focus ") || e == "beep") edits << e;
    EXPECT_EQ(edits,
              QStringList({"beep", "clear 1", "focus 0", "beep", "clear 0", "clear 1", "focus 0"}));
    EXPECT_TRUE(bufferUntouched());
}

TEST_F(AutoDialogTest, DecryptDialogOnlyBeepsAtAnEmptyField) {
    prefs().setBool(false, "dObscure");
    auto dialog = AutoDecryptDialog::autoDecryptDialog();
    dialog->setPswdPtr(buffer);
    views.passphrase("").idle(500000).passphrase("at login");
    EXPECT_EQ(dialog->run(), 0);
    EXPECT_TRUE(views.alerts().empty());
    EXPECT_EQ(views.beeps(), 1);
    EXPECT_STREQ(buffer, "at login");
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_EQ(eventsStartingWith("open "),
              QStringList{"open AutoDecryptDialog fields=1 obscure=0 delete=0 all=0 options=1 "
                          "floating=1"});

    views.press(DialogAction::Help).press(DialogAction::Cancel);
    EXPECT_EQ(dialog->run(), 1);
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(eventsStartingWith("help "), QStringList{"help html/auto_decrypt.html"});
}

TEST_F(AutoDialogTest, OverwriteQuestionKeepsItsAnswerForOtherThreads) {
    const std::vector<std::pair<OverwriteAction, int>> cases = {
        {OverwriteAction::YesToAll, 2}, {OverwriteAction::Yes, 1}, {OverwriteAction::Cancel, 0}};
    auto dialog = AutoOverwriteDialog::autoOverwriteDecryptDialog();
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_TRUE(dialog->isDecryptDialog());
    for (const auto& [action, expected] : cases) {
        views.answerOverwrite(action);
        EXPECT_EQ(dialog->run(), expected);
        EXPECT_EQ(dialog->result(), expected);
        EXPECT_FALSE(dialog->isRunning());
    }
    EXPECT_FALSE(AutoOverwriteDialog::autoOverwriteEncryptDialog()->isDecryptDialog());
}

} // namespace
