// The mail client against a real SMTP server on loopback (aiosmtpd, started by each test, with a
// relay in front that records every byte the client sends): the message arrives byte for byte,
// lines that begin with "." doubled on the wire; STARTTLS with authentication; the failures.
#include "curl_transport.h"

#include "text/armour.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vxtext;

namespace {

const QString kServerScript =
    QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/smtp_server.py";

// Debian's Python, where python3-aiosmtpd lives, or whichever python3 has it.
QString pythonWithAiosmtpd() {
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(python, {"-c", "import aiosmtpd"});
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return python;
    }
    return QString();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits (at most 10 s) until the condition holds.
template <class F> bool eventually(F condition) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > 10000) return false;
        QThread::msleep(20);
    }
    return true;
}

class SmtpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static const QString python = pythonWithAiosmtpd();
        if (python.isEmpty()) GTEST_SKIP() << "python3-aiosmtpd is missing";
        m_python = python;
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.closeWriteChannel(); // the server ends with its input
            if (!m_server.waitForFinished(5000)) m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Starts the server; answers "127.0.0.1:<port>".
    QString startServer(const QStringList& options = {}) {
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(m_python, QStringList{kServerScript, m_dir.path()} + options);
        EXPECT_TRUE(m_server.waitForStarted(10000));
        QByteArray line;
        QElapsedTimer t;
        t.start();
        while (!line.endsWith('\n') && t.elapsed() < 20000) {
            m_server.waitForReadyRead(200);
            line += m_server.readLine();
        }
        EXPECT_TRUE(line.startsWith("PORT ")) << line.constData();
        return "127.0.0.1:" + QString::fromLatin1(line.mid(5).trimmed());
    }
    QString file(const QString& name) const { return m_dir.path() + "/" + name; }
    QByteArray wire(int n = 1) const {
        return readFile(file(QStringLiteral("wire-%1.bin").arg(n)));
    }

    emailinfo_t mail(const QString& server, const QString& body) const {
        emailinfo_t m;
        m.strServer = server;
        m.strFromName = "Ann Example";
        m.strFromEMail = "ann@example.org";
        m.strReplyTo = "ann@example.org";
        m.strTo = "bob@example.net";
        m.strSubject = "Armoured";
        m.strMessage = body;
        return m;
    }

    // A self-signed certificate for 127.0.0.1: certificate and key files.
    std::pair<QString, QString> makeCertificate() {
        const QString cert = file("cert.pem"), key = file("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                  "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
        EXPECT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0)
            << openssl.readAllStandardError().constData();
        return {cert, key};
    }

    QString m_python;
    QTemporaryDir m_dir;
    QProcess m_server;
};

// A long line of 200 letters, then an armoured-looking block whose lines begin with "." and a
// line that is only ".".
QString dottedBody() {
    return QString(200, 'x') + "\n" + QString::fromLatin1(armour::kBeginLine) +
           "\n.A6B7C8\n..twice\n.\n" + QString::fromLatin1(armour::kEndLine);
}

TEST_F(SmtpTest, TheMessageArrivesByteForByte) {
    const QString server = startServer();
    CurlMailTransport transport;
    const emailinfo_t m = mail(server, dottedBody());
    const QByteArray message = composeMessage(m, QDateTime::currentDateTime());
    int greeted = 0;
    EXPECT_EQ(transport.send(m, message, SecureBuffer(), [&] { ++greeted; }),
              MailTransport::Outcome::Sent);
    EXPECT_EQ(greeted, 1);

    // The line break before the end marker ends the message's last line.
    const QByteArray arrived = readFile(file("message-1.eml"));
    EXPECT_EQ(arrived, message + "\r\n") << arrived.constData();
    EXPECT_EQ(readFile(file("envelope-1.txt")), "ann@example.org\nbob@example.net\n");
    // On the wire: each line that begins with "." doubled, the end marker after the last line,
    // the long line broken into 77, 76 and 47 characters.
    ASSERT_TRUE(eventually([&] { return wire().contains("QUIT\r\n"); }));
    const QByteArray sent = wire();
    EXPECT_TRUE(sent.contains("MAIL FROM:<ann@example.org>")) << sent.constData();
    EXPECT_TRUE(sent.contains("RCPT TO:<bob@example.net>"));
    EXPECT_TRUE(sent.contains(dataSection(message))) << sent.constData();
    EXPECT_TRUE(sent.contains("\r\n\r\n" + QByteArray(77, 'x') + "\r\n" + QByteArray(76, 'x') +
                              "\r\n" + QByteArray(47, 'x') + "\r\n" + armour::kBeginLine +
                              "\r\n..A6B7C8\r\n...twice\r\n..\r\n" + armour::kEndLine +
                              "\r\n.\r\nQUIT\r\n"));
    EXPECT_GT(transport.bytesSent(), 0);
}

