// `vornex`: encrypt, decrypt, list, securely delete and wipe from the terminal.
#include "cli_common.h"
#include "commands.h"
#include "text_command.h"

#include <QStringList>

namespace {

const char* const kHelp =
    "Usage: vornex COMMAND [options] ...\n"
    "\n"
    "  encrypt [options] PATH...       one archive of all PATHs\n"
    "  decrypt [options] ARCHIVE...    each archive extracted beside it\n"
    "  list    [options] ARCHIVE       the members, one per line (--json: an array)\n"
    "  delete  [--yes] PATH...         secure deletion\n"
    "  wipe    free-space MOUNTPOINT... | slack PATH... | memory\n"
    "  prefs   list | get KEY | set KEY VALUE | reset\n"
    "  text    encrypt | decrypt       armoured text between stdin and stdout\n"
    "\n"
    "  --version                       the engine's version\n"
    "  COMMAND --help                  the options of a command\n"
    "\n"
    "Passphrases are asked on the terminal, or read with --passphrase-file FILE or\n"
    "--passphrase-fd N; never from the command line or the environment.";

} // namespace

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
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        cli::printOut(QString::fromLatin1(kHelp));
        return cli::kExitOk;
    }
    if (command == QLatin1String("encrypt")) return cli::runEncrypt(args);
    if (command == QLatin1String("decrypt")) return cli::runDecrypt(args);
    if (command == QLatin1String("list")) return cli::runList(args);
    if (command == QLatin1String("delete")) return cli::runDelete(args);
    if (command == QLatin1String("wipe")) return cli::runWipe(args);
    if (command == QLatin1String("prefs")) return cli::runPrefs(args);
    if (command == QLatin1String("text")) return runTextCommand(args);
    return cli::usageError(QString(), QStringLiteral("unknown command \"%1\"").arg(command));
}
