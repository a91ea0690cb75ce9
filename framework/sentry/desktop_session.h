// The desktop tells the running agent that the session is about to end while its windows can
// still be shown, by whichever means it offers, found at run time:
//
// - GNOME's session manager (org.gnome.SessionManager, also served by Cinnamon and MATE): the
//   agent registers as a client; QueryEndSession starts the log-out work under an inhibitor of
//   the log-out with the reason shown by the desktop, EndSession is answered once the work is
//   done, CancelEndSession returns the agent to the running state;
// - the freedesktop portal's session-state monitor (org.freedesktop.portal.Inhibit): the state
//   "query end" starts the work under the portal's inhibitor, "running" afterwards calls it off.
//
// The log-out is held only while the work runs.
#pragma once

#include "framework_export.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class VXF_API DesktopSession : public QObject {
    Q_OBJECT

  public:
    // What the agent does: begin runs the log-out work and calls done (on the main thread) when
    // it is finished; calledOff returns it to the running state; stop ends the agent.
    struct Handler {
        std::function<void(std::function<void()> done)> begin;
        std::function<void()> calledOff;
        std::function<void()> stop;
    };
    enum class Means { None, GnomeSession, Portal };

    // The reason the desktop shows while the log-out is held.
    static const QString kReason; // "Encrypting your files"

    DesktopSession(QDBusConnection bus, Handler handler, QObject* parent = nullptr);
    ~DesktopSession() override;

    // Registers with the first means the session bus offers.
    Means start(const QString& appId);
    Means means() const { return m_means; }

  private slots:
    void gnomeQueryEndSession(uint flags);
    void gnomeEndSession(uint flags);
    void gnomeCancelEndSession();
    void gnomeStop();
    void portalResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void portalStateChanged(const QDBusObjectPath& session, const QVariantMap& state);

  private:
    bool startGnome();
    bool startPortal();
    void gnomeRespond();
    void beginWork(std::function<void()> hold, std::function<void()> release);
    QString portalToken();

    QDBusConnection m_bus;
    Handler m_handler;
    QString m_appId;
    Means m_means = Means::None;
    // GNOME: the client's object, the inhibitor's cookie, and an EndSession waiting for the work.
    QString m_client;
    std::optional<uint> m_cookie;
    bool m_endSessionWaiting = false;
    // The portal: the monitor's request token and session, and the inhibitor's request.
    QString m_monitorToken;
    QString m_portalSession;
    QString m_portalInhibit;
    int m_portalState = 1;
    // True while the log-out work runs.
    bool m_working = false;
    int m_tokens = 0;
};
