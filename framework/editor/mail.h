// Mail from a Vornex Text document: the mail record, the message as it goes to the server, the
// send dialog's rules and the worker that sends one message and reports on the window's status
// line. How the message reaches the server is a MailTransport's business (the program's is
// libcurl's SMTP client).
#pragma once

#include "framework_export.h"

#include "editor/editor_views.h"
#include "secure/secure_buffer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vxtext {

// The message being sent.
struct VXF_API emailinfo_t {
    QString strServer;
    QString strFromName;
    QString strFromEMail;
    QString strTo;
    QString strReplyTo;
    QString strSubject;
    QString strMessage;
};

// Body lines are broken near this column.
inline constexpr int kWrapWidth = 76;

// Breaks a text into lines near kWrapWidth columns: at the last space (or line feed) of the line
// when there was one, else right after the character that passed the width. Line breaks are
// single line feeds.
VXF_API QString WrapString(const QString& text);

// "host" or "host:port" ("[v6]:port"); the port is 25 unless given.
struct VXF_API ServerAddress {
    QString host;
    int port = 25;
};
VXF_API std::optional<ServerAddress> parseServer(const QString& server);

// The message as it is sent: the header lines, an empty line, the wrapped body, lines ending in
// CR LF. now gives the Date line, messageId the Message-ID (without one a fresh one is made).
// Lines that begin with "." are not doubled here: see dataSection.
VXF_API QByteArray composeMessage(const emailinfo_t& mail, const QDateTime& now,
                                  const QByteArray& messageId = QByteArray());

// "Name <address>" as a header names a mailbox: a name holding a comma, parentheses or other
// characters that separate addresses is quoted, so that it stays one name.
VXF_API QByteArray mailbox(const QString& name, const QString& address);

// The addresses of a "To" field holding several, separated by commas or semicolons ("Name
// <address>" forms give their address; commas inside quotes or angle brackets separate
// nothing). Each one is sent the message.
VXF_API QStringList recipients(const QString& to);
// What the client sends after DATA: every line that begins with "." gets one more in front, and
// "\r\n.\r\n" ends it.
VXF_API QByteArray dataSection(const QByteArray& message);

// The maker's web domain and address, named in the mailer line and the encryption notice.
VXF_API QString makerDomain();
VXF_API QString makerAddress();

// ---- the dialog -------------------------------------------------------------------------------

class VXF_API SendDialog {
  public:
    // nullptr when the window cannot be made (the failure has been logged, with a beep).
    static std::unique_ptr<SendDialog> sendDialog();
    ~SendDialog();
    SendDialog(const SendDialog&) = delete;
    SendDialog& operator=(const SendDialog&) = delete;

    // Shows the dialog until OK (0) or Cancel (1).
    int run();

    QString smtp() const { return m_fields.server; }
    QString yourName() const { return m_fields.name; }
    QString yourEmail() const { return m_fields.email; }
    QString toEmail() const { return m_fields.to; }
    QString subject() const { return m_fields.subject; }
    // The password typed for this sending; the dialog keeps no copy once it is taken.
    SecureBuffer takePassword() { return std::move(m_password); }

    void pressOkButton();
    void pressCancelButton();
    void pressHelpButton();

    // The application's own defaults ("Subject", "ToEmail", "Remember").
    static QString applicationDomain();

  private:
    explicit SendDialog(std::unique_ptr<SendDialogView> view);
    std::unique_ptr<SendDialogView> m_view;
    SendFields m_fields;
    SecureBuffer m_password;
    std::optional<int> m_result;
};

// ---- sending ----------------------------------------------------------------------------------

class VXF_API MailTransport {
  public:
    enum class Outcome {
        Sent,
        ConnectFailed, // no connection, or the server's greeting or hello was refused
        SendFailed,    // connected and greeted, but the message was not accepted
    };
    virtual ~MailTransport() = default;
    // Sends message (composeMessage's form) from mail.strFromEMail to mail.strTo through the
    // server mail.strServer. greeted is called once the server has greeted and the message is
    // about to go. A non-empty password asks for authentication.
    virtual Outcome send(const emailinfo_t& mail, const QByteArray& message,
                         const SecureBuffer& password, const std::function<void()>& greeted) = 0;
    // Why the last sending failed, in words for the alert (the host refused, unknown, its
    // certificate not trusted, a recipient refused, ...); empty when not known.
    virtual QString failureReason() const { return QString(); }
};

// The texts of the status line and the alerts.
namespace mailtexts {
VXF_API extern const QString kLoggingOn;
VXF_API extern const QString kSending;
VXF_API extern const QString kConnectFailed;
VXF_API extern const QString kConnectFailedText;
VXF_API extern const QString kSent;
VXF_API extern const QString kSendFailed;
} // namespace mailtexts

// The worker: sends one message and tells the window how it went. Runs on its own thread; the
// view carries each report to the main thread. now is the time of the Date line.
VXF_API void sendMailThreadFunc(const emailinfo_t& mail, const SecureBuffer& password,
                                MailTransport& transport, MailProgressView& view,
                                const QDateTime& now = QDateTime::currentDateTime());

} // namespace vxtext
