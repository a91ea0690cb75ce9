#include "curl_transport.h"

#include "dialogs/app_services.h"
#include "preferences/preferences.h"
#include "secure/secure_buffer.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

// curl keeps copies of the password and of the protocol lines on its heap: every block it
// releases is scrubbed first.
void scrubbedFree(void* p) {
    if (p == nullptr) return;
    scrubMemory(p, malloc_usable_size(p));
    std::free(p);
}

void* scrubbedRealloc(void* p, size_t n) {
    if (p == nullptr) return std::malloc(n);
    if (n == 0) {
        scrubbedFree(p);
        return nullptr;
    }
    void* q = std::malloc(n);
    if (q == nullptr) return nullptr;
    std::memcpy(q, p, std::min(n, malloc_usable_size(p)));
    scrubbedFree(p);
    return q;
}

void* plainMalloc(size_t n) {
    return std::malloc(n);
}
char* plainStrdup(const char* s) {
    return ::strdup(s);
}
void* plainCalloc(size_t n, size_t size) {
    return std::calloc(n, size);
}

bool curlReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = curl_global_init_mem(CURL_GLOBAL_DEFAULT, plainMalloc, scrubbedFree,
                                     scrubbedRealloc, plainStrdup, plainCalloc) == CURLE_OK;
    });
    return ready;
}

// One sending's state, handed to curl's callbacks.
struct Sending {
    QByteArray data;
    qsizetype offset = 0;
    const std::function<void()>* greeted = nullptr;
    bool mailStarted = false;
    std::atomic<qint64>* bytesSent = nullptr;
    // The recipient last named to the server, the first one it refused and what it said.
    QByteArray lastRecipient;
    QByteArray refusedRecipient, refusal;
    QByteArray lastReply;
};

size_t readData(char* buffer, size_t size, size_t count, void* user) {
    auto* s = static_cast<Sending*>(user);
    const size_t n = std::min(size * count, size_t(s->data.size() - s->offset));
    std::memcpy(buffer, s->data.constData() + s->offset, n);
    s->offset += qsizetype(n);
    return n;
}

// Watches what goes to the server: the first MAIL command means the server has greeted us (and
// TLS and authentication, when asked for, are in place). Nothing of it is kept or logged.
int watch(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* s = static_cast<Sending*>(user);
    if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) *s->bytesSent += qint64(size);
    if (type == CURLINFO_HEADER_OUT && size >= 8 && std::strncmp(data, "RCPT TO:", 8) == 0)
        s->lastRecipient = QByteArray(data + 8, qsizetype(size) - 8).trimmed();
    if (type == CURLINFO_HEADER_IN && size >= 3) {
        s->lastReply = QByteArray(data, qsizetype(size)).trimmed();
        if ((data[0] == '4' || data[0] == '5') && !s->lastRecipient.isEmpty() &&
            s->refusedRecipient.isEmpty()) {
            s->refusedRecipient = s->lastRecipient;
            s->refusal = s->lastReply;
        }
    }
    if (type == CURLINFO_HEADER_OUT && !s->mailStarted && size >= 10 &&
        std::strncmp(data, "MAIL FROM:", 10) == 0) {
        s->mailStarted = true;
        (*s->greeted)();
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

QByteArray angle(const QString& address) {
    QString a = address.trimmed();
    a.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('<')).remove('>');
    return "<" + a.toUtf8() + ">";
}

// What a failure means, in words that name the server and, where there is one, the reason
// it gave.
QString reasonFor(CURLcode rc, const Sending& s, const QString& host, int port,
                  const char* detail) {
    const QString server = QStringLiteral("\"%1\"").arg(host);
    const QString said = QString::fromUtf8(s.lastReply);
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The SMTP server %1 could not be found: no such host.").arg(server);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("The SMTP server %1 refused the connection on port %2.")
            .arg(server)
            .arg(port);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The SMTP server %1 did not answer in time.").arg(server);
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("The certificate of the SMTP server %1 is not trusted (%2). Only "
                              "the system's certificate authorities are trusted, unless the "
                              "file of another is named with: vornex prefs set ktCAFile FILE")
            .arg(server, QString::fromUtf8(detail));
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("The SMTP server %1 offers no encrypted connection, and a password "
                              "is never sent without one.")
            .arg(server);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("The SMTP server %1 refused the e-mail address or the password.")
            .arg(server);
    default:
        break;
    }
    if (!s.refusedRecipient.isEmpty())
        return QStringLiteral("The SMTP server %1 refused the recipient %2: %3")
            .arg(server, QString::fromUtf8(s.refusedRecipient), QString::fromUtf8(s.refusal));
    if (!s.mailStarted && !said.isEmpty())
        return QStringLiteral("The SMTP server %1 refused the connection: %2").arg(server, said);
    return QStringLiteral("The message could not be sent through %1: %2")
        .arg(server, QString::fromUtf8(detail));
}

} // namespace

