// The closing action of a run (shut down, restart, log out) and the desktop facilities that carry
// it out: systemd-logind for shutting down and restarting, the desktop's session manager for
// logging out (GNOME, KDE Plasma, Xfce), logind's session Terminate where none of them runs.
#pragma once

#include "framework_export.h"

#include <QString>

enum class ClosingAction { ShutDown, Restart, LogOut };

// "Shut Down", "Restart", "Log Out".
VXF_API QString closingActionName(ClosingAction action);

struct VXF_API ClosingResult {
    enum Kind { Sent, NotFound, Failed };
    Kind kind = NotFound;
    int status = 0;   // Failed: the system's error number
    QString facility; // which one took (or refused) the request
};

class VXF_API ClosingFacility {
  public:
    virtual ~ClosingFacility() = default;
    // Hands the request over, asking the user where the facility does so.
    virtual ClosingResult send(ClosingAction action) = 0;
};

// The facilities on the system bus (logind) and the session bus (session managers).
class VXF_API DesktopClosingFacility : public ClosingFacility {
  public:
    ClosingResult send(ClosingAction action) override;
};
