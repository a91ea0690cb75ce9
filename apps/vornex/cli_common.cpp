#include "cli_common.h"

#include "preferences/preferences.h"
#include "vornex/sdk.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace cli {

void disableCoreDumps() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool CommonOptions::batch() const {
    return batchFlag || ::isatty(0) != 1;
}

OptionWord splitOption(const QString& word) {
    OptionWord w;
    const int eq = word.startsWith(QLatin1String("--")) ? int(word.indexOf('=')) : -1;
    if (eq < 0) {
        w.name = word;
    } else {
        w.name = word.left(eq);
        w.value = word.mid(eq + 1);
        w.hasValue = true;
    }
    return w;
}

std::optional<QString> optionValue(const QStringList& args, int& i, const OptionWord& word) {
    if (word.hasValue) return word.value;
    if (i + 1 >= args.size()) return std::nullopt;
    return args[++i];
}

ParseResult parseCommonOption(const QStringList& args, int& i, CommonOptions& options,
                              QString& error) {
    const OptionWord w = splitOption(args[i]);
    if (w.name == QLatin1String("--batch")) {
        options.batchFlag = true;
        return ParseResult::Consumed;
    }
    if (w.name == QLatin1String("--help") || w.name == QLatin1String("-h")) {
        options.help = true;
        return ParseResult::Consumed;
    }
    if (w.name == QLatin1String("--passphrase-file")) {
        const std::optional<QString> v = optionValue(args, i, w);
        if (!v || v->isEmpty()) {
            error = QStringLiteral("--passphrase-file needs a file name");
            return ParseResult::Error;
        }
        options.passphraseFile = *v;
        return ParseResult::Consumed;
    }
    if (w.name == QLatin1String("--passphrase-fd")) {
        const std::optional<QString> v = optionValue(args, i, w);
        bool ok = false;
        const int fd = v ? v->toInt(&ok) : -1;
        if (!ok || fd < 0) {
            error = QStringLiteral("--passphrase-fd needs a file descriptor number");
            return ParseResult::Error;
        }
        options.passphraseFd = fd;
        return ParseResult::Consumed;
    }
    return ParseResult::NotMine;
}

int parseArguments(const QString& command, const QStringList& args, int first,
                   CommonOptions& common, QStringList& positional, const OwnOption& own) {
    bool endOfOptions = false;
    for (int i = first; i < args.size(); ++i) {
        if (endOfOptions || !args[i].startsWith('-') || args[i] == QLatin1String("-")) {
            positional << args[i];
            continue;
        }
        if (args[i] == QLatin1String("--")) {
            endOfOptions = true;
            continue;
        }
        QString error;
        ParseResult r = parseCommonOption(args, i, common, error);
        if (r == ParseResult::NotMine) r = own(splitOption(args[i]), i, error);
        if (r == ParseResult::NotMine) error = QStringLiteral("unknown option \"%1\"").arg(args[i]);
        if (r != ParseResult::Consumed) return usageError(command, error);
    }
    return kExitOk;
}

ParseResult takeAlgorithm(const QStringList& args, int& i, const OptionWord& word,
                          std::optional<int>& id, QString& error) {
    const std::optional<QString> v = optionValue(args, i, word);
    const int parsed = v ? parseAlgorithm(*v) : -1;
    if (parsed >= 0) {
        id = parsed;
        return ParseResult::Consumed;
    }
    error = QStringLiteral("--algorithm takes one of: %1")
                .arg(algorithmNames().join(QStringLiteral(", ")));
    return ParseResult::Error;
}

bool readPassphrase(const CommonOptions& options, SecureText& out, QString& error) {
    out.clear();
    bool read = false;
    if (!options.passphraseFile.isEmpty()) {
        const int fd =
            ::open(QFile::encodeName(options.passphraseFile).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = QStringLiteral("cannot open passphrase file \"%1\": %2")
                        .arg(options.passphraseFile, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        read = TtyViewFactory::readFirstLine(fd, out);
        ::close(fd);
    } else if (options.passphraseFd >= 0) {
        read = TtyViewFactory::readFirstLine(options.passphraseFd, out);
    } else {
        error = QStringLiteral("no passphrase source given");
        return false;
    }
    if (!read || out.empty()) {
        out.clear();
        error = QStringLiteral("the passphrase source holds no passphrase");
        return false;
    }
    return true;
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
            .toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

void printOut(const QString& line) {
    const QByteArray bytes = (line + '\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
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
    m_pane = std::make_unique<TerminalPrefPane>(*m_views);
    Preferences::initWithDomain(kVornexDomain);
    ViewFactory::install(m_views.get());
    PrefPane::install(m_pane.get());
}

Session::~Session() {
    PrefPane::install(nullptr);
    ViewFactory::install(nullptr);
}

bool Session::presetPassphraseFromOptions(const CommonOptions& options) {
    if (!options.hasPassphraseSource()) return true;
    SecureText passphrase;
    QString error;
    if (!readPassphrase(options, passphrase, error)) {
        printError(m_command, error);
        return false;
    }
    m_views->setPassphrase(std::move(passphrase));
    return true;
}

} // namespace cli
