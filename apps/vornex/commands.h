// The `vornex` subcommands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include <QStringList>

namespace cli {

int runEncrypt(const QStringList& args);
int runDecrypt(const QStringList& args);
int runList(const QStringList& args);
int runDelete(const QStringList& args);
int runWipe(const QStringList& args);
int runPrefs(const QStringList& args);

} // namespace cli
