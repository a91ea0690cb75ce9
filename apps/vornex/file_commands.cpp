// encrypt, decrypt and delete: the framework's operations behind terminal views.
#include "cli_common.h"
#include "commands.h"

#include "operations/decrypt.h"
#include "operations/delete.h"
#include "operations/encrypt.h"

#include <QDir>
#include <QFileInfo>

namespace cli {
namespace {

const char* const kEncryptHelp =
    "Usage: vornex encrypt [options] PATH...\n"
    "Encrypts every PATH (folders with everything inside) into one archive, named after the\n"
    "first item and placed in the folder the items have in common.\n"
    "\n"
    "  --algorithm NAME|ID    blowfish, des, newdes, safer-sk128, cast128, rc4 (or their ids)\n"
    "  --cbc, --no-cbc        chain cipher blocks, or not\n"
    "  --compress, --no-compress\n"
    "  --delete               securely delete the items once the archive is complete\n"
    "  --output ARCHIVE       write the archive there\n"
    "  --overwrite            replace an existing archive without asking\n"
    "  --yes                  answer yes to the questions that would be asked\n";

const char* const kDecryptHelp =
    "Usage: vornex decrypt [options] ARCHIVE...\n"
    "Extracts each archive into the folder that holds it.\n"
    "\n"
    "  --into DIR             extract into DIR instead (created when missing)\n"
    "  --member NAME          extract only this member (repeatable; default: all)\n"
    "  --overwrite            replace existing files without asking\n"
    "  --delete               securely delete the archive after a complete extraction\n"
    "  --restore-absolute     let an archive with absolute names write to those paths\n"
    "  --yes                  answer yes to the questions that would be asked\n";

const char* const kDeleteHelp =
    "Usage: vornex delete [--yes] PATH...\n"
    "Overwrites every file (and everything inside the folders) before removing it; links are\n"
    "removed as links.\n"
    "\n"
    "  --yes                  do not ask for confirmation\n";

const char* const kCommonHelp =
    "\n"
    "  --passphrase-file FILE the passphrase is the first line of FILE\n"
    "  --passphrase-fd N      the passphrase is the first line read from descriptor N\n"
    "  --batch                never ask (implied when stdin is not a terminal): a question\n"
    "                         that no flag answers fails the command\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage, 3 cancelled or unanswered, 4 items left out.\n";

int showHelp(const char* text) {
    printOut(QString::fromLatin1(text) + QString::fromLatin1(kCommonHelp).chopped(1));
    return kExitOk;
}

// Absolute, clean, links not resolved.
QString absolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool checkPaths(const QString& command, const QStringList& paths) {
    for (const QString& p : paths) {
        QFileInfo info(p);
        if (!info.exists() && !info.isSymLink()) {
            printError(command, QStringLiteral("\"%1\": no such file or folder").arg(p));
            return false;
        }
    }
    return true;
}

int exitStatusOf(const Session& session, const OperationOutcome& outcome) {
    switch (outcome.status) {
    case OperationStatus::Done:
        if (outcome.skipped > 0) {
            printError(session.command(),
                       QStringLiteral("%1 item(s) left out").arg(outcome.skipped));
            return kExitIncomplete;
        }
        return kExitOk;
    case OperationStatus::Cancelled:
        if (!session.refusedQuestion()) printError(session.command(), QStringLiteral("cancelled"));
        return kExitCancelled;
    case OperationStatus::Failed:
        break;
    }
    return session.refusedQuestion() ? kExitCancelled : kExitFailed;
}

// The answers --yes gives.
void presetYes(TtyViewFactory& views) {
    views.presetAlert(QStringLiteral("Vornex Decrypt"), 1);
    views.presetAlert(QStringLiteral("Encryption has been aborted"), 1);
    views.presetAlert(QStringLiteral("You have no sufficient priveleges"), -1);
    views.presetReminder(true);
}

} // namespace

int runEncrypt(const QStringList& args) {
    const QString command = QStringLiteral("encrypt");
    CommonOptions common;
    EncryptOptions options;
    bool yes = false;
    QStringList paths;
    const int parsed = parseArguments(
        command, args, 0, common, paths, [&](const OptionWord& w, int& i, QString& error) {
            if (w.name == QLatin1String("--algorithm"))
                return takeAlgorithm(args, i, w, options.algorithm, error);
            if (w.name == QLatin1String("--cbc") || w.name == QLatin1String("--no-cbc"))
                options.cbc = w.name == QLatin1String("--cbc");
            else if (w.name == QLatin1String("--compress") ||
                     w.name == QLatin1String("--no-compress"))
                options.compress = w.name == QLatin1String("--compress");
            else if (w.name == QLatin1String("--delete"))
                options.deleteAfter = true;
            else if (w.name == QLatin1String("--overwrite"))
                options.overwrite = true;
            else if (w.name == QLatin1String("--yes"))
                yes = true;
            else if (w.name != QLatin1String("--output"))
                return ParseResult::NotMine;
            else if (const std::optional<QString> v = optionValue(args, i, w); v && !v->isEmpty())
                options.archivePath = absolutePath(*v);
            else
                return error = QStringLiteral("--output needs a path"), ParseResult::Error;
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (common.help) return showHelp(kEncryptHelp);
    if (paths.isEmpty()) return usageError(command, QStringLiteral("no PATH given"));
    if (!checkPaths(command, paths)) return kExitFailed;
    for (QString& p : paths)
        p = absolutePath(p);

    Session session(command, common);
    if (!session.presetPassphraseFromOptions(common)) return kExitFailed;
    if (yes) presetYes(session.views());
    const OperationOutcome outcome = encryptFiles(paths, options);
    const int status = exitStatusOf(session, outcome);
    if (status == kExitOk) printOut(outcome.archivePath);
    return status;
}

int runDecrypt(const QStringList& args) {
    const QString command = QStringLiteral("decrypt");
    CommonOptions common;
    DecryptOptions options;
    bool yes = false;
    QStringList members;
    QStringList archives;
    const int parsed = parseArguments(
        command, args, 0, common, archives, [&](const OptionWord& w, int& i, QString& error) {
            if (w.name == QLatin1String("--delete"))
                options.deleteAfter = true;
            else if (w.name == QLatin1String("--overwrite"))
                options.overwrite = true;
            else if (w.name == QLatin1String("--restore-absolute"))
                options.restoreAbsolute = true;
            else if (w.name == QLatin1String("--yes"))
                yes = true;
            else if (w.name != QLatin1String("--member") && w.name != QLatin1String("--into"))
                return ParseResult::NotMine;
            else if (const std::optional<QString> v = optionValue(args, i, w); !v || v->isEmpty())
                return error = w.name + (w.name == QLatin1String("--member")
                                             ? QStringLiteral(" needs a name")
                                             : QStringLiteral(" needs a folder")),
                       ParseResult::Error;
            else if (w.name == QLatin1String("--member"))
                members << *v;
            else
                options.destination = absolutePath(*v);
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (common.help) return showHelp(kDecryptHelp);
    if (archives.isEmpty()) return usageError(command, QStringLiteral("no ARCHIVE given"));
    if (!checkPaths(command, archives)) return kExitFailed;
    if (!options.destination.isEmpty() && !QDir().mkpath(options.destination)) {
        printError(command, QStringLiteral("cannot create \"%1\"").arg(options.destination));
        return kExitFailed;
    }
    // Without --member everything is extracted; with it, exactly the members named.
    options.allItems = members.isEmpty();

    Session session(command, common);
    if (!session.presetPassphraseFromOptions(common)) return kExitFailed;
    if (yes) presetYes(session.views());
    if (!members.isEmpty()) session.views().presetMembers(members);
    int worst = kExitOk;
    for (const QString& archive : archives) {
        const int status = exitStatusOf(session, decryptFile(absolutePath(archive), options));
        if (status != kExitOk && worst == kExitOk) worst = status;
    }
    return worst;
}

int runDelete(const QStringList& args) {
    const QString command = QStringLiteral("delete");
    CommonOptions common;
    bool yes = false;
    QStringList paths;
    const int parsed =
        parseArguments(command, args, 0, common, paths, [&](const OptionWord& w, int&, QString&) {
            if (w.name != QLatin1String("--yes")) return ParseResult::NotMine;
            yes = true;
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (common.hasPassphraseSource())
        return usageError(command, QStringLiteral("secure deletion takes no passphrase"));
    if (common.help) {
        printOut(QString::fromLatin1(kDeleteHelp) +
                 QStringLiteral("  --batch                never ask: without --yes nothing is "
                                "deleted\n\nExit status: 0 done, 1 failed, 2 usage, 3 "
                                "cancelled or unanswered."));
        return kExitOk;
    }
    if (paths.isEmpty()) return usageError(command, QStringLiteral("no PATH given"));
    if (!checkPaths(command, paths)) return kExitFailed;
    for (QString& p : paths)
        p = absolutePath(p);

    Session session(command, common);
    if (yes) session.views().presetReminder(true);
    return exitStatusOf(session, deleteFiles(paths));
}

} // namespace cli
