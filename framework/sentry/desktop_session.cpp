#include "sentry/desktop_session.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QPointer>

#include <unistd.h>

const QString DesktopSession::kReason = QStringLiteral("Encrypting your files");

namespace {

const QString kGnome = QStringLiteral("org.gnome.SessionManager");
const QString kGnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString kGnomeClient = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
// The log-out, in the flags of both inhibitors.
constexpr uint kInhibitLogout = 1;
// The portal's session states.
constexpr uint kRunning = 1;
constexpr uint kQueryEnd = 2;
// A desktop answers at once; one that does not is not waited for long.
constexpr int kCallTimeoutMs = 5000;

bool serviceOffered(QDBusConnection& bus, const QString& name) {
    QDBusConnectionInterface* interface = bus.interface();
    if (interface == nullptr) return false;
    if (interface->isServiceRegistered(name)) return true;
    const QDBusReply<QStringList> activatable =
        interface->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
}

} // namespace

DesktopSession::DesktopSession(QDBusConnection bus, Handler handler, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_handler(std::move(handler)) {}

DesktopSession::~DesktopSession() {
    if (m_means == Means::GnomeSession) {
        if (m_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(kGnome, kGnomePath, kGnome,
                                                               QStringLiteral("Uninhibit"));
            call << *m_cookie;
            m_bus.send(call);
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kGnome, kGnomePath, kGnome,
                                                           QStringLiteral("UnregisterClient"));
        call << QVariant::fromValue(QDBusObjectPath(m_client));
        m_bus.send(call);
    }
}

DesktopSession::Means DesktopSession::start(const QString& appId) {
    m_appId = appId;
    if (!m_bus.isConnected()) return m_means = Means::None;
    if (startGnome()) return m_means = Means::GnomeSession;
    if (startPortal()) return m_means = Means::Portal;
    return m_means = Means::None;
}

// The work runs once per end of the session; the desktop is held from before it starts until it
// is done, and not a moment longer.
void DesktopSession::beginWork(std::function<void()> hold, std::function<void()> release) {
    if (m_working) return;
    m_working = true;
    hold();
    QPointer<DesktopSession> self(this);
    m_handler.begin([self, release] {
        if (!self) return;
        self->m_working = false;
        release();
        if (self->m_endSessionWaiting) self->gnomeRespond();
    });
}

// ---- GNOME's session manager ------------------------------------------------------------------

bool DesktopSession::startGnome() {
    if (!m_bus.interface() || !m_bus.interface()->isServiceRegistered(kGnome)) return false;
    // The session manager started the agent with this id when it started it from autostart.
    const QString startupId = qEnvironmentVariable("DESKTOP_AUTOSTART_ID");
    qunsetenv("DESKTOP_AUTOSTART_ID");
    QDBusMessage call = QDBusMessage::createMethodCall(kGnome, kGnomePath, kGnome,
                                                       QStringLiteral("RegisterClient"));
    call << m_appId << startupId;
    const QDBusReply<QDBusObjectPath> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) return false;
    m_client = reply.value().path();
    const struct {
        const char* name;
        const char* slot;
    } clientSignals[] = {{"QueryEndSession", SLOT(gnomeQueryEndSession(uint))},
                         {"EndSession", SLOT(gnomeEndSession(uint))},
                         {"CancelEndSession", SLOT(gnomeCancelEndSession())},
                         {"Stop", SLOT(gnomeStop())}};
    for (const auto& s : clientSignals)
        m_bus.connect(kGnome, m_client, kGnomeClient, QString::fromLatin1(s.name), this, s.slot);
    return true;
}

void DesktopSession::gnomeQueryEndSession(uint) {
    m_endSessionWaiting = false;
    beginWork(
        [this] {
            QDBusMessage call = QDBusMessage::createMethodCall(kGnome, kGnomePath, kGnome,
                                                               QStringLiteral("Inhibit"));
            call << m_appId << 0u << kReason << kInhibitLogout;
            const QDBusReply<uint> cookie = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
            if (cookie.isValid()) m_cookie = cookie.value();
        },
        [this] {
            if (!m_cookie) return;
            QDBusMessage call = QDBusMessage::createMethodCall(kGnome, kGnomePath, kGnome,
                                                               QStringLiteral("Uninhibit"));
            call << *m_cookie;
            m_cookie.reset();
            m_bus.send(call);
        });
    // The agent agrees to the end; the inhibitor holds it while the work runs.
    QDBusMessage response = QDBusMessage::createMethodCall(kGnome, m_client, kGnomeClient,
                                                           QStringLiteral("EndSessionResponse"));
    response << true << QString();
    m_bus.send(response);
}

