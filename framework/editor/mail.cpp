#include "editor/mail.h"

#include "dialogs/alert.h"
#include "dialogs/app_services.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"
#include "vornex/sdk.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <cstdlib>

#ifndef VORNEX_WEBSITE
#define VORNEX_WEBSITE "https://www.vornexsoft.com/"
#endif

namespace vxtext {

namespace mailtexts {
const QString kLoggingOn = QStringLiteral("Logging onto server...");
const QString kSending = QStringLiteral("Sending e-mail message...");
const QString kConnectFailed = QStringLiteral("Failed to connect to SMTP server.");
const QString kConnectFailedText =
    QStringLiteral("Make sure that you are currently connected to the Internet and that the SMTP "
                   "server specified was valid.");
const QString kSent = QStringLiteral("The e-mail message was sent successfully.");
const QString kSendFailed = QStringLiteral("The e-mail message could not be sent correctly.");
} // namespace mailtexts

using namespace mailtexts;

QString makerAddress() {
    return QStringLiteral(VORNEX_WEBSITE);
}

QString makerDomain() {
    QString host = QUrl(makerAddress()).host();
    if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
    return host;
}

QString WrapString(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / kWrapWidth + 1);
    int column = 0;
    qsizetype lastBreak = 0; // in the result, as is the character's own position
    for (const QChar ch : text) {
        const qsizetype position = out.size();
        if (ch == QLatin1Char(' ')) {
            lastBreak = position;
        } else if (ch == QLatin1Char('\n')) {
            lastBreak = position;
            column = 0;
        }
        out += ch;
        if (column < kWrapWidth) {
            ++column;
        } else {
            if (position - lastBreak < kWrapWidth)
                out[lastBreak] = QLatin1Char('\n');
            else
                out += QLatin1Char('\n');
            column = 1;
        }
    }
    return out;
}

std::optional<ServerAddress> parseServer(const QString& server) {
    const QString s = server.trimmed();
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:\\[\\]/@]+))(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch m = form.match(s);
    if (!m.hasMatch()) return std::nullopt;
    ServerAddress address;
    address.host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (m.hasCaptured(3)) {
        address.port = m.captured(3).toInt();
        if (address.port < 1 || address.port > 65535) return std::nullopt;
    }
    return address;
}

