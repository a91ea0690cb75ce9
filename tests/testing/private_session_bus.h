// A session bus of the test binary's own, so that the tests neither need the user's nor disturb
// it; it ends with the binary, however that ends.
#pragma once

#include <QProcess>

class PrivateSessionBus {
  public:
    // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it; false without dbus-daemon.
    bool start();
    ~PrivateSessionBus();

  private:
    QProcess m_daemon;
};
