// The command line of a desktop program: the paths given (bytes, as the file system has them),
// --help, --version, the program's own options, and the options meant for Qt (-platform, ...),
// which are handed to QApplication untouched.
#pragma once

#include "framework_export.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <vector>

struct VXF_API ProgramCommandLine {
    QList<QByteArray> paths;
    bool help = false;
    bool version = false;
    bool bad = false; // an option of the program given wrongly
    // argv[0], the options for Qt, then a null pointer, as QApplication wants them.
    std::vector<char*> qtArguments;

    int qtArgc() const { return int(qtArguments.size()) - 1; }
};

// Answers whether option is one of the program's own; it may take the next argument by
// advancing i (and set line.bad when there is none).
using OwnOption = std::function<bool(const QByteArray& option, int argc, char** argv, int& i,
                                     ProgramCommandLine& line)>;

// True when option is one of Qt's own, which QApplication takes out of the command line later;
// takesValue (when given) says whether the next argument is its value.
VXF_API bool isQtOption(const QByteArray& option, bool* takesValue = nullptr);

// With takesPaths, arguments that are not options are paths, and so is every argument after
// "--"; without, they go to Qt like any option the program does not know.
VXF_API ProgramCommandLine parseProgramCommandLine(int argc, char** argv, bool takesPaths,
                                                   const OwnOption& own = {});
