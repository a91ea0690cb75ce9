#include "cli_common.h"

#include "preferences/preferences.h"
#include "vornex/sdk.h"
#include "wipe/wipe_limits.h"

#include "files/item_path.h"
#include "files/path_text.h"
#include "secure/core_dumps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

Args argumentsOf(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    return args;
}

QByteArray absolutePath(const QByteArray& path) {
    return absoluteItemPath(path);
}

bool CommonOptions::batch() const {
    return batchFlag || ::isatty(0) != 1;
}

OptionWord splitOption(const QByteArray& word) {
    OptionWord w;
    const int eq = word.startsWith("--") ? int(word.indexOf('=')) : -1;
    if (eq < 0) {
        w.name = word;
    } else {
        w.name = word.left(eq);
        w.value = word.mid(eq + 1);
        w.hasValue = true;
    }
    return w;
}

std::optional<QByteArray> optionValue(const Args& args, int& i, const OptionWord& word) {
    if (word.hasValue) return word.value;
    if (i + 1 >= args.size()) return std::nullopt;
    return args[++i];
}

namespace {

ParseResult onlyOneSource(const CommonOptions& options, QString& error) {
    if (options.passphraseFile.isEmpty() || options.passphraseFd < 0) return ParseResult::Consumed;
    error = QStringLiteral("give --passphrase-file or --passphrase-fd, not both");
    return ParseResult::Error;
}

} // namespace

ParseResult parseCommonOption(const Args& args, int& i, CommonOptions& options, QString& error) {
    const OptionWord w = splitOption(args[i]);
    if (w.name == "--batch") {
        options.batchFlag = true;
        return ParseResult::Consumed;
    }
    if (w.name == "--help" || w.name == "-h") {
        options.help = true;
        return ParseResult::Consumed;
    }
    if (w.name == "--passphrase-file") {
        const std::optional<QByteArray> v = optionValue(args, i, w);
        if (!v || v->isEmpty()) {
            error = QStringLiteral("--passphrase-file needs a file name");
            return ParseResult::Error;
        }
        options.passphraseFile = *v;
        return onlyOneSource(options, error);
    }
    if (w.name == "--passphrase-fd") {
        const std::optional<QByteArray> v = optionValue(args, i, w);
        bool ok = false;
        const int fd = v ? v->toInt(&ok) : -1;
        if (!ok || fd < 0) {
            error = QStringLiteral("--passphrase-fd needs a file descriptor number");
            return ParseResult::Error;
        }
        options.passphraseFd = fd;
        return onlyOneSource(options, error);
    }
    return ParseResult::NotMine;
}

int parseArguments(const QString& command, const Args& args, int first, CommonOptions& common,
                   Args& positional, const OwnOption& own) {
    bool endOfOptions = false;
    for (int i = first; i < args.size(); ++i) {
        if (endOfOptions || !args[i].startsWith('-') || args[i] == "-") {
            positional << args[i];
            continue;
        }
        if (args[i] == "--") {
            endOfOptions = true;
            continue;
        }
        QString error;
        ParseResult r = parseCommonOption(args, i, common, error);
        if (r == ParseResult::NotMine) r = own(splitOption(args[i]), i, error);
        if (r == ParseResult::NotMine)
            error = QStringLiteral("unknown option \"%1\"").arg(displayPath(args[i]));
        if (r != ParseResult::Consumed) return usageError(command, error);
    }
    return kExitOk;
}

ParseResult takeAlgorithm(const Args& args, int& i, const OptionWord& word, std::optional<int>& id,
                          QString& error) {
    const std::optional<QByteArray> v = optionValue(args, i, word);
    const int parsed = v ? parseAlgorithm(textOf(*v)) : -1;
    if (parsed >= 0) {
        id = parsed;
        return ParseResult::Consumed;
    }
    error = QStringLiteral("--algorithm takes one of: %1")
                .arg(algorithmNames().join(QStringLiteral(", ")));
    return ParseResult::Error;
}

namespace {

// What a passphrase may be read from: a regular file or a pipe (and, through a descriptor, a
// socket or a terminal). Anything else, such as /dev/zero, is refused before a byte is read.
bool readableSource(int fd, bool throughDescriptor, QString& error) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
    if (throughDescriptor && (S_ISSOCK(st.st_mode) || ::isatty(fd) == 1)) return true;
    error = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                : QStringLiteral("it is neither a regular file nor a pipe");
    return false;
}

} // namespace

