#include "settings/preferences_service.h"

#include "prefpane/preferences_bus.h"
#include "programs/single_instance.h"

#include <QDBusMessage>

PreferencesService::PreferencesService(std::function<void(const QString&)> switcher,
                                       std::function<QString()> currentTab, QObject* parent)
    : QObject(parent), m_switcher(std::move(switcher)), m_currentTab(std::move(currentTab)) {}

PreferencesService::~PreferencesService() {
    release();
}

PreferencesService::Role PreferencesService::start(const QString& tab) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPreferencesService), QString::fromLatin1(kPreferencesPath),
        QString::fromLatin1(kPreferencesInterface), QString::fromLatin1(kSwitchToTabMethod));
    call << tab;
    call.setAutoStartService(false);
    m_role = claimOrHandOver(QString::fromLatin1(kPreferencesService),
                             QString::fromLatin1(kPreferencesPath), this, call);
    m_registered = m_role == Role::First;
    return m_role;
}

void PreferencesService::announceLoaded() {
    postNotification(QString::fromLatin1(kPreferencesLoadedName));
}

void PreferencesService::release() {
    if (!m_registered) return;
    releaseInstanceName(QString::fromLatin1(kPreferencesService),
                        QString::fromLatin1(kPreferencesPath));
    m_registered = false;
}

void PreferencesService::switchToTab(const QString& label) {
    if (m_switcher) m_switcher(label);
}

QString PreferencesService::currentTab() const {
    return m_currentTab ? m_currentTab() : QString();
}
