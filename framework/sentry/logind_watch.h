// systemd-logind tells the agent before the computer shuts down or restarts
// (PrepareForShutdown), and waits for it as long as the agent holds a delay inhibitor, which it
// takes at start and gives back once its log-out work is done. It also says when the computer
// woke from sleep, so that the agent looks at its schedule at once.
#pragma once

#include "framework_export.h"

#include <QDBusUnixFileDescriptor>
#include <QObject>

class VXF_API LogindWatch : public QObject {
    Q_OBJECT

  public:
    explicit LogindWatch(QObject* parent = nullptr);
    // Listens on the system bus and takes the inhibitor; false without logind.
    bool start();
    // Gives the inhibitor back: the shutdown goes on.
    void release();
    // Takes it again (a shutdown was called off).
    bool inhibit();
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

  signals:
    void shutdownAhead();
    void shutdownCalledOff();
    // The computer woke from sleep (PrepareForSleep(false)).
    void wokeUp();

  private slots:
    void prepareForShutdown(bool active);
    void prepareForSleep(bool active);

  private:
    QDBusUnixFileDescriptor m_inhibitor;
};