bool readPassphrase(const CommonOptions& options, SecureBuffer& out, QString& error) {
    out.clear();
    int fd = -1;
    bool opened = false;
    QString source;
    if (!options.passphraseFile.isEmpty()) {
        source = QStringLiteral("passphrase file \"%1\"").arg(displayPath(options.passphraseFile));
        // Not blocking in open: a pipe without a writer must not hang us.
        fd = ::open(options.passphraseFile.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = QStringLiteral("cannot open %1: %2")
                        .arg(source, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        opened = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else if (options.passphraseFd >= 0) {
        source = QStringLiteral("descriptor %1").arg(options.passphraseFd);
        fd = options.passphraseFd;
    } else {
        error = QStringLiteral("no passphrase source given");
        return false;
    }
    QString why;
    TtyViewFactory::FirstLine read = TtyViewFactory::FirstLine::Empty;
    if (readableSource(fd, !opened, why)) read = TtyViewFactory::readFirstLine(fd, out);
    if (opened) ::close(fd);
    if (!why.isEmpty()) {
        error = QStringLiteral("cannot read a passphrase from %1: %2").arg(source, why);
        return false;
    }
    switch (read) {
    case TtyViewFactory::FirstLine::Read:
        return true;
    case TtyViewFactory::FirstLine::Empty:
        error = QStringLiteral("the %1 holds no passphrase (its first line is empty)").arg(source);
        break;
    case TtyViewFactory::FirstLine::TooLong:
        error = QStringLiteral("the passphrase in the %1 is longer than %2 bytes, the most an "
                               "archive takes")
                    .arg(source)
                    .arg(SecureBuffer::kPassphraseMax);
        break;
    case TtyViewFactory::FirstLine::HoldsNul:
        error = QStringLiteral("the passphrase in the %1 holds a zero byte").arg(source);
        break;
    }
    return false;
}

namespace {

// The six algorithms a new archive may use, by their command-line names. The identifiers are
// those of the registry; settings tag 4 names no implemented cipher, so the terminal never
// offers tags and always stores the identifier of a name.
struct AlgorithmChoice {
    const char* name;
    int id;
};
constexpr AlgorithmChoice kChoices[] = {{"blowfish", kVxBlowfish}, {"des", kVxDES},
                                        {"newdes", kVxNewDES},     {"safer-sk128", kVxSaferSK128},
                                        {"cast128", kVxCAST128},   {"rc4", kVxRC4}};

} // namespace

const QStringList& algorithmNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const AlgorithmChoice& c : kChoices)
            list << QString::fromLatin1(c.name);
        return list;
    }();
    return names;
}

int parseAlgorithm(const QString& nameOrId) {
    const QString key = nameOrId.trimmed().toLower();
    bool isNumber = false;
    const int number = key.toInt(&isNumber);
    for (const AlgorithmChoice& c : kChoices)
        if (key == QLatin1String(c.name) || (isNumber && number == c.id)) return c.id;
    return -1;
}

QString algorithmName(int id) {
    for (const AlgorithmChoice& c : kChoices)
        if (c.id == id) return QString::fromLatin1(c.name);
    return QString();
}

void printError(const QString& command, const QString& message) {
    const QByteArray line =
        (QStringLiteral("vornex") + (command.isEmpty() ? QString() : ' ' + command) +
         QStringLiteral(": ") + message + '\n')
            .toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool printOut(const QString& line) {
    const QByteArray bytes = (line + '\n').toUtf8();
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
           std::size_t(bytes.size());
}

bool flushOut() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int finish(bool written) {
    if (flushOut() && written) return kExitOk;
    printError(QString(), QStringLiteral("could not write the output: %1")
                              .arg(QString::fromLocal8Bit(strerror(errno ? errno : EIO))));
    return kExitFailed;
}

int usageError(const QString& command, const QString& message) {
    printError(command, message);
    printError(
        command,
        QStringLiteral("try 'vornex %1--help'").arg(command.isEmpty() ? QString() : command + ' '));
    return kExitUsage;
}

QString versionText() {
    InitVornexSDK();
    const QString text = QString::fromUtf8(GetSDKDate());
    KillVornexSDK();
    return text;
}

void TerminalPrefPane::openPreferencesWithTab(const QString&) {
    const int fd = m_views.inputFd();
    if (m_views.batch() || fd < 0) {
        m_views.say(QStringLiteral("vornex: no encryption algorithm is set; give --algorithm "
                                   "(%1) or set one with 'vornex prefs set eAlgorithm NAME'")
                        .arg(algorithmNames().join(QStringLiteral(", "))));
    } else {
        QStringList choices;
        for (int tag = 0; tag < algorithmNames().size(); ++tag)
            choices << QStringLiteral("  [%1] %2").arg(tag + 1).arg(algorithmNames()[tag]);
        m_views.say(QStringLiteral("Choose an encryption algorithm:\n") + choices.join('\n'));
        for (;;) {
            const std::optional<QString> line =
                m_views.readLine(QStringLiteral("Algorithm (1-6, Enter to cancel)? "));
            if (!line || line->trimmed().isEmpty()) break;
            bool isNumber = false;
            const int number = line->trimmed().toInt(&isNumber);
            const int id = isNumber && number >= 1 && number <= algorithmNames().size()
                               ? parseAlgorithm(algorithmNames()[number - 1])
                               : parseAlgorithm(*line);
            if (id > 0) {
                Preferences::preferencesWithDomainName(kVornexDomain)
                    ->setInt(id, QStringLiteral("eAlgorithm"));
                break;
            }
        }
    }
    callbackForPreferences(kDefaultsChanged);
}

Session::Session(const QString& command, const CommonOptions& options)
    : Session(command, options.batch()) {}

Session::Session(const QString& command, bool batch) : m_command(command), m_batch(batch) {
    TtyOptions tty;
    tty.batch = m_batch;
    tty.programName = QStringLiteral("vornex ") + command;
    m_views = std::make_unique<TtyViewFactory>(tty);
    // Where old data may survive a wipe the command line warns and goes on.
    m_views->presetAlert(kWipeLimitTitle, 1);
    m_pane = std::make_unique<TerminalPrefPane>(*m_views);
    Preferences::initWithDomain(kVornexDomain);
    ViewFactory::install(m_views.get());
    ApplicationServices::install(m_views.get());
    PrefPane::install(m_pane.get());
}

Session::~Session() {
    PrefPane::install(nullptr);
    ApplicationServices::install(nullptr);
    ViewFactory::install(nullptr);
}

bool Session::presetPassphraseFromOptions(const CommonOptions& options) {
    if (!options.hasPassphraseSource()) return true;
    SecureBuffer passphrase;
    QString error;
    if (!readPassphrase(options, passphrase, error)) {
        printError(m_command, error);
        return false;
    }
    m_views->setPassphrase(std::move(passphrase));
    return true;
}

} // namespace cli
