// `vornex text encrypt|decrypt`: armoured text blocks between stdin and stdout.
#pragma once

#include <QStringList>

// args: everything after "text" on the command line. Returns the process exit status.
int runTextCommand(const QStringList& args);
