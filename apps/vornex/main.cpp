// `vornex`: encrypt, decrypt, list, securely delete and wipe from the terminal.
#include "cli_common.h"
#include "commands.h"
#include "text_command.h"

#include "files/path_text.h"
#include "secure/core_dumps.h"

namespace {

const char* const kHelp =
    "Usage: vornex COMMAND [options] ...\n"
    "\n"
    "  encrypt [options] PATH...       one archive of all PATHs\n"
    "  decrypt [options] ARCHIVE...    each archive extracted beside it\n"
    "  list    [options] ARCHIVE       the members, one per line (--json: an array)\n"
    "  delete  [--yes] PATH...         secure deletion (--allow-home-or-volume to destroy a\n"
    "                                  home folder or a mounted volume named as a PATH)\n"
    "  wipe    free-space PATH... | slack PATH... | memory [--yes]\n"
    "  prefs   list | get KEY | set KEY VALUE | reset\n"
    "  text    encrypt | decrypt       armoured text between stdin and stdout\n"
    "\n"
    "  --version                       the engine's version\n"
    "  COMMAND --help                  the options of a command\n"
    "\n"
    "Passphrases are asked on the terminal, or read with --passphrase-file FILE or\n"
    "--passphrase-fd N; never from the command line or the environment. A passphrase is at\n"
    "most 255 bytes; a longer one is refused, never cut.\n"
    "\n"
    "File names are taken as the bytes they are; where one reaches the terminal, control\n"
    "characters and bytes that are not UTF-8 are shown escaped (\\xHH, and \\\\ for a backslash).\n"
    "--batch (implied when stdin is not a terminal) never asks: a question that no flag answers\n"
    "fails the command, and nothing is destroyed without --yes. Ctrl-C, SIGTERM and SIGHUP\n"
    "cancel; files being written are never left half-written under their names.\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage, 3 cancelled or unanswered, 4 done but items left\n"
    "out.";

} // namespace

int main(int argc, char** argv) {
    disableCoreDumps();
    cli::Args args = cli::argumentsOf(argc, argv);
    if (args.isEmpty()) return cli::usageError(QString(), QStringLiteral("no command given"));
    const QByteArray command = args.takeFirst();
    if (command == "--version") return cli::finish(cli::printOut(cli::versionText()));
    if (command == "--help" || command == "-h" || command == "help")
        return cli::finish(cli::printOut(QString::fromLatin1(kHelp)));
    if (command == "encrypt") return cli::runEncrypt(args);
    if (command == "decrypt") return cli::runDecrypt(args);
    if (command == "list") return cli::runList(args);
    if (command == "delete") return cli::runDelete(args);
    if (command == "wipe") return cli::runWipe(args);
    if (command == "prefs") return cli::runPrefs(args);
    if (command == "text") return runTextCommand(args);
    return cli::usageError(QString(),
                           QStringLiteral("unknown command \"%1\"").arg(displayPath(command)));
}
