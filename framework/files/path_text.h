// File names as text for people. A name is bytes and need not be valid UTF-8; it may also hold
// control characters that would act on a terminal. Shown names are therefore escaped, without
// losing anything: two different names never look the same.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QString>

// The text of a name or path: valid UTF-8 without control characters is shown as it is.
// Otherwise every byte that is not part of a printable UTF-8 character is written as \xHH and a
// backslash as \\ (a name that merely looks like an escape, such as "caf\xE9" typed with a
// backslash, is escaped too, so it cannot be mistaken for the byte).
VXF_API QString displayPath(const QByteArray& path);

// The bytes of text that came from the user (a command line, a dialog): UTF-8.
inline QByteArray pathFromText(const QString& text) {
    return text.toUtf8();
}
