#include "programs/single_instance.h"

#include "prefpane/preferences_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QTimer>

namespace {

// A running instance answers at once (it only queues the request), even in a dialog; one that
// does not answer within this time is not waited for.
constexpr int kHandOverTimeoutMs = 10000;
// The owner may end between our failed claim and our call: then we claim again.
constexpr int kAttempts = 3;

} // namespace

SingleInstance::SingleInstance(const QString& busName, QObject* parent)
    : QObject(parent), m_busName(busName) {
    qDBusRegisterMetaType<QList<QByteArray>>();
}

SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Role SingleInstance::start(const PathList& paths) {
    QDBusConnection bus = suiteBus();
    if (!bus.isConnected()) return m_role = Role::Alone;
    // The object is there before the name, so no call finds the name without it.
    if (!bus.registerObject(QString::fromLatin1(kOpenRequestsPath), this,
                            QDBusConnection::ExportScriptableSlots))
        return m_role = Role::Alone;
    m_registered = true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (claim()) return m_role = Role::First;
        if (handOver(paths)) {
            release();
            return m_role = Role::HandedOver;
        }
    }
    release();
    return m_role = Role::Alone;
}

bool SingleInstance::claim() {
    QDBusConnectionInterface* bus = suiteBus().interface();
    if (bus == nullptr) return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(m_busName, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool SingleInstance::handOver(const PathList& paths) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_busName, QString::fromLatin1(kOpenRequestsPath),
        QString::fromLatin1(kOpenRequestsInterface), QString::fromLatin1(kOpenRequestsMethod));
    call << QVariant::fromValue(QList<QByteArray>(paths));
    const QDBusMessage reply = suiteBus().call(call, QDBus::Block, kHandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::release() {
    if (!m_registered) return;
    QDBusConnection bus = suiteBus();
    if (m_role == Role::First && bus.interface() != nullptr)
        bus.interface()->unregisterService(m_busName);
    bus.unregisterObject(QString::fromLatin1(kOpenRequestsPath));
    m_registered = false;
}

void SingleInstance::Open(const QList<QByteArray>& paths) {
    PathList accepted;
    for (const QByteArray& path : paths)
        if (path.startsWith('/') && !path.contains('\0')) accepted << path;
    // Only an empty request is the Open command.
    if (accepted.isEmpty() && !paths.isEmpty()) return;
    // Not from inside the bus call: the request may run dialogs for a long time, and the caller
    // waits for its answer.
    QTimer::singleShot(0, this, [this, accepted] { emit openRequested(accepted); });
}
