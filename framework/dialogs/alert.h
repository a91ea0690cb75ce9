// The one way to put a message or question in front of the user: title, text and up to three
// buttons answering 1 (default), 0 (alternate) and -1 (other).
#pragma once

#include "dialogs/views.h"

int runAlert(const Alert& alert);

int showAlert(const QString& title, const QString& text,
              const QString& defaultButton = QStringLiteral("OK"),
              const QString& alternateButton = QString(), const QString& otherButton = QString());

int showCriticalAlert(const QString& title, const QString& text,
                      const QString& defaultButton = QStringLiteral("OK"),
                      const QString& alternateButton = QString(),
                      const QString& otherButton = QString());

// A short message attached to a dialog (one button, answer 1).
void showSheet(const QString& message, const QString& button);

void beep();
