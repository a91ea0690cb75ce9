#include "curl_transport.h"

#include "dialogs/app_services.h"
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
    const std::optional<vxtext::ServerAddress> server = vxtext::parseServer(mail.strServer);
    if (!server || !curlReady()) return Outcome::ConnectFailed;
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
    std::unique_ptr<curl_slist, ListDeleter> rcpt(
        curl_slist_append(nullptr, angle(mail.strTo).constData()));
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
    if (!m_caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, m_caFile.toUtf8().constData());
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
    ApplicationServices::current().log(
        QStringLiteral("Mail not sent: %1")
            .arg(QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc))));
    return sending.mailStarted ? Outcome::SendFailed : Outcome::ConnectFailed;
}
