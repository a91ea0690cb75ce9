#include "text_command.h"

#include "cli_common.h"
#include "files/path_text.h"
#include "preferences/preferences.h"
#include "secure/core_dumps.h"
#include "text/armour.h"
#include "text/rtf.h"
#include "text/text_crypto.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
    "A block quoted in a reply (lines beginning \"> \" or \">> \") is read as it was sent.\n"
    "\n"
    "Without a passphrase option the passphrase is asked on the terminal (/dev/tty).\n"
    "The text stays in this program's locked memory: nothing of it is written to any file.\n"
    "Ctrl-C, SIGTERM and SIGHUP cancel at any step (status 3), the terminal left as it was.\n";

// The text is on stdin, so questions go to the terminal itself; without one there is nobody to
// ask and the run is a batch run.
bool hasTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The whole of stdin, straight into a secure block: a regular file is read into a block of its
// size, anything else into one that grows by half. False when reading failed or was stopped.
bool readStdin(SecureBuffer& out, const TtyStopSignals& stop) {
    out.release();
    struct stat st {};
    std::size_t room = 64 * 1024;
    if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const off_t at = ::lseek(0, 0, SEEK_CUR);
        if (at >= 0 && at <= st.st_size) room = std::size_t(st.st_size - at) + 1;
    }
    if (!out.reserve(room)) {
        errno = ENOMEM;
        return false;
    }
    for (;;) {
        if (stop.requested()) return false;
        if (out.size() == out.capacity() &&
            !out.reserve(out.capacity() + std::max<std::size_t>(out.capacity() / 2, 4096))) {
            errno = ENOMEM;
            return false;
        }
        const std::size_t at = out.size();
        const ssize_t n = ::read(0, out.data() + at, out.capacity() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.setSize(at + std::size_t(n));
    }
}

// All of n bytes to stdout; false when they could not all be written or the run was stopped.
bool writeStdout(const char* bytes, std::size_t n, const TtyStopSignals& stop) {
    while (n > 0) {
        if (stop.requested()) return false;
        const ssize_t w = ::write(1, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= std::size_t(w);
    }
    return true;
}

int cancelledByRequest(const QString& command) {
    printError(command, QStringLiteral("stopped by a request to end; nothing was written"));
    return kExitCancelled;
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
    // For the whole operation: a request to stop at any step (the prompt included) cancels, and
    // nothing of the text is anywhere but in this process's secure memory.
    const TtyStopSignals stop;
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

    SecureBuffer input;
    const bool read = readStdin(input, stop);
    if (stop.requested()) return cancelledByRequest(command);
    if (!read) {
        printError(command, QStringLiteral("standard input could not be read: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kExitFailed;
    }
    TextEnding ending = TextEnding::Failed;
    if (encrypting) {
        // A block carries text. Bytes that are not UTF-8 would come back changed, so they are
        // refused rather than altered; RTF goes as it is.
        SecureBuffer rtf;
        if (rtfMode) {
            rtf = std::move(input);
        } else {
            const std::optional<std::size_t> length =
                rtf::plainRtfLength(input.data(), input.size());
            if (!length) {
                printError(command, QStringLiteral("the input is not UTF-8 text, which is all a "
                                                   "text block carries; to encrypt other files, "
                                                   "use 'vornex encrypt'"));
                return kExitFailed;
            }
            if (!rtf.allocate(*length)) {
                printError(command, QStringLiteral("not enough memory for the text"));
                return kExitFailed;
            }
            rtf::writePlainRtf(input.data(), input.size(), rtf.data());
        }
        input.release();
        const std::optional<QByteArray> block = encryptText(std::move(rtf), settings, &ending);
        if (stop.requested()) return cancelledByRequest(command);
        if (!block) {
            if (ending == TextEnding::Cancelled && !session.views().refusedQuestion())
                printError(command, QStringLiteral("cancelled; nothing was encrypted"));
            return statusOf(ending);
        }
        if (!writeStdout(block->constData(), std::size_t(block->size()), stop) ||
            !writeStdout("\n", 1, stop)) {
            if (stop.requested()) return cancelledByRequest(command);
            printError(command, QStringLiteral("the block could not be written"));
            return kExitFailed;
        }
        return kExitOk;
    }

    // The block is no secret: a view of it, no copy.
    const QByteArray blockText = QByteArray::fromRawData(input.data(), qsizetype(input.size()));
    const int more = armour::countBlocks(blockText) - 1;
    const std::optional<SecureBuffer> text = decryptString(blockText, &ending);
    input.release();
    if (stop.requested()) return cancelledByRequest(command);
    if (!text) {
        if (ending == TextEnding::Cancelled && !session.views().refusedQuestion())
            printError(command, QStringLiteral("nothing was decrypted"));
        return statusOf(ending);
    }
    const auto write = [&stop](const char* bytes, std::size_t n) {
        return writeStdout(bytes, n, stop);
    };
    // The text goes from its secure block to stdout in pieces, never whole anywhere else.
    const bool written = rtfMode || !rtf::isRtf(text->data(), text->size())
                             ? write(text->data(), text->size())
                             : rtf::toPlainUtf8(text->data(), text->size(), write);
    if (!written) {
        if (stop.requested()) return cancelledByRequest(command);
        printError(command, QStringLiteral("the text could not be written"));
        return kExitFailed;
    }
    // Only the first block is decrypted; more are not passed over in silence.
    if (more > 0) {
        printError(command, QStringLiteral("the input holds %1 more block(s); only the first was "
                                           "decrypted")
                                .arg(more));
        return kExitIncomplete;
    }
    return kExitOk;
}