TEST_F(SmtpTest, AMessageEndingInALineBreakKeepsIt) {
    const QString server = startServer();
    CurlMailTransport transport;
    const emailinfo_t m = mail(server, "last line\n");
    const QByteArray message = composeMessage(m, QDateTime::currentDateTime());
    ASSERT_TRUE(message.endsWith("last line\r\n"));
    EXPECT_EQ(transport.send(m, message, SecureBuffer(), [] {}), MailTransport::Outcome::Sent);
    EXPECT_EQ(readFile(file("message-1.eml")), message + "\r\n")
        << "an empty line before the end marker, as the message was composed";
    ASSERT_TRUE(eventually([&] { return wire().contains("QUIT\r\n"); }));
    EXPECT_TRUE(wire().contains(dataSection(message)));
}

TEST_F(SmtpTest, AnUnresolvableHostSendsNothing) {
    CurlMailTransport transport;
    const emailinfo_t m = mail("nowhere.invalid:2525", "text");
    bool greeted = false;
    EXPECT_EQ(transport.send(m, composeMessage(m, QDateTime::currentDateTime()), SecureBuffer(),
                             [&] { greeted = true; }),
              MailTransport::Outcome::ConnectFailed);
    EXPECT_FALSE(greeted);
    EXPECT_EQ(transport.bytesSent(), 0);
}

TEST_F(SmtpTest, SeveralRecipientsEachGetTheMessage) {
    const QString server = startServer();
    CurlMailTransport transport;
    emailinfo_t m = mail(server, "text");
    m.strTo = "bob@example.net, \"Smith, Carol\" <carol@example.net>";
    EXPECT_EQ(transport.send(m, composeMessage(m, QDateTime::currentDateTime()), SecureBuffer(),
                             [] {}),
              MailTransport::Outcome::Sent)
        << transport.failureReason().toStdString();
    EXPECT_EQ(readFile(file("envelope-1.txt")),
              "ann@example.org\nbob@example.net\ncarol@example.net\n");
}

TEST_F(SmtpTest, AFailureSaysWhatWentWrong) {
    CurlMailTransport transport;
    transport.setStallSeconds(10);
    const QDateTime now = QDateTime::currentDateTime();
    {
        const emailinfo_t m = mail("nowhere.invalid:2525", "text");
        EXPECT_EQ(transport.send(m, composeMessage(m, now), SecureBuffer(), [] {}),
                  MailTransport::Outcome::ConnectFailed);
        EXPECT_TRUE(transport.failureReason().contains("\"nowhere.invalid\" could not be found"))
            << transport.failureReason().toStdString();
    }
    {
        // A port nobody listens on: bound, then let go.
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(probe, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length), 0);
        const int port = ntohs(at.sin_port);
        close(probe);
        const emailinfo_t m = mail("127.0.0.1:" + QString::number(port), "text");
        EXPECT_EQ(transport.send(m, composeMessage(m, now), SecureBuffer(), [] {}),
                  MailTransport::Outcome::ConnectFailed);
        EXPECT_TRUE(transport.failureReason().contains(
            QStringLiteral("refused the connection on port %1").arg(port)))
            << transport.failureReason().toStdString();
    }
    {
        const QString server = startServer({"--refuse", "carol@example.net"});
        emailinfo_t m = mail(server, "text");
        m.strTo = "bob@example.net, carol@example.net";
        EXPECT_EQ(transport.send(m, composeMessage(m, now), SecureBuffer(), [] {}),
                  MailTransport::Outcome::SendFailed);
        EXPECT_TRUE(transport.failureReason().contains("refused the recipient <carol@example.net>"))
            << transport.failureReason().toStdString();
        EXPECT_TRUE(transport.failureReason().contains("550")) << transport.failureReason().toStdString();
        EXPECT_FALSE(QFile::exists(file("message-1.eml")));
    }
}

TEST_F(SmtpTest, AnUntrustedCertificateIsNamedAsTheReason) {
    const auto [cert, key] = makeCertificate();
    const QString server =
        startServer({"--tls", cert, key, "--auth", "ann@example.org", "app password"});
    CurlMailTransport transport; // the system's store only: the test's authority is not in it
    transport.setStallSeconds(10);
    const emailinfo_t m = mail(server, "text");
    EXPECT_EQ(transport.send(m, composeMessage(m, QDateTime::currentDateTime()),
                             SecureBuffer("app password", 12), [] {}),
              MailTransport::Outcome::ConnectFailed);
    EXPECT_TRUE(transport.failureReason().contains("is not trusted"))
        << transport.failureReason().toStdString();
    EXPECT_FALSE(wire().contains("AUTH"));
}

