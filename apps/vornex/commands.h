// The `vornex` subcommands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include "cli_common.h"

namespace cli {

int runEncrypt(const Args& args);
int runDecrypt(const Args& args);
int runList(const Args& args);
int runDelete(const Args& args);
int runWipe(const Args& args);
int runPrefs(const Args& args);

} // namespace cli
