// wipe: free space, file slack, free memory and swap, behind terminal views.
#include "cli_common.h"
#include "commands.h"

#include "dialogs/progress_dialog.h"
#include "files/file_utils.h"
#include "files/path_text.h"
#include "preferences/preferences.h"
#include "vornex/callbacks.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"
#include "wipe/wipe_recovery.h"

#include <unistd.h>

namespace cli {
namespace {

int32_t progressThunk(int64_t done, int64_t total, const char* name, void* window) {
    return static_cast<ProgressDialog*>(window)->progressCallback(done, total, name);
}

int32_t continueThunk(void* window) {
    return static_cast<ProgressDialog*>(window)->continueCallback();
}

// ---- wipe -----------------------------------------------------------------------------------

const char* const kWipeHelp =
    "Usage: vornex wipe free-space MOUNTPOINT...\n"
    "       vornex wipe slack PATH...\n"
    "       vornex wipe memory\n"
    "Overwrites a volume's free space, the unused end of each file's last block (folders:\n"
    "every file inside), or the free memory and swap, with the passes set in the preferences\n"
    "(sdOverwriteHD, sdOverwriteMem). Ctrl-C cancels.\n"
    "\n"
    "  --batch                never ask\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage, 3 cancelled.\n";

// One engine wipe under a progress window; the status of its result.
template <class Wipe>
int runWipeStep(const QString& command, const QString& title, const QString& what, Wipe wipe) {
    std::unique_ptr<ProgressDialog> window =
        ProgressDialog::progressDialogWithTitle(title, QStringLiteral("Wiping"));
    window->initRun();
    SetProgressCallback(progressThunk, window.get());
    SetContinueCallback(continueThunk, window.get());
    const int32_t r = wipe();
    window->stopRun();
    window.reset();
    SetProgressCallback(nullptr, nullptr);
    SetContinueCallback(nullptr, nullptr);
    if (r == 0) return kExitOk;
    if (r == kVxErrCancelled) {
        printError(command, QStringLiteral("cancelled"));
        return kExitCancelled;
    }
    printError(command, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(GetErrorText(r))));
    return kExitFailed;
}

} // namespace

int runWipe(const Args& rawArgs) {
    const QString command = QStringLiteral("wipe");
    CommonOptions common;
    Args words;
    const int parsed =
        parseArguments(command, rawArgs, 0, common, words,
                       [](const OptionWord&, int&, QString&) { return ParseResult::NotMine; });
    if (parsed != kExitOk) return parsed;
    if (common.help) {
        printOut(QString::fromLatin1(kWipeHelp).chopped(1));
        return kExitOk;
    }
    if (words.isEmpty()) return usageError(command, QStringLiteral("free-space, slack or memory?"));
    const QString what = textOf(words.takeFirst());
    if (what != QLatin1String("free-space") && what != QLatin1String("slack") &&
        what != QLatin1String("memory"))
        return usageError(command, QStringLiteral("unknown wipe \"%1\"").arg(what));
    if (what == QLatin1String("memory") && !words.isEmpty())
        return usageError(command, QStringLiteral("wipe memory takes no PATH"));
    if (what != QLatin1String("memory") && words.isEmpty())
        return usageError(command, QStringLiteral("wipe %1 needs a PATH").arg(what));
    for (const QByteArray& w : words)
        if (::access(w.constData(), F_OK) != 0) {
            printError(command,
                       QStringLiteral("\"%1\": no such file or folder").arg(displayPath(w)));
            return kExitFailed;
        }

    Session session(command, common);
    InitVornexSDK();
    Preferences& p = *Preferences::preferencesWithDomainName(kVornexDomain);
    SetMemPasses(p.getInt(QStringLiteral("sdOverwriteMem"), 10));
    SetDiskPasses(p.getInt(QStringLiteral("sdOverwriteHD"), 4));
    int status = kExitOk;
    if (what == QLatin1String("memory")) {
        status = runWipeStep(command, QStringLiteral("Wiping free memory and swap"),
                             QStringLiteral("memory"), [] { return WipeAllMemory(); });
    } else if (what == QLatin1String("free-space")) {
        const char* const key = "vornex";
        installWipeRecordHandlers();
        FindOldFile(key);
        for (const QByteArray& word : words) {
            const QString mount = displayPath(word);
            int16_t volume = 0;
            const QByteArray path = absolutePath(word);
            const int32_t r = GetVolumeRefNum(path.constData(), &volume);
            if (r != 0) {
                printError(command,
                           QStringLiteral("%1: %2").arg(mount, QString::fromUtf8(GetErrorText(r))));
                status = kExitFailed;
                break;
            }
            status = runWipeStep(command, QStringLiteral("Wiping free space of %1").arg(mount),
                                 mount, [&] { return WipeFreeSpaceVol(volume, key); });
            if (status != kExitOk) break;
        }
    } else {
        PathList items;
        for (const QByteArray& w : words)
            items << absolutePath(w);
        DeleteSubFiles(items);
        AddSubFiles(items);
        for (const QByteArray& path : items) {
            if (GetUnixFileType(path.constData()) != 0) continue;
            status = runWipeStep(command, QStringLiteral("Wiping file slack"), displayPath(path),
                                 [&] { return WipeFileSlack(path.constData()); });
            if (status != kExitOk) break;
        }
    }
    KillVornexSDK();
    return status;
}

} // namespace cli
