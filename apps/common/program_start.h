// The first steps of a desktop program, before its services (program_services.h).
#pragma once

#include <QString>

// After QApplication took its own options out of the command line: an option left over is
// unknown. Prints "PROGRAM: unknown option ..." and the usage to stderr and answers 2; -1 when
// nothing is left over.
int refuseUnknownOptions(int argc, char** argv, const QString& usage);

// Names the application (its executable, its name in windows, its desktop entry, the suite's
// version), loads the suite's resources and sets the program's icon: the desktop theme's, else
// iconResource. The program's own resources are registered before.
void nameProgram(const QString& executable, const QString& displayName,
                 const QString& iconResource);
