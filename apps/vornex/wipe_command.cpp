// wipe: free space, file slack, free memory, through the framework's wipe operations behind
// terminal views.
#include "cli_common.h"
#include "commands.h"
#include "reserve_wipe.h"

#include "operations/wipe.h"
#include "vornex/sdk.h"

#include "files/path_text.h"

#include <cerrno>

#include <cstring>
#include <sys/stat.h>

namespace cli {
namespace {

const char* const kWipeHelp =
    "Usage: vornex wipe free-space [options] PATH...\n"
    "       vornex wipe slack [options] PATH...\n"
    "       vornex wipe memory [options]\n"
    "Overwrites, with the passes set in the preferences (sdOverwriteHD, sdOverwriteMem):\n"
    "  free-space  the free space of the volume holding each PATH: a temporary file takes all\n"
    "              the free space this user may fill, then goes. On ext2/3/4 only root reaches\n"
    "              the blocks kept for the superuser (5 % by default); run as another user the\n"
    "              command says how much stayed out of reach. Afterwards the free blocks are\n"
    "              trimmed where the disk can discard them (root only).\n"
    "  slack       the unused end of each file's last block (folders: every file inside).\n"
    "              Links are never followed: links, pipes, sockets and devices are left alone.\n"
    "              Each file is held against other programs' writes while its slack is\n"
    "              wiped: a file open in another program, or not this user's (unless root),\n"
    "              is left as it was and named; one opened meanwhile ends its wipe at once.\n"
    "  memory      free memory, never more than the system can spare (MemAvailable less\n"
    "              max(64 MiB, 5 %)), held by a child process the OOM killer takes first;\n"
    "              swap only as far as that pushes other memory out.\n"
    "Where overwriting in place cannot reach old data (copy-on-write, log-structured, journaled\n"
    "data, network and FUSE file systems, overlays, solid-state disks) a warning says so and the\n"
    "wipe goes on. Ctrl-C cancels.\n"
    "\n"
    "  --reserve              free-space: also overwrite the blocks ext2/3/4 keep for the\n"
    "                         superuser, where recent deletions often lie, as administrator\n"
    "                         (vornex-wipe-reserve through pkexec: asks for an administrator's\n"
    "                         password)\n"
    "  --yes                  remove the temporary file an interrupted free-space wipe left\n"
    "                         behind without asking; let a memory wipe start in batch mode\n"
    "  --batch                never ask (implied when stdin is not a terminal): the leftover\n"
    "                         file is kept unless --yes, a memory wipe refused unless --yes\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage, 3 cancelled or unanswered, 4 done but incomplete\n"
    "(free space out of reach, items left alone).\n";

// The name free-space wipes of this program record their fill file under.
const char* const kRecoveryName = "vornex";

QString amount(uint64_t bytes) {
    return QStringLiteral("%1 bytes (%2 MB)").arg(bytes).arg(double(bytes) / 1e6, 0, 'f', 1);
}

QString errorText(int32_t code) {
    return QString::fromUtf8(GetErrorText(code));
}

// The exit status of an outcome; incomplete: done, but not all of it.
int statusOf(const Session& session, const OperationOutcome& outcome, bool incomplete) {
    if (outcome.status == OperationStatus::Cancelled) {
        if (!session.refusedQuestion()) printError(session.command(), QStringLiteral("cancelled"));
        return kExitCancelled;
    }
    if (session.refusedQuestion()) return kExitCancelled;
    if (outcome.status == OperationStatus::Failed) return kExitFailed;
    return incomplete ? kExitIncomplete : kExitOk;
}

int freeSpace(Session& session, const QList<QByteArray>& paths, bool reserve) {
    const QString& command = session.command();
    const FreeSpaceWipeReport report = wipeFreeSpace(paths, kRecoveryName);
    uint64_t reached = 0; // of the reserves, by the administrator's helper
    if (report.leftover.state == LeftoverFill::Kept)
        printError(command, QStringLiteral("the temporary file of an interrupted wipe was kept: "
                                           "%1 (--yes removes it)")
                                .arg(displayPath(report.leftover.path)));
    for (const QByteArray& held : report.leftover.running)
        printError(command, QStringLiteral("the temporary file of a wipe still running was left "
                                           "alone: %1")
                                .arg(displayPath(held)));
    for (const VolumeWipeReport& v : report.volumes) {
        const QString volume = displayPath(v.mountPoint.isEmpty() ? v.path : v.mountPoint);
        if (v.code != kVxOK) {
            if (v.code != kVxErrCancelled)
                printError(command, QStringLiteral("%1: %2").arg(volume, errorText(v.code)));
            continue;
        }
        printOut(QStringLiteral("%1: %2 of free space overwritten")
                     .arg(volume, amount(v.space.filledBytes)));
        if (v.space.reservedBytes > 0 && reserve && wipeReserve(command, v.mountPoint))
            reached += v.space.reservedBytes;
        else if (v.space.reservedBytes > 0)
            printError(command, QStringLiteral("%1: %2 of free space out of reach: reserved for "
                                               "the superuser (--reserve reaches them as "
                                               "administrator)")
                                    .arg(volume, amount(v.space.reservedBytes)));
        if (v.space.unreachedBytes > 0)
            printError(command, QStringLiteral("%1: %2 of free space out of reach: the file "
                                               "system keeps them back even from the superuser")
                                    .arg(volume, amount(v.space.unreachedBytes)));
        switch (v.trim) {
        case TrimResult::Ran:
            printOut(
                QStringLiteral("%1: free blocks trimmed: %2").arg(volume, amount(v.trimmedBytes)));
            break;
        case TrimResult::NotPermitted:
            printError(command, QStringLiteral("%1: free blocks not trimmed: the disk can "
                                               "discard them, but only root may ask")
                                    .arg(volume));
            break;
        case TrimResult::Failed:
            printError(command, QStringLiteral("%1: trimming the free blocks failed").arg(volume));
            break;
        case TrimResult::NotSupported:
            break;
        }
    }
    return statusOf(session, report.outcome, report.outOfReach() > reached);
}

int slack(Session& session, const QList<QByteArray>& paths) {
    const QString& command = session.command();
    const SlackWipeReport report = wipeSlack(paths);
    // Files in use elsewhere, or that could not be held against other programs' writes, were
    // left as they were: the run is incomplete, not failed.
    bool onlyLeftAlone = true;
    for (const SlackFailure& f : report.failed) {
        printError(command, QStringLiteral("%1: %2").arg(displayPath(f.path), errorText(f.code)));
        onlyLeftAlone = onlyLeftAlone && (f.code == kVxErrInUse || f.code == kVxErrNotHeld);
    }
    for (const LeftOutItem& item : report.outcome.leftOut)
        printError(command,
                   QStringLiteral("left out \"%1\": %2").arg(displayPath(item.path), item.reason));
    if (report.outcome.status != OperationStatus::Cancelled)
        printOut(QStringLiteral("slack of %1 file(s) overwritten").arg(report.files));
    if (report.outcome.skipped > 0)
        printError(command,
                   QStringLiteral("%1 item(s) left alone: %2 link(s), %3 pipe(s), socket(s) or "
                                  "device(s)")
                       .arg(report.outcome.skipped)
                       .arg(report.links)
                       .arg(report.specialFiles));
    if (report.outcome.status == OperationStatus::Failed && onlyLeftAlone &&
        !session.refusedQuestion())
        return kExitIncomplete;
    return statusOf(session, report.outcome, report.outcome.skipped > 0);
}

int memory(Session& session) {
    const MemoryWipeReport report = wipeMemory();
    if (report.outcome.status == OperationStatus::Failed)
        printError(session.command(),
                   QStringLiteral("memory: %1 (the memory could not be held whole; %2 were "
                                  "overwritten)")
                       .arg(errorText(report.outcome.code), amount(report.overwrittenBytes)));
    else if (report.outcome.status == OperationStatus::Done)
        printOut(QStringLiteral("%1 of memory overwritten").arg(amount(report.overwrittenBytes)));
    return statusOf(session, report.outcome, false);
}

} // namespace

int runWipe(const Args& args) {
    const QString command = QStringLiteral("wipe");
    CommonOptions common;
    bool yes = false, reserve = false;
    Args words;
    const int parsed =
        parseArguments(command, args, 0, common, words, [&](const OptionWord& w, int&, QString&) {
            if (w.name == "--reserve") {
                reserve = true;
                return ParseResult::Consumed;
            }
            if (w.name != "--yes") return ParseResult::NotMine;
            yes = true;
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (common.help) {
        printOut(QString::fromLatin1(kWipeHelp).chopped(1));
        return kExitOk;
    }
    if (common.hasPassphraseSource())
        return usageError(command, QStringLiteral("wiping takes no passphrase"));
    if (words.isEmpty()) return usageError(command, QStringLiteral("free-space, slack or memory?"));
    const QString what = textOf(words.takeFirst());
    if (what != QLatin1String("free-space") && what != QLatin1String("slack") &&
        what != QLatin1String("memory"))
        return usageError(command, QStringLiteral("unknown wipe \"%1\"").arg(what));
    if (reserve && what != QLatin1String("free-space"))
        return usageError(command, QStringLiteral("--reserve belongs to wipe free-space"));
    if (what == QLatin1String("memory") && !words.isEmpty())
        return usageError(command, QStringLiteral("wipe memory takes no PATH"));
    if (what != QLatin1String("memory") && words.isEmpty())
        return usageError(command, QStringLiteral("wipe %1 needs a PATH").arg(what));
    QList<QByteArray> paths;
    for (const QByteArray& w : words) {
        paths << absolutePath(w);
        struct stat st;
        if (lstat(paths.last().constData(), &st) != 0) {
            printError(command, QStringLiteral("\"%1\": %2")
                                    .arg(displayPath(w), QString::fromLocal8Bit(strerror(errno))));
            return kExitFailed;
        }
    }
    // Holding most of the free memory slows everything else down for a while: a run nobody
    // watches starts it only when told to.
    if (what == QLatin1String("memory") && common.batch() && !yes) {
        printError(command, QStringLiteral("a memory wipe holds most of the free memory for a "
                                           "while; in batch mode it starts only with --yes"));
        return kExitCancelled;
    }

    Session session(command, common);
    if (yes)
        session.views().presetAlert(
            QStringLiteral("%1 did not close correctly.").arg(QLatin1String(kRecoveryName)), 1);
    if (what == QLatin1String("memory")) return memory(session);
    if (what == QLatin1String("free-space")) return freeSpace(session, paths, reserve);
    return slack(session, paths);
}

} // namespace cli
