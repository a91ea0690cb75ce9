#include "settings/preferences_service.h"

#include "prefpane/preferences_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

// The running window answers at once; one that does not within this time is not waited for.
constexpr int kHandOverTimeoutMs = 10000;
// The owner may end between our failed claim and our call: then we claim again.
constexpr int kAttempts = 3;

} // namespace

PreferencesService::PreferencesService(std::function<void(const QString&)> switcher,
                                       std::function<QString()> currentTab, QObject* parent)
    : QObject(parent), m_switcher(std::move(switcher)), m_currentTab(std::move(currentTab)) {}

PreferencesService::~PreferencesService() {
    release();
}

PreferencesService::Role PreferencesService::start(const QString& tab) {
    QDBusConnection bus = suiteBus();
    if (!bus.isConnected()) return m_role = Role::Alone;
    // The object is there before the name, so no call finds the name without it.
    if (!bus.registerObject(QString::fromLatin1(kPreferencesPath), this,
                            QDBusConnection::ExportScriptableSlots))
        return m_role = Role::Alone;
    m_registered = true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (claim()) return m_role = Role::First;
        if (handOver(tab)) {
            release();
            return m_role = Role::HandedOver;
        }
    }
    release();
    return m_role = Role::Alone;
}

bool PreferencesService::claim() {
    QDBusConnectionInterface* bus = suiteBus().interface();
    if (bus == nullptr) return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
        QString::fromLatin1(kPreferencesService), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool PreferencesService::handOver(const QString& tab) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPreferencesService), QString::fromLatin1(kPreferencesPath),
        QString::fromLatin1(kPreferencesInterface), QString::fromLatin1(kSwitchToTabMethod));
    call << tab;
    call.setAutoStartService(false);
    const QDBusMessage reply = suiteBus().call(call, QDBus::Block, kHandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void PreferencesService::announceLoaded() {
    postNotification(QString::fromLatin1(kPreferencesLoadedName));
}

void PreferencesService::release() {
    if (!m_registered) return;
    QDBusConnection bus = suiteBus();
    if (m_role == Role::First && bus.interface() != nullptr)
        bus.interface()->unregisterService(QString::fromLatin1(kPreferencesService));
    bus.unregisterObject(QString::fromLatin1(kPreferencesPath));
    m_registered = false;
}

void PreferencesService::switchToTab(const QString& label) {
    if (m_switcher) m_switcher(label);
}

QString PreferencesService::currentTab() const {
    return m_currentTab ? m_currentTab() : QString();
}
