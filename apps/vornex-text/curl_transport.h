// Mail through libcurl's SMTP client: the server field is "host" or "host:port" (25 unless
// given), STARTTLS whenever the server offers it, and authentication with the sender's address
// and a password when one was typed, which then also requires TLS, so a password never crosses
// the network in the clear. curl's own memory is scrubbed when it is released.
#pragma once

#include "editor/mail.h"

#include <QString>

#include <atomic>

class CurlMailTransport : public vxtext::MailTransport {
  public:
    Outcome send(const vxtext::emailinfo_t& mail, const QByteArray& message,
                 const SecureBuffer& password, const std::function<void()>& greeted) override;

    // Certificates to trust instead of the system's (the tests' own authority). Without one,
    // the setting "ktCAFile" names them; without that, the system's store alone is trusted.
    void setCaFile(const QString& path) { m_caFile = path; }
    QString failureReason() const override { return m_reason; }
    // Gives up on a server that says nothing for this long.
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    // What the client wrote to the server in the last sending (protocol lines and message).
    qint64 bytesSent() const { return m_bytesSent; }

    // The name the client gives in its greeting: this host's name, or a placeholder when it
    // cannot be read.
    static QByteArray localHostName();

  private:
    QString m_caFile;
    QString m_reason;
    int m_stallSeconds = 60;
    std::atomic<qint64> m_bytesSent{0};
};
