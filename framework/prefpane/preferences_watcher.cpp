#include "prefpane/preferences_watcher.h"

#include "prefpane/preferences_bus.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

PreferencesWatcher::PreferencesWatcher(QObject* parent) : QObject(parent) {
    QDBusConnection bus = suiteBus();
    if (!bus.isConnected()) return;
    // Any sender: every program of the suite may post.
    m_listening =
        bus.connect(QString(), QString::fromLatin1(kNotificationsPath),
                    QString::fromLatin1(kNotificationsInterface),
                    QString::fromLatin1(kPostedSignal), this, SLOT(posted(QString, QString)));
    m_service = new QDBusServiceWatcher(QString::fromLatin1(kPreferencesService), bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_service, &QDBusServiceWatcher::serviceRegistered, this,
            &PreferencesWatcher::editorAppeared);
    connect(m_service, &QDBusServiceWatcher::serviceUnregistered, this,
            &PreferencesWatcher::editorGone);
}

void PreferencesWatcher::posted(const QString& name, const QString& object) {
    if (object != QLatin1String(kNotificationObject)) return;
    if (name == QLatin1String(kDefaultsChangedName))
        emit defaultsChanged();
    else if (name == QLatin1String(kPreferencesLoadedName))
        emit preferencesLoaded();
}
