#include "text_command.h"

#include "cli_common.h"
#include "files/path_text.h"
#include "preferences/preferences.h"
#include "secure/core_dumps.h"
#include "text/armour.h"
#include "text/rtf.h"
#include "text/text_crypto.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace cli;

namespace {

const char kUsage[] =
    "Usage: vornex text encrypt [options] < TEXT > BLOCK\n"
    "       vornex text decrypt [options] < TEXT-WITH-BLOCK > TEXT\n"
    "\n"
    "encrypt reads a text on stdin and writes its armoured block on stdout; decrypt reads any\n"
    "text holding a block and writes the text it carries.\n"
    "\n"
    "Options:\n"
    "  --passphrase-file FILE  the passphrase is the first line of FILE\n"
    "  --passphrase-fd N       the passphrase is the first line read from descriptor N\n"
    "  --batch                 never ask; a question that would be needed fails\n"
    "  --rtf                   encrypt: stdin is RTF already; decrypt: write the RTF itself\n"
    "  --algorithm NAME|ID     encrypt: blowfish, des, newdes, safer-sk128, cast128, rc4\n"
    "  --cbc, --no-cbc         encrypt: CBC chaining for block ciphers (default: preferences)\n"
    "  --compress, --no-compress  encrypt: compression (default: preferences)\n"
    "  --yes                   decrypt: go on when the tags are missing or the checksum is wrong\n"
    "\n"
    "encrypt takes UTF-8 text (or RTF with --rtf) and refuses other bytes. decrypt writes the\n"
    "first block's text and says so, with status 4, when the input holds more blocks.\n"
    "\n"
    "Without a passphrase option the passphrase is asked on the terminal (/dev/tty).\n";

// The text is on stdin, so questions go to the terminal itself; without one there is nobody to
// ask and the run is a batch run.
bool hasTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

QByteArray readStdin() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return QByteArray();
    return in.readAll();
}

bool writeStdout(const QByteArray& bytes) {
    const bool ok = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
                    std::size_t(bytes.size());
    return std::fflush(stdout) == 0 && ok;
}

int statusOf(TextEnding ending) {
    return ending == TextEnding::Cancelled ? kExitCancelled : kExitFailed;
}

} // namespace

int runTextCommand(const Args& args) {
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    const QString action = textOf(args[0]);
    const QString command = QStringLiteral("text ") + action;
    const bool encrypting = action == QLatin1String("encrypt");
    if (!encrypting && action != QLatin1String("decrypt"))
        return usageError(QStringLiteral("text"),
                          QStringLiteral("unknown action '%1'").arg(action));

    CommonOptions common;
    TextEncryptSettings settings;
    bool rtfMode = false, yes = false;
    Args extra;
    const int parsed = parseArguments(
        command, args, 1, common, extra, [&](const OptionWord& w, int& i, QString& error) {
            if (w.name == "--rtf")
                rtfMode = true;
            else if (!encrypting && w.name == "--yes")
                yes = true;
            else if (!encrypting)
                return ParseResult::NotMine;
            else if (w.name == "--algorithm")
                return takeAlgorithm(args, i, w, settings.algorithm, error);
            else if (w.name == "--cbc" || w.name == "--no-cbc")
                settings.cbc = w.name == "--cbc";
            else if (w.name == "--compress" || w.name == "--no-compress")
                settings.compress = w.name == "--compress";
            else
                return ParseResult::NotMine;
            return ParseResult::Consumed;
        });
    if (parsed != kExitOk) return parsed;
    if (!extra.isEmpty())
        return usageError(command, QStringLiteral("the text comes on standard input, not as \"%1\"")
                                       .arg(displayPath(extra.first())));
    if (common.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }

    disableCoreDumps();
    Session session(command, common.batchFlag || !hasTerminal());
    if (common.hasPassphraseSource()) {
        SecureBuffer passphrase;
        QString error;
        if (!readPassphrase(common, passphrase, error)) {
            printError(command, error);
            return kExitFailed;
        }
        session.views().setPassphrase(std::move(passphrase));
    }
    if (yes) {
        session.views().presetAlert(texttexts::kTagsTitle, 1);
        session.views().presetAlert(texttexts::kChecksumTitle, 1);
    }

    const QByteArray input = readStdin();
    TextEnding ending = TextEnding::Failed;
    if (encrypting) {
        // A block carries text. Bytes that are not UTF-8 would come back changed, so they are
        // refused rather than altered; RTF goes as it is.
        const QString text = QString::fromUtf8(input);
        if (!rtfMode && text.toUtf8() != input) {
            printError(command, QStringLiteral("the input is not UTF-8 text, which is all a text "
                                               "block carries; to encrypt other files, use "
                                               "'vornex encrypt'"));
            return kExitFailed;
        }
        const QByteArray rtf = rtfMode ? input : rtf::fromPlainText(text);
        const std::optional<QByteArray> block = encryptString(rtf, settings, &ending);
        if (!block) {
            if (ending == TextEnding::Cancelled && !session.views().refusedQuestion())
                printError(command, QStringLiteral("cancelled; nothing was encrypted"));
            return statusOf(ending);
        }
        if (!writeStdout(*block + '\n')) {
            printError(command, QStringLiteral("the block could not be written"));
            return kExitFailed;
        }
        return kExitOk;
    }

    const std::optional<QByteArray> text = decryptString(input, &ending);
    if (!text) {
        if (ending == TextEnding::Cancelled && !session.views().refusedQuestion())
            printError(command, QStringLiteral("nothing was decrypted"));
        return statusOf(ending);
    }
    const QByteArray out = rtfMode || !rtf::isRtf(*text) ? *text : rtf::toPlainText(*text).toUtf8();
    if (!writeStdout(out)) {
        printError(command, QStringLiteral("the text could not be written"));
        return kExitFailed;
    }
    // Only the first block is decrypted; more are not passed over in silence.
    if (const int more = armour::countBlocks(input) - 1; more > 0) {
        printError(command, QStringLiteral("the input holds %1 more block(s); only the first was "
                                           "decrypted")
                                .arg(more));
        return kExitIncomplete;
    }
    return kExitOk;
}
