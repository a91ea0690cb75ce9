#include "programs/command_line.h"

bool isQtOption(const QByteArray& option, bool* takesValue) {
    static const char* const kWithValue[] = {"-platform",        "-platformpluginpath",
                                             "-platformtheme",   "-plugin",
                                             "-qmljsdebugger",   "-style",
                                             "-stylesheet",      "-session",
                                             "-display",         "-geometry",
                                             "-title",           "-name",
                                             "-qwindowgeometry", "-qwindowicon",
                                             "-qwindowtitle"};
    static const char* const kFlags[] = {"-reverse", "-widgetcount", "-nograb",
                                         "-dograb",  "-sync",        "-testability"};
    const QByteArray name = option.startsWith("--") ? option.mid(1) : option;
    bool withValue = false;
    bool known = false;
    for (const char* qt : kWithValue)
        if (name == qt) known = withValue = true;
    for (const char* qt : kFlags)
        if (name == qt) known = true;
    if (takesValue) *takesValue = withValue;
    return known || name.startsWith("-qmljsdebugger=") || name.startsWith("-style=");
}

ProgramCommandLine parseProgramCommandLine(int argc, char** argv, bool takesPaths,
                                           const OwnOption& own) {
    ProgramCommandLine line;
    line.qtArguments.push_back(argv[0]);
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const bool option = argument.startsWith('-') && argument != "-";
        if (takesPaths && (endOfOptions || !option)) {
            line.paths << argument;
        } else if (takesPaths && argument == "--") {
            endOfOptions = true;
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (!(own && own(argument, argc, argv, i, line))) {
            line.qtArguments.push_back(argv[i]);
            bool takesValue = false;
            if (isQtOption(argument, &takesValue) && takesValue && i + 1 < argc)
                line.qtArguments.push_back(argv[++i]);
        }
    }
    line.qtArguments.push_back(nullptr);
    return line;
}
