// The mail rules: wrapping, the message as sent, the server field, the send dialog's checks and
// remembered fields, and what the worker reports on the window.
#include "editor/mail.h"
#include "preferences/domain_store.h"
#include "rules/scripted_editor.h"

#include <QTimeZone>

using namespace vxtext;

namespace {

TEST(WrapString, BreaksLinesAsTheMailerAlwaysDid) {
    // 200 letters without spaces: lines of 77, 76 and 47.
    const QStringList long200 = WrapString(QString(200, 'x')).split('\n');
    ASSERT_EQ(long200.size(), 3);
    EXPECT_EQ(long200[0].size(), 77);
    EXPECT_EQ(long200[1].size(), 76);
    EXPECT_EQ(long200[2].size(), 47);

    // A break at the last space of the line replaces that space.
    const QString words = QString(70, 'a') + " " + QString(10, 'b');
    EXPECT_EQ(WrapString(words), QString(70, 'a') + "\n" + QString(10, 'b'));
    // Existing line breaks restart the column; short text is untouched.
    EXPECT_EQ(WrapString(QStringLiteral("one\ntwo three")), QStringLiteral("one\ntwo three"));
    const QString afterBreak = QStringLiteral("a\n") + QString(80, 'c');
    EXPECT_EQ(WrapString(afterBreak),
              QStringLiteral("a\n") + QString(76, 'c') + "\n" + QString(4, 'c'));
    // After a break at an earlier space the column starts at 1, so the next line may run long.
    const QString runOn = QString(10, 'a') + " " + QString(200, 'b');
    const QStringList lines = WrapString(runOn).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(10, 'a'));
    EXPECT_GT(lines[1].size(), kWrapWidth);
    EXPECT_TRUE(WrapString(QString()).isEmpty());
}

TEST(MailMessage, HeadersBodyAndDotStuffing) {
    emailinfo_t mail;
    mail.strServer = "smtp.example.org";
    mail.strFromName = "Ann Example";
    mail.strFromEMail = "ann@example.org";
    mail.strReplyTo = "ann@example.org";
    mail.strTo = "bob@example.net";
    mail.strSubject = "The block";
    mail.strMessage = ".starts with a dot\r\n.\nlast line";
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone(-(4 * 3600 + 30 * 60)));
    const QByteArray message = composeMessage(mail, when, "1709626089.ab12@example.org");
    const QByteArray expected = "Date: Tue, 05 Mar 2024 07:08:09 -0430\r\n"
                                "From: Ann Example <ann@example.org>\r\n"
                                "Subject: The block\r\n"
                                "Reply-To: ann@example.org\r\n"
                                "To: bob@example.net\r\n"
                                "Message-ID: <1709626089.ab12@example.org>\r\n"
                                "X-Mailer: Vornex Text v3.1 by " +
                                makerDomain().toUtf8() +
                                ". Please report spamming by contacting us through our site at " +
                                makerAddress().toUtf8() +
                                ".\r\n"
                                "\r\n"
                                ".starts with a dot\r\n"
                                ".\r\n"
                                "last line";
    EXPECT_EQ(message, expected);
    EXPECT_EQ(makerDomain(), "vornexsoft.com");
    // On the wire every line that begins with "." has one more, and the end marker follows.
    const QByteArray data = dataSection(message);
    EXPECT_TRUE(data.endsWith("\r\n..starts with a dot\r\n..\r\nlast line\r\n.\r\n"))
        << data.constData();
    EXPECT_EQ(dataSection("a\r\n.b\r\nc.d"), "a\r\n..b\r\nc.d\r\n.\r\n");

    // Text beyond ASCII says its encoding; header lines stay single lines.
    mail.strSubject = QString::fromUtf8("Grüße\r\nBcc: evil@example.com");
    mail.strMessage = QString::fromUtf8("Grüße");
    const QByteArray eight = composeMessage(mail, when);
    EXPECT_TRUE(eight.contains("Content-Type: text/plain; charset=UTF-8\r\n"));
    EXPECT_TRUE(eight.contains("Subject: =?UTF-8?B?"));
    EXPECT_FALSE(eight.contains("\r\nBcc:"));
    EXPECT_TRUE(eight.endsWith(QString::fromUtf8("\r\n\r\nGrüße").toUtf8()));
}