QByteArray CurlMailTransport::localHostName() {
    char name[1001] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return QByteArray(name);
}

vxtext::MailTransport::Outcome CurlMailTransport::send(const vxtext::emailinfo_t& mail,
                                                       const QByteArray& message,
                                                       const SecureBuffer& password,
                                                       const std::function<void()>& greeted) {
    m_bytesSent = 0;
    m_reason.clear();
    const std::optional<vxtext::ServerAddress> server = vxtext::parseServer(mail.strServer);
    if (!server || !curlReady()) return Outcome::ConnectFailed;
    const QStringList to = vxtext::recipients(mail.strTo);
    if (to.isEmpty()) {
        m_reason = QStringLiteral("The message names no recipient.");
        return Outcome::SendFailed;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Outcome::ConnectFailed;
    CURL* c = curl.get();

    const QByteArray host = server->host.contains(QLatin1Char(':'))
                                ? "[" + server->host.toUtf8() + "]"
                                : server->host.toUtf8();
    // The path of an SMTP address is the name of the greeting.
    const QByteArray url = "smtp://" + host + ":" + QByteArray::number(server->port) + "/" +
                           QUrl::toPercentEncoding(QString::fromUtf8(localHostName()));
    Sending sending;
    // curl ends the message with ".\r\n" after a final line break and "\r\n.\r\n" otherwise: one
    // more line break keeps the message's own last line as sent.
    sending.data = message.endsWith("\r\n") ? message + "\r\n" : message;
    sending.greeted = &greeted;
    sending.bytesSent = &m_bytesSent;
    const QByteArray from = angle(mail.strFromEMail);
    // Each address of the field gets its own RCPT: the server is never handed the list as one.
    std::unique_ptr<curl_slist, ListDeleter> rcpt;
    for (const QString& address : to) {
        curl_slist* more = curl_slist_append(rcpt.get(), angle(address).constData());
        if (more == nullptr) return Outcome::ConnectFailed;
        (void)rcpt.release();
        rcpt.reset(more);
    }
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_stallSeconds));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(m_stallSeconds));
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readData);
    curl_easy_setopt(c, CURLOPT_READDATA, &sending);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L); // for the watch below; it prints nothing
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watch);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &sending);
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(password.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    const QByteArray caFile =
        (m_caFile.isEmpty() ? Preferences::preferencesWithDomainName(kVornexDomain)
                                  ->getString(QStringLiteral("ktCAFile"), QString())
                            : m_caFile)
            .toUtf8();
    if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    SecureBuffer user;
    SecureBuffer secret;
    if (!password.empty()) {
        const QByteArray login = mail.strFromEMail.trimmed().toUtf8();
        user = SecureBuffer(login.constData(), std::size_t(login.size()));
        user.append('\0');
        secret = SecureBuffer(password.data(), password.size());
        secret.append('\0');
        curl_easy_setopt(c, CURLOPT_USERNAME, user.data());
        curl_easy_setopt(c, CURLOPT_PASSWORD, secret.data());
    }

    const CURLcode rc = curl_easy_perform(c);
    curl.reset(); // the connection ends (QUIT) before anything is reported
    if (rc == CURLE_OK) return Outcome::Sent;
    const char* detail = error[0] ? error : curl_easy_strerror(rc);
    m_reason = reasonFor(rc, sending, server->host, server->port, detail);
    ApplicationServices::current().log(QStringLiteral("Mail not sent: %1").arg(m_reason));
    return sending.mailStarted ? Outcome::SendFailed : Outcome::ConnectFailed;
}