void DesktopSession::gnomeEndSession(uint) {
    // The last word before the session ends: answered once the work is done.
    m_endSessionWaiting = true;
    if (!m_working) gnomeRespond();
}

void DesktopSession::gnomeRespond() {
    m_endSessionWaiting = false;
    QDBusMessage response = QDBusMessage::createMethodCall(kGnome, m_client, kGnomeClient,
                                                           QStringLiteral("EndSessionResponse"));
    response << true << QString();
    m_bus.send(response);
}

void DesktopSession::gnomeCancelEndSession() {
    m_endSessionWaiting = false;
    if (m_handler.calledOff) m_handler.calledOff();
}

void DesktopSession::gnomeStop() {
    if (m_handler.stop) m_handler.stop();
}

// ---- the portal's session monitor ---------------------------------------------------------------

QString DesktopSession::portalToken() {
    return QStringLiteral("vornex_sentry_%1_%2").arg(getpid()).arg(++m_tokens);
}

bool DesktopSession::startPortal() {
    if (!serviceOffered(m_bus, kPortal)) return false;
    // The request's answer comes on an object named after the token, from the portal only.
    m_bus.connect(kPortal, QString(), kPortalRequest, QStringLiteral("Response"), this,
                  SLOT(portalResponse(uint, QVariantMap, QDBusMessage)));
    m_bus.connect(kPortal, kPortalPath, kPortalInhibit, QStringLiteral("StateChanged"), this,
                  SLOT(portalStateChanged(QDBusObjectPath, QVariantMap)));
    m_monitorToken = portalToken();
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kPortalInhibit,
                                                       QStringLiteral("CreateMonitor"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), m_monitorToken},
                        {QStringLiteral("session_handle_token"), portalToken()}};
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DesktopSession::portalResponse(uint response, const QVariantMap& results,
                                    const QDBusMessage& message) {
    if (m_monitorToken.isEmpty() || !message.path().endsWith('/' + m_monitorToken)) return;
    m_monitorToken.clear();
    if (response != 0) return;
    const QVariant session = results.value(QStringLiteral("session_handle"));
    m_portalSession = session.canConvert<QDBusObjectPath>()
                          ? session.value<QDBusObjectPath>().path()
                          : session.toString();
}

void DesktopSession::portalStateChanged(const QDBusObjectPath& session, const QVariantMap& state) {
    if (m_portalSession.isEmpty() || session.path() != m_portalSession) return;
    const uint now = state.value(QStringLiteral("session-state")).toUInt();
    const int before = std::exchange(m_portalState, int(now));
    if (now == kQueryEnd) {
        if (before != int(kQueryEnd))
            beginWork(
                [this] {
                    QDBusMessage call = QDBusMessage::createMethodCall(
                        kPortal, kPortalPath, kPortalInhibit, QStringLiteral("Inhibit"));
                    call << QString() << kInhibitLogout
                         << QVariantMap{{QStringLiteral("reason"), kReason},
                                        {QStringLiteral("handle_token"), portalToken()}};
                    const QDBusReply<QDBusObjectPath> request =
                        m_bus.call(call, QDBus::Block, kCallTimeoutMs);
                    if (request.isValid()) m_portalInhibit = request.value().path();
                },
                [this] {
                    if (m_portalInhibit.isEmpty()) return;
                    m_bus.send(QDBusMessage::createMethodCall(
                        kPortal, m_portalInhibit, kPortalRequest, QStringLiteral("Close")));
                    m_portalInhibit.clear();
                });
        QDBusMessage ack = QDBusMessage::createMethodCall(kPortal, kPortalPath, kPortalInhibit,
                                                          QStringLiteral("QueryEndResponse"));
        ack << QVariant::fromValue(session);
        m_bus.send(ack);
    } else if (now == kRunning && before != int(kRunning)) {
        if (m_handler.calledOff) m_handler.calledOff();
    }
}
