/*
 * Reads the number of passes from the preferences, announces the password request, runs the helper
 * on the mount point and turns its result into true, or into a printed reason and false.
 */
#include "reserve_wipe.h"

#include "cli_common.h"

#include "files/path_text.h"
#include "preferences/preferences.h"
#include "wipe/reserve_helper.h"

namespace cli {

bool wipeReserve(const QString& command, const QByteArray& mountPoint) {
    const QString volume = displayPath(mountPoint);
    const int passes = Preferences::preferencesWithDomainName(kVornexDomain)
                           ->getInt(QStringLiteral("sdOverwriteHD"), 4);
    printOut(QStringLiteral("%1: the blocks kept for the superuser need an administrator's "
                            "password")
                 .arg(volume));
    const ReserveWipeResult result = wipeReserveAsAdministrator(mountPoint, passes);
    // The caller counts the volume's reserved bytes as overwritten on true.
    if (!result.reached)
        printError(command,
                   QStringLiteral("%1: the reserve was not wiped: %2").arg(volume, result.reason));
    return result.reached;
}

} // namespace cli
