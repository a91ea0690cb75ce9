#include "cli_common.h"
#include "text_command.h"

#include <QStringList>

int main(int argc, char** argv) {
    cli::disableCoreDumps();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty()) return cli::usageError(QString(), QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("--version")) {
        cli::printOut(cli::versionText());
        return cli::kExitOk;
    }
    if (command == QLatin1String("text")) return runTextCommand(args);
    return cli::usageError(QString(), QStringLiteral("unknown command \"%1\"").arg(command));
}
