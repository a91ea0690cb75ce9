// The list of Firefox profiles, profiles.ini. It is outside input: whatever it says, only folders
// below its own folder or given as plain absolute paths come out of it.
#pragma once

#include <QByteArray>
#include <QList>

namespace history {

struct MozillaProfile {
    QByteArray folder;   // absolute path of the profile folder
    QByteArray relative; // the path below the profiles folder; empty for an absolute profile
};

// The profiles of the [ProfileN] sections of text, in file order, each once. root is the folder
// that holds profiles.ini. A relative path joins root; an absolute one stands as it is. Paths
// with a ".." component, a NUL byte or nothing in them are passed over.
QList<MozillaProfile> parseProfilesIni(const QByteArray& text, const QByteArray& root);

} // namespace history
