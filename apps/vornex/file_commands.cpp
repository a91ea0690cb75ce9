// encrypt, decrypt and delete: the framework's operations behind terminal views.
#include "cli_common.h"
#include "commands.h"

#include "files/item_path.h"
#include "files/path_text.h"
#include "operations/decrypt.h"
#include "operations/delete.h"
#include "operations/encrypt.h"
#include "operations/op_support.h"
#include "preferences/preferences.h"

#include <sys/stat.h>

namespace cli {
namespace {

const char* const kEncryptHelp =
    "Usage: vornex encrypt [options] PATH...\n"
    "Encrypts every PATH (folders with everything inside) into one archive, named after the\n"
    "first item and placed in the folder the items have in common. The archive is written\n"
    "under a temporary name and takes its name only when complete: a failure or an interruption\n"
    "never leaves a partial archive and never harms a file of that name.\n"
    "\n"
    "Links to files are stored as the files' bytes. Items that cannot be stored as they are\n"
    "(links to folders, links to nothing, pipes, sockets, devices, unreadable folders) are left\n"
    "out and named; the status is then 4.\n"
    "\n"
    "  --algorithm NAME|ID    blowfish, des, newdes, safer-sk128, cast128, rc4 (or their ids)\n"
    "  --cbc, --no-cbc        chain cipher blocks, or not\n"
    "  --compress, --no-compress\n"
    "  --delete               securely delete the items once the archive is complete and was\n"
    "                         read back whole (not when anything was left out)\n"
    "  --allow-home-or-volume with --delete, also destroy a home folder or the mount point of\n"
    "                         a volume named as a PATH; --yes alone does not answer that\n"
    "  --output ARCHIVE       write the archive there (not inside the items)\n"
    "  --overwrite            replace an existing archive without asking\n"
    "  --yes                  answer yes to the questions that would be asked (skip unreadable\n"
    "                         files; destroy files that have other names)\n";

const char* const kDecryptHelp =
    "Usage: vornex decrypt [options] ARCHIVE...\n"
    "Extracts each archive into the folder that holds it. Every file is written under a\n"
    "temporary name and takes its name only when complete: a damaged archive or an\n"
    "interruption never leaves a partial file and never harms an existing one.\n"
    "\n"
    "  --into DIR             extract into DIR instead (created when needed)\n"
    "  --member NAME          extract only this member, exactly as listed (repeatable; a folder\n"
    "                         brings everything inside it; default: all)\n"
    "  --overwrite            replace existing files without asking\n"
    "  --delete               securely delete the archive after every member came back\n"
    "  --restore-absolute     let an archive with absolute names write to those paths\n"
    "  --yes                  answer yes to the questions that would be asked\n";

const char* const kDeleteHelp =
    "Usage: vornex delete [--yes] PATH...\n"
    "Overwrites every file (and everything inside the folders) before removing it. Links are\n"
    "removed as links: what they point to is never touched, and a folder replaced by a link\n"
    "while the deletion runs is never followed. A volume mounted inside a folder is not\n"
    "entered: it is left out and named. A file with other names (hard links) is destroyed\n"
    "under all of them; you are told. \".\", \"..\" and \"/\" are refused.\n"
    "\n"
    "  --yes                  do not ask for confirmation\n"
    "  --allow-home-or-volume also destroy a home folder or the mount point of a volume named\n"
    "                         as a PATH (with everything on that volume); --yes alone does not\n"
    "                         answer that question\n"
    "  --batch                never ask: without --yes nothing is deleted\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage, 3 cancelled or unanswered, 4 items left out.\n";

const char* const kCommonHelp =
    "\n"
    "  --passphrase-file FILE the passphrase is the first line of FILE (a regular file or a\n"
    "                         pipe; at most 255 bytes)\n"
    "  --passphrase-fd N      the passphrase is the first line read from descriptor N\n"
    "  --batch                never ask (implied when stdin is not a terminal): a question\n"
    "                         that no flag answers fails the command, and nothing is destroyed\n"
    "                         without --yes\n"
    "  --help                 this text\n"
    "\n"
    "Ctrl-C, SIGTERM and SIGHUP cancel. Exit status: 0 done, 1 failed, 2 usage, 3 cancelled or\n"
    "unanswered, 4 items left out.\n";

int showHelp(const char* text) {
    printOut(QString::fromLatin1(text) + QString::fromLatin1(kCommonHelp).chopped(1));
    return kExitOk;
}

// Every path must name something (a link to nothing is something).
bool checkPaths(const QString& command, const Args& paths) {
    for (const QByteArray& p : paths) {
        struct stat st;
        if (::lstat(p.constData(), &st) != 0) {
            printError(command,
                       QStringLiteral("\"%1\": %2").arg(displayPath(p), ops::systemReason(errno)));
            return false;
        }
    }
    return true;
}

Args absolutePaths(const Args& paths) {
    Args out;
    for (const QByteArray& p : paths)
        out << absolutePath(p);
    return out;
}

// The things to tell besides the status: items left out, files that had other names, notes.
void reportDetails(const Session& session, const OperationOutcome& outcome) {
    for (const LeftOutItem& item : outcome.leftOut)
        printError(session.command(),
                   QStringLiteral("left out \"%1\": %2").arg(displayPath(item.path), item.reason));
    for (const QByteArray& path : outcome.otherLinks)
        printError(session.command(),
                   QStringLiteral("\"%1\" had other names (hard links); its data is gone under "
                                  "every one of them")
                       .arg(displayPath(path)));
    for (const QString& note : outcome.notes)
        printError(session.command(), note);
}

int exitStatusOf(const Session& session, const OperationOutcome& outcome) {
    reportDetails(session, outcome);
    if (session.views().presetFailed()) return kExitFailed;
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
    views.presetAlert(QStringLiteral("You do not have sufficient privileges"), -1);
    views.presetAlert(ops::kOtherNamesTitle, 1);
    views.presetReminder(true);
}

// In batch mode nothing is destroyed without --yes.
bool mayDestroy(const QString& command, const CommonOptions& common, bool yes, const char* what) {
    if (yes || !common.batch()) return true;
    printError(command, QStringLiteral("%1 in batch mode needs --yes").arg(QLatin1String(what)));
    return false;
}

} // namespace

int runEncrypt(const Args& args) {
    const QString command = QStringLiteral("encrypt");
    CommonOptions common;
    EncryptOptions options;
    bool yes = false;
    bool wholePlaces = false;
    Args paths;
    const int parsed = parseArguments(
        command, args, 0, common, paths, [&](const OptionWord& w, int& i, QString& error) {
            if (w.name == "--algorithm") return takeAlgorithm(args, i, w, options.algorithm, error);
            if (w.name == "--cbc" || w.name == "--no-cbc")
                options.cbc = w.name == "--cbc";
            else if (w.name == "--compress" || w.name == "--no-compress")
                options.compress = w.name == "--compress";
            else if (w.name == "--delete")
                options.deleteAfter = true;
            else if (w.name == "--overwrite")
                options.overwrite = true;
            else if (w.name == "--yes")
                yes = true;
            else if (w.name == "--allow-home-or-volume")
                wholePlaces = true;
            else if (w.name != "--output")
                return ParseResult::NotMine;
            else if (const std::optional<QByteArray> v = optionValue(args, i, w);
                     v && !v->isEmpty())
                options.archivePath = absolutePath(*v);
            else
                return error = QStringLiteral("--output needs a path"), ParseResult::Error;
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (common.help) return showHelp(kEncryptHelp);
    if (paths.isEmpty()) return usageError(command, QStringLiteral("no PATH given"));
    if (!checkPaths(command, paths)) return kExitFailed;
    if (options.deleteAfter && !mayDestroy(command, common, yes, "--delete")) return kExitCancelled;

    Session session(command, common);
    if (!session.presetPassphraseFromOptions(common)) return kExitFailed;
    if (yes) presetYes(session.views());
    if (wholePlaces) session.views().presetAlert(kWholePlaceTitle, 1);
    // Items that cannot be stored are named and counted; the rest is encrypted.
    session.views().presetAlert(kLeftOutTitle, 1);
    const OperationOutcome outcome = encryptFiles(absolutePaths(paths), options);
    const int status = exitStatusOf(session, outcome);
    if (status == kExitOk || status == kExitIncomplete) printOut(displayPath(outcome.archivePath));
    return status;
}

int runDecrypt(const Args& args) {
    const QString command = QStringLiteral("decrypt");
    CommonOptions common;
    DecryptOptions options;
    bool yes = false;
    QStringList members;
    Args archives;
    const int parsed = parseArguments(
        command, args, 0, common, archives, [&](const OptionWord& w, int& i, QString& error) {
            if (w.name == "--delete")
                options.deleteAfter = true;
            else if (w.name == "--overwrite")
                options.overwrite = true;
            else if (w.name == "--restore-absolute")
                options.restoreAbsolute = true;
            else if (w.name == "--yes")
                yes = true;
            else if (w.name != "--member" && w.name != "--into")
                return ParseResult::NotMine;
            else if (const std::optional<QByteArray> v = optionValue(args, i, w);
                     !v || v->isEmpty())
                return error = textOf(w.name) + (w.name == "--member"
                                                     ? QStringLiteral(" needs a name")
                                                     : QStringLiteral(" needs a folder")),
                       ParseResult::Error;
            else if (w.name == "--member")
                members << displayPath(*v); // the list shows names this way
            else
                options.destination = absolutePath(*v);
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (common.help) return showHelp(kDecryptHelp);
    if (archives.isEmpty()) return usageError(command, QStringLiteral("no ARCHIVE given"));
    if (!checkPaths(command, archives)) return kExitFailed;
    if (options.deleteAfter && !mayDestroy(command, common, yes, "--delete")) return kExitCancelled;
    // Without --member everything is extracted; with it, exactly the members named.
    options.allItems = members.isEmpty();

    Session session(command, common);
    if (!session.presetPassphraseFromOptions(common)) return kExitFailed;
    if (yes) presetYes(session.views());
    if (!members.isEmpty()) session.views().presetMembers(members);
    int worst = kExitOk;
    for (const QByteArray& archive : archives) {
        const int status = exitStatusOf(session, decryptFile(absolutePath(archive), options));
        if (status != kExitOk && worst == kExitOk) worst = status;
    }
    return worst;
}

int runDelete(const Args& args) {
    const QString command = QStringLiteral("delete");
    CommonOptions common;
    bool yes = false;
    bool wholePlaces = false;
    Args paths;
    const int parsed =
        parseArguments(command, args, 0, common, paths, [&](const OptionWord& w, int&, QString&) {
            if (w.name == "--yes")
                yes = true;
            else if (w.name == "--allow-home-or-volume")
                wholePlaces = true;
            else
                return ParseResult::NotMine;
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (common.hasPassphraseSource())
        return usageError(command, QStringLiteral("secure deletion takes no passphrase"));
    if (common.help) {
        printOut(QString::fromLatin1(kDeleteHelp).chopped(1));
        return kExitOk;
    }
    if (paths.isEmpty()) return usageError(command, QStringLiteral("no PATH given"));
    // As rm does: the folder one is in, the one above it and the root are never deleted.
    for (const QByteArray& p : paths)
        if (isRefusedItemName(p))
            return printError(command, QStringLiteral("refusing to delete \"%1\": \".\", \"..\" "
                                                      "and \"/\" are never deleted")
                                           .arg(displayPath(p))),
                   kExitFailed;
    if (!checkPaths(command, paths)) return kExitFailed;
    if (!mayDestroy(command, common, yes, "secure deletion")) return kExitCancelled;

    Session session(command, common);
    if (wholePlaces) session.views().presetAlert(kWholePlaceTitle, 1);
    if (yes) {
        presetYes(session.views());
    } else if (!ops::prefs().getBool(QStringLiteral("sdRemindDelete"), true)) {
        // Without the reminder the windowed programs go ahead; a command line still asks.
        const std::optional<QString> line = session.views().readLine(
            QStringLiteral("The items will be overwritten and deleted; they cannot be recovered. "
                           "Go on [y/N]? "));
        const QString typed = line ? line->trimmed().toLower() : QString();
        if (typed != QLatin1String("y") && typed != QLatin1String("yes")) {
            printError(command, QStringLiteral("cancelled"));
            return kExitCancelled;
        }
    }
    return exitStatusOf(session, deleteFiles(absolutePaths(paths)));
}

} // namespace cli