namespace {

// A header field's text: one line, and words beyond ASCII in the form mail readers decode.
QByteArray headerText(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray utf8 = line.toUtf8();
    for (char c : utf8)
        if (uchar(c) >= 0x80) return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

QByteArray dateLine(const QDateTime& now) {
    const int offset = now.offsetFromUtc() / 60;
    const int hours = std::abs(offset) / 60, minutes = std::abs(offset) % 60;
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() +
           (offset < 0 ? '-' : '+') + QByteArray::number(hours).rightJustified(2, '0') +
           QByteArray::number(minutes).rightJustified(2, '0');
}

} // namespace

QByteArray mailbox(const QString& name, const QString& address) {
    const QByteArray addr = headerText(address.trimmed());
    QString n = name.trimmed();
    n.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (n.isEmpty()) return "<" + addr + ">";
    // Words beyond ASCII go as an encoded word, which is one atom whatever it holds.
    for (const QChar c : n)
        if (c.unicode() >= 0x80) return headerText(n) + " <" + addr + ">";
    static const QRegularExpression atomsOnly(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]+$"));
    if (atomsOnly.match(n).hasMatch()) return n.toLatin1() + " <" + addr + ">";
    QByteArray quoted = "\"";
    for (const char c : n.toLatin1()) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\" <" + addr + ">";
}

QStringList recipients(const QString& to) {
    QStringList parts;
    QString part;
    bool quoted = false, angled = false;
    for (const QChar c : to) {
        if (c == QLatin1Char('"') && !angled) quoted = !quoted;
        if (!quoted && c == QLatin1Char('<')) angled = true;
        if (!quoted && c == QLatin1Char('>')) angled = false;
        if (!quoted && !angled && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    parts << part;
    QStringList addresses;
    for (const QString& p : parts) {
        QString address = p.trimmed();
        const qsizetype open = address.lastIndexOf(QLatin1Char('<'));
        const qsizetype close = address.lastIndexOf(QLatin1Char('>'));
        if (open >= 0 && close > open) address = address.mid(open + 1, close - open - 1).trimmed();
        if (!address.isEmpty()) addresses << address;
    }
    return addresses;
}

namespace {

QByteArray freshMessageId(const QString& from) {
    QByteArray random(12, '\0');
    memrand(random.data(), uint32_t(random.size()));
    QString domain = from.mid(from.lastIndexOf(QLatin1Char('@')) + 1).trimmed();
    static const QRegularExpression plainDomain(QStringLiteral("^[A-Za-z0-9.-]+$"));
    if (!plainDomain.match(domain).hasMatch()) domain = makerDomain();
    return QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "." + random.toHex() + "@" +
           domain.toLatin1();
}

} // namespace

QByteArray composeMessage(const emailinfo_t& mail, const QDateTime& now,
                          const QByteArray& messageId) {
    QString body = mail.strMessage;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), '\n');
    QByteArray wrapped = WrapString(body).toUtf8();
    bool eightBit = false;
    for (char c : wrapped)
        eightBit = eightBit || uchar(c) >= 0x80;

    QByteArray m;
    m += "Date: " + dateLine(now) + "\r\n";
    m += "From: " + mailbox(mail.strFromName, mail.strFromEMail) + "\r\n";
    m += "Subject: " + headerText(mail.strSubject) + "\r\n";
    m += "Reply-To: " + headerText(mail.strReplyTo) + "\r\n";
    m += "To: " + headerText(mail.strTo) + "\r\n";
    m += "Message-ID: <" + (messageId.isEmpty() ? freshMessageId(mail.strFromEMail) : messageId) +
         ">\r\n";
    // A body beyond ASCII says how it is written; an ASCII one (an armoured block) needs nothing.
    if (eightBit)
        m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
             "Content-Transfer-Encoding: 8bit\r\n";
    m += "X-Mailer: Vornex Text v" VORNEX_VERSION " by " + makerDomain().toUtf8() +
         ". Please report spamming by contacting us through our site at " +
         makerAddress().toUtf8() + ".\r\n\r\n";
    m += wrapped.replace("\n", "\r\n");
    return m;
}

QByteArray dataSection(const QByteArray& message) {
    QByteArray out;
    out.reserve(message.size() + message.size() / 64 + 5);
    bool lineStart = true;
    for (char c : message) {
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n' && out.endsWith("\r\n");
    }
    out += "\r\n.\r\n";
    return out;
}

// ---- the dialog -------------------------------------------------------------------------------

namespace {

const QString kSubjectKey = QStringLiteral("Subject");
const QString kToKey = QStringLiteral("ToEmail");
const QString kRememberKey = QStringLiteral("Remember");

Preferences& prefs() {
    return *Preferences::preferencesWithDomainName(kVornexDomain);
}

} // namespace

QString SendDialog::applicationDomain() {
    return QStringLiteral("com.vornexsoft.text");
}

std::unique_ptr<SendDialog> SendDialog::sendDialog() {
    std::unique_ptr<SendDialogView> view =
        EditorViewFactory::current().makeSendDialogView(QStringLiteral("SendDialog"));
    if (!view) {
        reportMissingLayout(QStringLiteral("SendDialog"));
        return nullptr;
    }
    return std::unique_ptr<SendDialog>(new SendDialog(std::move(view)));
}

SendDialog::SendDialog(std::unique_ptr<SendDialogView> view) : m_view(std::move(view)) {
    const QVariantMap own = DomainStore(applicationDomain()).read();
    SendFields f;
    // A stored field hint (older settings kept them as values) is no name, address or server.
    const auto field = [](const QString& key) {
        const QString value = prefs().getString(key, QString());
        return value == mailFieldHint(key) ? QString() : value;
    };
    f.name = field(QStringLiteral("ktUserName"));
    f.email = field(QStringLiteral("ktEmail"));
    f.server = field(QStringLiteral("ktServerName"));
    f.subject = own.value(kSubjectKey).toString();
    f.to = own.value(kToKey).toString();
    f.remember = own.value(kRememberKey).toInt() != 0;
    m_fields = f;
    m_view->setFields(f);
}

SendDialog::~SendDialog() {
    if (m_view) m_view->clearPassword();
}

int SendDialog::run() {
    m_result.reset();
    m_view->open();
    while (!m_result) {
        switch (m_view->nextAction()) {
        case SendAction::Ok:
            pressOkButton();
            break;
        case SendAction::Help:
            pressHelpButton();
            break;
        case SendAction::Cancel:
        case SendAction::Closed:
            pressCancelButton();
            break;
        }
    }
    return *m_result;
}

void SendDialog::pressOkButton() {
    const SendFields f = m_view->fields();
    struct Check {
        const QString& value;
        SendField field;
        const char* title;
        bool valid;
    };
    const Check checks[] = {
        {f.email, SendField::Email, "Please enter your e-mail address.", true},
        {f.name, SendField::Name, "Please enter your name.", true},
        {f.server, SendField::Server,
         "Please enter the SMTP server that will be used to send your e-mail message.",
         parseServer(f.server).has_value()},
        {f.to, SendField::To, "Please specify the e-mail address to send this message to.", true},
    };
    for (const Check& check : checks) {
        if (check.value.trimmed().isEmpty() || !check.valid) {
            showAlert(QString::fromUtf8(check.title), QString(), QStringLiteral("OK"));
            m_view->focusField(check.field);
            return;
        }
    }
    m_fields = f;
    m_password = m_view->password();
    m_view->clearPassword();
    m_view->close();
    if (f.remember) {
        prefs().setString(f.name, QStringLiteral("ktUserName"));
        prefs().setString(f.email, QStringLiteral("ktEmail"));
        prefs().setString(f.server, QStringLiteral("ktServerName"));
    }
    DomainStore(applicationDomain()).update([&](QVariantMap& own) {
        own[kSubjectKey] = f.subject;
        own[kToKey] = f.to;
        own[kRememberKey] = f.remember ? 1 : 0;
    });
    m_result = 0;
}

void SendDialog::pressCancelButton() {
    m_view->clearPassword();
    m_view->close();
    m_result = 1;
}

void SendDialog::pressHelpButton() {
    ApplicationServices::current().openHelpPage(QStringLiteral("html/text/dlg_email.html"));
}

// ---- sending ----------------------------------------------------------------------------------

namespace {

Alert mailAlert(const QString& title, const QString& text) {
    Alert a;
    a.title = title;
    a.text = text;
    a.defaultButton = QStringLiteral("OK");
    return a;
}

// The transport's own words for a failure, when it has them.
QString reasonOr(const MailTransport& transport, const QString& fallback) {
    const QString reason = transport.failureReason();
    return reason.isEmpty() ? fallback : reason;
}

} // namespace

void sendMailThreadFunc(const emailinfo_t& mail, const SecureBuffer& password,
                        MailTransport& transport, MailProgressView& view, const QDateTime& now) {
    view.setStatus(kLoggingOn);
    view.setProgress(0);
    view.showProgressBar(true);
    const MailTransport::Outcome outcome =
        transport.send(mail, composeMessage(mail, now), password, [&view] {
            view.setStatus(kSending);
            view.setProgress(20);
        });
    switch (outcome) {
    case MailTransport::Outcome::Sent:
        view.setProgress(100);
        view.setStatus(kSent);
        view.alert(mailAlert(kSent, QString()));
        break;
    case MailTransport::Outcome::ConnectFailed:
        view.setStatus(kConnectFailed);
        view.alert(mailAlert(kConnectFailed, reasonOr(transport, kConnectFailedText)));
        break;
    case MailTransport::Outcome::SendFailed:
        view.setStatus(kSendFailed);
        view.alert(mailAlert(kSendFailed, reasonOr(transport, kConnectFailedText)));
        break;
    }
    view.setStatus(QString());
    view.showProgressBar(false);
}

} // namespace vxtext
