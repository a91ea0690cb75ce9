#include "programs/command_line.h"

namespace {

// Qt's own options that take the next argument as their value.
bool qtOptionTakesValue(const QByteArray& option) {
    static const char* const kWithValue[] = {"-platform",        "-platformpluginpath",
                                             "-platformtheme",   "-plugin",
                                             "-qmljsdebugger",   "-style",
                                             "-stylesheet",      "-session",
                                             "-display",         "-geometry",
                                             "-title",           "-name",
                                             "-qwindowgeometry", "-qwindowicon",
                                             "-qwindowtitle"};
    QByteArray name = option.startsWith("--") ? option.mid(1) : option;
    for (const char* known : kWithValue)
        if (name == known) return true;
    return false;
}

} // namespace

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
            if (qtOptionTakesValue(argument) && i + 1 < argc) line.qtArguments.push_back(argv[++i]);
        }
    }
    line.qtArguments.push_back(nullptr);
    return line;
}
