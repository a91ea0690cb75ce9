// The lists of files and folders the settings edit (the auto-crypt list, a check's items to
// delete): how a row reads, and where the open panel starts for an entry.
#pragma once

#include "framework_export.h"

#include "settings/settings_views.h"

#include <QString>
#include <QStringList>

// The path, or "(not found) <path>" when nothing exists there (a dangling link counts as
// something).
VXF_API QString itemRowText(const QString& path);
VXF_API QStringList itemRows(const QStringList& paths);

// The panel for one item, starting in the entry's folder with its name proposed.
VXF_API ItemChoice choiceForEntry(const QString& path);

// Appends each path after removing the entries equal to it, so a path already listed moves to
// the end instead of appearing twice.
VXF_API void appendMovingDuplicates(QStringList& list, const QStringList& paths);

// "~" and "~/..." with the home folder put in.
VXF_API QString expandTilde(const QString& path);
