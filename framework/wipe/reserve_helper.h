// The superuser's reserve of an ext2/3/4 volume, wiped as administrator: the helper
// vornex-wipe-reserve started through pkexec, which asks for an administrator's password under
// its own polkit action. Shared by `vornex wipe free-space --reserve` and Vornex Wipe.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QString>

struct VXF_API ReserveWipeResult {
    bool reached = false;
    // Why the reserve was not reached, naming the volume's cause; empty when reached.
    QString reason;
};

// Runs the helper on the volume mounted at mountPoint with passes overwrites (1 to 35) and
// waits for it. The helper's own report goes to the inherited stdout and stderr.
VXF_API ReserveWipeResult wipeReserveAsAdministrator(const QByteArray& mountPoint, int passes);

// Tests only: the program started in place of /usr/bin/pkexec and the helper it is given
// (empty: pkexec and the suite's helper again).
VXF_API void setReserveLauncherForTesting(const QByteArray& launcher, const QString& helper);
