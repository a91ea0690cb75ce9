// The suite's programs find each other next to their own executable: in an installed suite they
// share one bin folder; in a build tree each lives in apps/<name>/ under the build's top folder.
#pragma once

#include "framework_export.h"

#include <QString>

// The executable of the suite's program name, or empty when there is none. fromDir is the
// folder of the asking program (empty: the running program's own).
VXF_API QString suiteProgramPath(const QString& name, const QString& fromDir = QString());

// A file this user may run.
VXF_API bool isExecutableFile(const QString& path);
