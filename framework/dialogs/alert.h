// The one way to put a message or question in front of the user: title, text and up to three
// buttons answering 1 (default), 0 (alternate) and -1 (other).
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"

VXF_API int runAlert(const Alert& alert);

// Whether a button's words destroy something ("Delete", "Wipe", "Replace", ...).
VXF_API bool isDestroyingButton(const QString& label);

VXF_API int showAlert(const QString& title, const QString& text,
                      const QString& defaultButton = QStringLiteral("OK"),
                      const QString& alternateButton = QString(),
                      const QString& otherButton = QString());

VXF_API int showCriticalAlert(const QString& title, const QString& text,
                              const QString& defaultButton = QStringLiteral("OK"),
                              const QString& alternateButton = QString(),
                              const QString& otherButton = QString());

// A short message attached to a dialog (one button, answer 1).
VXF_API void showSheet(const QString& message, const QString& button);

VXF_API void beep();