TEST(MailServer, HostAndPort) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"smtp.example.org", true, "smtp.example.org", 25},
        {" mail:587 ", true, "mail", 587},
        {"127.0.0.1:2525", true, "127.0.0.1", 2525},
        {"[::1]:2525", true, "::1", 2525},
        {"[::1]", true, "::1", 25},
        {"", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:port", false, "", 0},
        {"two words", false, "", 0},
        {"user@host", false, "", 0},
        {"smtp://host", false, "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<ServerAddress> a = parseServer(QString::fromUtf8(c.text));
        ASSERT_EQ(a.has_value(), c.valid) << c.text;
        if (!a) continue;
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
}

class SendDialogTest : public DialogTest {
  protected:
    QVariantMap own() const { return DomainStore(SendDialog::applicationDomain()).read(); }
    SendFields filled() const {
        SendFields f;
        f.server = "mail.example.org:587";
        f.subject = "Hello";
        f.to = "bob@example.net";
        f.email = "ann@example.org";
        f.name = "Ann";
        return f;
    }
    ScriptedEditorViews editor;
};

TEST_F(SendDialogTest, EachEmptyFieldKeepsTheDialogOpenInItsOrder) {
    struct Case {
        SendFields (*blank)(SendFields);
        const char* title;
        SendField field;
    };
    const Case cases[] = {
        {[](SendFields f) {
             f.email.clear();
             return f;
         },
         "Please enter your e-mail address.", SendField::Email},
        {[](SendFields f) {
             f.name = "  ";
             return f;
         },
         "Please enter your name.", SendField::Name},
        {[](SendFields f) {
             f.server.clear();
             return f;
         },
         "Please enter the SMTP server that will be used to send your e-mail message.",
         SendField::Server},
        {[](SendFields f) {
             f.server = "host:99999";
             return f;
         },
         "Please enter the SMTP server that will be used to send your e-mail message.",
         SendField::Server},
        {[](SendFields f) {
             f.to.clear();
             return f;
         },
         "Please specify the e-mail address to send this message to.", SendField::To},
        // Everything empty: the e-mail address is asked for first.
        {[](SendFields) { return SendFields(); }, "Please enter your e-mail address.",
         SendField::Email},
    };
    for (const Case& c : cases) {
        editor.send = {};
        editor.send.steps = {{SendAction::Ok, c.blank(filled())}, {SendAction::Cancel, filled()}};
        const std::size_t alertsBefore = views.alerts().size();
        auto dialog = SendDialog::sendDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->run(), 1) << c.title;
        ASSERT_EQ(views.alerts().size(), alertsBefore + 1);
        const auto& alert = views.alerts().back();
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.text, QString());
        EXPECT_EQ(alert.buttons, QStringList{"OK"});
        EXPECT_EQ(editor.send.events, (QStringList{"open", "focus " + QString::number(int(c.field)),
                                                   "clear password", "close"}))
            << c.title;
    }
    EXPECT_TRUE(own().isEmpty()) << "nothing is stored without OK";
}

// The mail fields' hints are never values: a hint stored by
// older settings shows as an empty field, never sent as a name, an address or a server.
TEST_F(SendDialogTest, StoredFieldHintsAreEmptyFields) {
    prefs().setString("Your Name", "ktUserName");
    prefs().setString("Your E-mail", "ktEmail");
    prefs().setString("Your SMTP Server", "ktServerName");
    editor.send.steps = {{SendAction::Cancel, filled()}};
    auto dialog = SendDialog::sendDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(editor.send.shown.name, "");
    EXPECT_EQ(editor.send.shown.email, "");
    EXPECT_EQ(editor.send.shown.server, "");
}

