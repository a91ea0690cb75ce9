// The few preference values the dialogs read and write, fetched afresh at every use.
#pragma once

#include "framework_export.h"

#include <QString>

namespace dialogprefs {

VXF_API bool getBool(const QString& key, bool fallback);
VXF_API void setBool(bool value, const QString& key);

} // namespace dialogprefs