TEST_F(SmtpTest, AGreetingWithout220IsAFailureToConnect) {
    const QString server = startServer({"--greeting", "554 no mail service here"});
    CurlMailTransport transport;
    transport.setStallSeconds(10);
    const emailinfo_t m = mail(server, "text");
    bool greeted = false;
    EXPECT_EQ(transport.send(m, composeMessage(m, QDateTime::currentDateTime()), SecureBuffer(),
                             [&] { greeted = true; }),
              MailTransport::Outcome::ConnectFailed);
    EXPECT_FALSE(greeted);
    ASSERT_TRUE(eventually([&] { return QFile::exists(file("wire-1.bin")); }));
    EXPECT_FALSE(wire().contains("MAIL")) << wire().constData();
}

TEST_F(SmtpTest, StartTlsAndAuthenticationWithThePasswordTyped) {
    const auto [cert, key] = makeCertificate();
    const QString server =
        startServer({"--tls", cert, key, "--auth", "ann@example.org", "app password"});
    CurlMailTransport transport;
    transport.setCaFile(cert);
    transport.setStallSeconds(10);
    const emailinfo_t m = mail(server, dottedBody());
    const QByteArray message = composeMessage(m, QDateTime::currentDateTime());
    const QByteArray pass = "app password";
    EXPECT_EQ(
        transport.send(m, message, SecureBuffer(pass.constData(), std::size_t(pass.size())), [] {}),
        MailTransport::Outcome::Sent);
    EXPECT_EQ(readFile(file("message-1.eml")), message + "\r\n");
    ASSERT_TRUE(eventually([&] { return QFile::exists(file("wire-1.bin")); }));
    const QByteArray sent = wire();
    EXPECT_TRUE(sent.contains("STARTTLS\r\n"));
    EXPECT_FALSE(sent.contains("AUTH")) << "authentication only inside TLS";
    EXPECT_FALSE(sent.contains(pass.toBase64().left(8)));
    EXPECT_FALSE(sent.contains("Armoured")) << "the message only inside TLS";

    // A wrong password: the server refuses before any message goes.
    const QByteArray wrong = "wrong";
    bool greeted = false;
    EXPECT_EQ(
        transport.send(m, message, SecureBuffer(wrong.constData(), 5), [&] { greeted = true; }),
        MailTransport::Outcome::ConnectFailed);
    EXPECT_FALSE(greeted);
    EXPECT_FALSE(QFile::exists(file("message-2.eml")));
}

TEST_F(SmtpTest, APasswordNeverGoesWithoutTls) {
    const QString server = startServer();
    CurlMailTransport transport;
    const emailinfo_t m = mail(server, "text");
    const QByteArray pass = "secret";
    EXPECT_EQ(transport.send(m, composeMessage(m, QDateTime::currentDateTime()),
                             SecureBuffer(pass.constData(), std::size_t(pass.size())), [] {}),
              MailTransport::Outcome::ConnectFailed);
    // Everything the client sent on that connection, once it has ended.
    ASSERT_TRUE(eventually([&] { return QFile::exists(file("wire-1.done")); }));
    EXPECT_FALSE(wire().contains("AUTH"));
    EXPECT_FALSE(wire().contains("MAIL"));
    EXPECT_FALSE(QFile::exists(file("message-1.eml")));
}

// The worker on a thread of its own, with the real client: what the window is told.
class RecordingProgress : public MailProgressView {
  public:
    void setStatus(const QString& text) override { add("status " + text); }
    void showProgressBar(bool shown) override { add(shown ? "bar shown" : "bar hidden"); }
    void setProgress(int percent) override { add("progress " + QString::number(percent)); }
    void alert(const Alert& a) override { add("alert " + a.title); }
    QStringList log;

  private:
    void add(const QString& s) { log << s; }
};

TEST_F(SmtpTest, TheWorkerReportsTheSending) {
    const QString server = startServer();
    CurlMailTransport transport;
    RecordingProgress progress;
    std::thread worker(
        [&] { sendMailThreadFunc(mail(server, "hello"), SecureBuffer(), transport, progress); });
    worker.join();
    using namespace mailtexts;
    EXPECT_EQ(progress.log,
              (QStringList{"status " + kLoggingOn, "progress 0", "bar shown", "status " + kSending,
                           "progress 20", "progress 100", "status " + kSent, "alert " + kSent,
                           "status ", "bar hidden"}));
    EXPECT_TRUE(readFile(file("message-1.eml")).endsWith("\r\n\r\nhello\r\n"));
}

} // namespace