TEST_F(SendDialogTest, RemembersWhatItShould) {
    prefs().setString("Pref Name", "ktUserName");
    prefs().setString("pref@example.org", "ktEmail");
    prefs().setString("pref.example.org", "ktServerName");

    // Remember off: subject and recipient are kept, the identity is not.
    editor.send.password = "app password";
    editor.send.steps = {{SendAction::Ok, filled()}};
    auto first = SendDialog::sendDialog();
    ASSERT_TRUE(first);
    EXPECT_EQ(editor.send.shown.name, "Pref Name");
    EXPECT_EQ(editor.send.shown.server, "pref.example.org");
    EXPECT_EQ(first->run(), 0);
    EXPECT_EQ(first->smtp(), "mail.example.org:587");
    EXPECT_EQ(first->toEmail(), "bob@example.net");
    SecureBuffer password = first->takePassword();
    EXPECT_EQ(QByteArray(password.data(), qsizetype(password.size())), "app password");
    EXPECT_TRUE(first->takePassword().empty()) << "the dialog keeps no copy";
    EXPECT_EQ(prefs().getString("ktUserName", ""), "Pref Name");
    EXPECT_EQ(own().value("Subject"), "Hello");
    EXPECT_EQ(own().value("ToEmail"), "bob@example.net");
    EXPECT_EQ(own().value("Remember"), 0);
    EXPECT_FALSE(own().contains("password"));

    auto second = SendDialog::sendDialog();
    EXPECT_EQ(editor.send.shown.subject, "Hello");
    EXPECT_EQ(editor.send.shown.to, "bob@example.net");
    EXPECT_EQ(editor.send.shown.name, "Pref Name");
    EXPECT_FALSE(editor.send.shown.remember);

    // Remember on: the identity goes into the shared preferences.
    SendFields f = filled();
    f.remember = true;
    editor.send.steps = {{SendAction::Help, f}, {SendAction::Ok, f}};
    EXPECT_EQ(second->run(), 0);
    EXPECT_EQ(eventsStartingWith("help"), QStringList{"help html/text/dlg_email.html"});
    EXPECT_EQ(prefs().getString("ktUserName", ""), "Ann");
    EXPECT_EQ(prefs().getString("ktServerName", ""), "mail.example.org:587");
    EXPECT_EQ(own().value("Remember"), 1);
    EXPECT_TRUE(SendDialog::sendDialog() && editor.send.shown.remember);

    // A window that cannot be made: logged, a beep, no dialog.
    editor.failing = true;
    EXPECT_FALSE(SendDialog::sendDialog());
    EXPECT_EQ(eventsStartingWith("log"), QStringList{"log Failed to load SendDialog.nib"});
    EXPECT_EQ(views.beeps(), 1);
}

// A transport that answers as told, calling greeted when it gets that far.
class FakeTransport : public MailTransport {
  public:
    explicit FakeTransport(Outcome o) : outcome(o) {}
    Outcome send(const emailinfo_t& mail, const QByteArray& message, const SecureBuffer& password,
                 const std::function<void()>& greeted) override {
        sentTo = mail.strTo;
        sentMessage = message;
        passwordSeen = QByteArray(password.data(), qsizetype(password.size()));
        if (outcome != Outcome::ConnectFailed) greeted();
        return outcome;
    }
    QString failureReason() const override { return reason; }
    Outcome outcome;
    QString reason;
    QString sentTo;
    QByteArray sentMessage, passwordSeen;
};

TEST(MailWorker, TheAlertGivesTheTransportsReason) {
    const QString why = "The SMTP server \"mail.example.org\" refused the connection on port 25.";
    for (const auto outcome : {MailTransport::Outcome::ConnectFailed,
                               MailTransport::Outcome::SendFailed}) {
        FakeTransport transport(outcome);
        transport.reason = why;
        RecordingMailProgress progress;
        emailinfo_t mail;
        mail.strTo = "bob@example.net";
        sendMailThreadFunc(mail, SecureBuffer(), transport, progress);
        const QStringList alerts = progress.log().filter("alert ");
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].contains("|" + why + "|")) << alerts[0].toStdString();
    }
}

