// Conversions between stored preference values (as read back from a domain file) and the
// typed fields of the framework. Stored numbers may come back as int, qlonglong or double.
#pragma once

#include "framework_export.h"

#include <QString>
#include <QVariant>

#include <cstdint>

// True when v is a number or a boolean, the only values the integer and boolean reads accept.
VXF_API bool prefIsNumber(const QVariant& v);
// v as a 64-bit integer (truncated toward zero, saturated); 0 unless prefIsNumber(v).
VXF_API int64_t prefInteger(const QVariant& v);
// The low 8 bits of the value, as an unsigned 8-bit field reads a stored number; 0 for
// anything that is not a number.
VXF_API uint8_t prefUInt8(const QVariant& v);
// The string form of a value: strings as they are, numbers in decimal, booleans as 1 or 0;
// ok is false for values without one (arrays, dictionaries, null).
VXF_API QString prefString(const QVariant& v, bool* ok);
