#include "text_command.h"

#include <cstdio>

int runTextCommand(const QStringList&) {
    std::fputs("vornex text: not available in this build\n", stderr);
    return 2;
}
