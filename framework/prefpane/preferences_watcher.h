// The suite's notifications and the preferences program's comings and goings, as Qt signals on
// the thread that made the watcher. Long-lived programs (the agent, the editors) keep one to
// learn of changed settings; the launcher keeps one for its flags. Needs an application object
// and its event loop; without a session bus it stays silent.
#pragma once

#include "framework_export.h"

#include <QObject>
#include <QString>

class QDBusServiceWatcher;

class VXF_API PreferencesWatcher : public QObject {
    Q_OBJECT

  public:
    explicit PreferencesWatcher(QObject* parent = nullptr);

    // Whether notifications can arrive at all.
    bool isListening() const { return m_listening; }

  signals:
    // "Defaults Changed": some program stored the shared settings.
    void defaultsChanged();
    // "Preferences Loaded": the preferences program is up.
    void preferencesLoaded();
    // The preferences program's service name got an owner, or lost it (the window was closed
    // or the program ended).
    void editorAppeared();
    void editorGone();

  private slots:
    void posted(const QString& name, const QString& object);

  private:
    QDBusServiceWatcher* m_service = nullptr;
    bool m_listening = false;
};
