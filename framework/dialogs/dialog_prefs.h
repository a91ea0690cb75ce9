// The few preference values the dialogs read and write, fetched afresh at every use.
#pragma once

#include <QString>

namespace dialogprefs {

bool getBool(const QString& key, bool fallback);
void setBool(bool value, const QString& key);

} // namespace dialogprefs
