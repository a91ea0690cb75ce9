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

InstanceRole claimOrHandOver(const QString& busName, const QString& objectPath, QObject* object,
                             const QDBusMessage& handOver) {
    QDBusConnection bus = suiteBus();
    if (!bus.isConnected()) return InstanceRole::Alone;
    if (!bus.registerObject(objectPath, object, QDBusConnection::ExportScriptableSlots))
        return InstanceRole::Alone;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (QDBusConnectionInterface* names = bus.interface()) {
            const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
                names->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
            if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
                return InstanceRole::First;
        }
        if (bus.call(handOver, QDBus::Block, kHandOverTimeoutMs).type() ==
            QDBusMessage::ReplyMessage) {
            bus.unregisterObject(objectPath);
            return InstanceRole::HandedOver;
        }
    }
    bus.unregisterObject(objectPath);
    return InstanceRole::Alone;
}

void releaseInstanceName(const QString& busName, const QString& objectPath) {
    QDBusConnection bus = suiteBus();
    if (bus.interface() != nullptr) bus.interface()->unregisterService(busName);
    bus.unregisterObject(objectPath);
}

SingleInstance::Role SingleInstance::start(const PathList& paths) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_busName, QString::fromLatin1(kOpenRequestsPath),
        QString::fromLatin1(kOpenRequestsInterface), QString::fromLatin1(kOpenRequestsMethod));
    call << QVariant::fromValue(QList<QByteArray>(paths));
    m_role = claimOrHandOver(m_busName, QString::fromLatin1(kOpenRequestsPath), this, call);
    m_registered = m_role == Role::First;
    return m_role;
}

void SingleInstance::release() {
    if (!m_registered) return;
    releaseInstanceName(m_busName, QString::fromLatin1(kOpenRequestsPath));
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
