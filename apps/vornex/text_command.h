// `vornex text encrypt|decrypt`: armoured text blocks between stdin and stdout.
#pragma once

#include "cli_common.h"

// args: everything after "text" on the command line. Returns the process exit status.
int runTextCommand(const cli::Args& args);
