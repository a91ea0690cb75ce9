// The preferences program's side of the session bus (prefpane/preferences_bus.h has the names):
// one running window per session. The first start registers its object and owns the service
// name; a later start asks that window to switch to its tab and ends.
#pragma once

#include "framework_export.h"

#include "programs/single_instance.h"

#include <QObject>
#include <QString>

#include <functional>

class VXF_API PreferencesService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vornexsoft.Preferences")

  public:
    // First: switchToTab calls arrive here.
    using Role = InstanceRole;

    // switcher selects a tab and brings the window to the front; currentTab names the tab shown.
    PreferencesService(std::function<void(const QString&)> switcher,
                       std::function<QString()> currentTab, QObject* parent = nullptr);
    ~PreferencesService() override;

    // Registers the object and claims the name, or hands tab (empty: none, only to the front)
    // to the window that owns it.
    Role start(const QString& tab);
    Role role() const { return m_role; }
    // Once the window is ready: "Preferences Loaded".
    void announceLoaded();
    // Gives the name up (the window is closing): launchers waiting for a change stop waiting.
    void release();

  public slots:
    // Selects the first tab with that label (an unknown label changes nothing) and brings the
    // window to the front.
    Q_SCRIPTABLE void switchToTab(const QString& label);
    // The label of the tab shown.
    Q_SCRIPTABLE QString currentTab() const;

  private:
    std::function<void(const QString&)> m_switcher;
    std::function<QString()> m_currentTab;
    Role m_role = Role::Alone;
    bool m_registered = false;
};
