// The superuser's reserve of a volume, wiped as administrator: `vornex wipe free-space
// --reserve` hands the volume to vornex-wipe-reserve through pkexec, which asks for an
// administrator's password under its own polkit action.
#pragma once

#include <QByteArray>
#include <QString>

namespace cli {

// Runs the helper on the volume mounted at mountPoint with the disk passes of the settings.
// True when it reached the reserve (its own report is on stdout and stderr); false, with a
// message naming the reason, when it did not.
bool wipeReserve(const QString& command, const QByteArray& mountPoint);

} // namespace cli
