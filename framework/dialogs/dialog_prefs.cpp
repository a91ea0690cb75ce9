#include "dialogs/dialog_prefs.h"

#include "preferences/preferences.h"

namespace dialogprefs {

bool getBool(const QString& key, bool fallback) {
    return Preferences::preferencesWithDomainName(kVornexDomain)->getBool(key, fallback);
}

void setBool(bool value, const QString& key) {
    Preferences::preferencesWithDomainName(kVornexDomain)->setBool(value, key);
}

} // namespace dialogprefs