TEST(MailMessage, NamesThatHoldSeparatorsAreQuoted) {
    const struct {
        const char* name;
        const char* header;
    } cases[] = {
        {"Ann Example", "Ann Example <ann@example.org>"},
        {"Smith, John (QA)", "\"Smith, John (QA)\" <ann@example.org>"},
        {"Say \"hi\" \\ bye", "\"Say \\\"hi\\\" \\\\ bye\" <ann@example.org>"},
        {"Dr. Who", "\"Dr. Who\" <ann@example.org>"},
        {"a@b <c>", "\"a@b <c>\" <ann@example.org>"},
        {"", "<ann@example.org>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mailbox(QString::fromUtf8(c.name), "ann@example.org"), QByteArray(c.header))
            << c.name;
    EXPECT_EQ(mailbox(QString::fromUtf8("Jürgen, QA"), "j@example.org"),
              "=?UTF-8?B?" + QString::fromUtf8("Jürgen, QA").toUtf8().toBase64() +
                  "?= <j@example.org>");
}

TEST(MailMessage, EachAddressOfTheToFieldIsARecipient) {
    const struct {
        const char* to;
        QStringList expected;
    } cases[] = {
        {"bob@example.net", {"bob@example.net"}},
        {"bob@example.net, carol@example.net;dave@example.net",
         {"bob@example.net", "carol@example.net", "dave@example.net"}},
        {"\"Smith, John\" <john@example.net>, Eve <eve@example.net>",
         {"john@example.net", "eve@example.net"}},
        {" , ;", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(recipients(QString::fromUtf8(c.to)), c.expected) << c.to;
}

TEST(MailMessage, EveryMessageHasAnIdOfItsOwn) {
    emailinfo_t mail;
    mail.strFromEMail = "ann@example.org";
    const QDateTime when = QDateTime::currentDateTime();
    const QByteArray a = composeMessage(mail, when), b = composeMessage(mail, when);
    const auto idOf = [](const QByteArray& m) {
        const qsizetype at = m.indexOf("\r\nMessage-ID: <");
        return at < 0 ? QByteArray() : m.mid(at + 15, m.indexOf('>', at) - at - 15);
    };
    EXPECT_TRUE(idOf(a).endsWith("@example.org")) << a.constData();
    EXPECT_NE(idOf(a), idOf(b));
}

TEST(MailWorker, ReportsEachEnding) {
    using namespace mailtexts;
    const QString connect = "alert " + kConnectFailed + "|" + kConnectFailedText + "|OK";
    struct Case {
        MailTransport::Outcome outcome;
        QStringList log;
    };
    const Case cases[] = {
        {MailTransport::Outcome::Sent,
         {"status " + kLoggingOn, "progress 0", "bar shown", "status " + kSending, "progress 20",
          "progress 100", "status " + kSent, "alert " + kSent + "||OK", "status ", "bar hidden"}},
        {MailTransport::Outcome::ConnectFailed,
         {"status " + kLoggingOn, "progress 0", "bar shown", "status " + kConnectFailed, connect,
          "status ", "bar hidden"}},
        {MailTransport::Outcome::SendFailed,
         {"status " + kLoggingOn, "progress 0", "bar shown", "status " + kSending, "progress 20",
          "status " + kSendFailed, "alert " + kSendFailed + "|" + kConnectFailedText + "|OK",
          "status ", "bar hidden"}},
    };
    emailinfo_t mail;
    mail.strTo = "bob@example.net";
    mail.strMessage = "body";
    for (const Case& c : cases) {
        FakeTransport transport(c.outcome);
        RecordingMailProgress progress;
        SecureBuffer password("pw", 2);
        sendMailThreadFunc(mail, password, transport, progress);
        EXPECT_EQ(progress.log(), c.log);
        EXPECT_EQ(transport.sentTo, "bob@example.net");
        EXPECT_TRUE(transport.sentMessage.endsWith("\r\n\r\nbody"));
        EXPECT_EQ(transport.passwordSeen, "pw");
    }
}

} // namespace
