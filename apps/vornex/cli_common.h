// Pieces every `vornex` subcommand shares: exit statuses, the options common to all of them
// (batch mode, where the passphrase comes from), algorithm names, messages, the terminal's
// stand-in for the preference editor, and the session that installs the terminal views.
#pragma once

#include "prefpane/pref_pane.h"
#include "secure/secure_buffer.h"
#include "tty_views.h"

#include "files/file_utils.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cli {

// Exit statuses of the program.
enum ExitStatus {
    kExitOk = 0,         // everything asked for was done
    kExitFailed = 1,     // an operation failed (its message is on stderr)
    kExitUsage = 2,      // the command line could not be understood
    kExitCancelled = 3,  // cancelled, or a question could not be asked in batch mode
    kExitIncomplete = 4, // done, but some items were left out
};

// The command line as the bytes the program was given: file names need not be UTF-8.
using Args = QList<QByteArray>;
Args argumentsOf(int argc, char** argv);
// Text of an argument that is not a file name (a key, a number).
inline QString textOf(const QByteArray& argument) {
    return QString::fromUtf8(argument);
}
// An argument naming a file, made absolute by the kernel (absoluteItemPath): its folder
// resolved as opening it would, its last component kept as named.
QByteArray absolutePath(const QByteArray& path);

// Options understood by every subcommand that needs a passphrase or may ask questions.
struct CommonOptions {
    bool batchFlag = false;    // --batch
    QByteArray passphraseFile; // --passphrase-file FILE
    int passphraseFd = -1;     // --passphrase-fd N
    bool help = false;         // --help / -h
    // Batch mode: --batch, or stdin is not a terminal.
    bool batch() const;
    bool hasPassphraseSource() const { return !passphraseFile.isEmpty() || passphraseFd >= 0; }
};

enum class ParseResult { NotMine, Consumed, Error };

// Looks at args[i]; when it is a shared option, takes it (and its value, advancing i) into
// options. "--opt=value" is accepted as well as "--opt value". On Error, error says why.
ParseResult parseCommonOption(const Args& args, int& i, CommonOptions& options, QString& error);

// Splits "--name=value" into name and value; value empty and hasValue false without "=".
struct OptionWord {
    QByteArray name;
    QByteArray value;
    bool hasValue = false;
};
OptionWord splitOption(const QByteArray& word);
// The value of an option that takes one: the inline "=value" or the next argument.
std::optional<QByteArray> optionValue(const Args& args, int& i, const OptionWord& word);

// A subcommand's own option at args[i]: takes it (reading a value with optionValue when it has
// one) and answers Consumed, NotMine (an unknown option) or Error with error set.
using OwnOption = std::function<ParseResult(const OptionWord& word, int& i, QString& error)>;

// Walks a subcommand's arguments from index first: words that are not options (and all after
// "--") go to positional, shared options to common, every other option to own. Returns kExitOk,
// or the usage-error status once the reason is printed.
int parseArguments(const QString& command, const Args& args, int first, CommonOptions& common,
                   Args& positional, const OwnOption& own);

// --algorithm NAME|ID into id; Error with a message listing the names.
ParseResult takeAlgorithm(const Args& args, int& i, const OptionWord& word, std::optional<int>& id,
                          QString& error);

// The passphrase from --passphrase-file (first line, without its line end) or --passphrase-fd,
// read straight into a secure block. False with a message when it cannot be read or is empty.
bool readPassphrase(const CommonOptions& options, SecureBuffer& out, QString& error);

// The six choices of the settings screens, in tag order (tag 0-5).
const QStringList& algorithmNames();
// "blowfish", "des", "newdes", "safer-sk128", "cast128", "rc4" (case-insensitive) or an
// identifier of one of them ("1", "7", ...) to the identifier; -1 when it is neither.
int parseAlgorithm(const QString& nameOrId);
// The command-line name of an identifier; empty for one that is not among the six.
QString algorithmName(int id);

// "vornex <command>: message" on stderr.
void printError(const QString& command, const QString& message);
// A line on stdout. False when it could not be written (a full disk, a closed pipe).
bool printOut(const QString& line);
// Flushes stdout; false when something written to it was lost.
bool flushOut();
// The status of a command whose output is all on stdout: written (kExitOk) or lost (kExitFailed,
// with a message), like other tools on a full disk or a closed pipe.
int finish(bool written);
// A usage error: the message and a pointer to --help on stderr; answers kExitUsage.
int usageError(const QString& command, const QString& message);
// The engine's version text.
QString versionText();

// Where the preference editor would open for a missing algorithm, the terminal asks the user to
// pick one of the six choices and stores it as "eAlgorithm". It cannot ask in batch mode, nor
// without a terminal: it then says so (the operation goes on to its own "must specify" question,
// which batch mode refuses). Either way it reports the settings as changed, so that nobody waits
// for an editor that will never come.
class TerminalPrefPane : public PrefPane {
  public:
    explicit TerminalPrefPane(TtyViewFactory& views) : m_views(views) {}
    void openPreferencesWithTab(const QString& tab) override;
    bool findProcess(const QString&) const override { return false; }

  private:
    TtyViewFactory& m_views;
};

// The views, preference launcher and preference domain of one subcommand run. Installs them on
// construction and removes them when it goes.
class Session {
  public:
    Session(const QString& command, const CommonOptions& options);
    // Batch mode decided by the caller (the text commands, whose stdin carries the text).
    Session(const QString& command, bool batch);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    TtyViewFactory& views() { return *m_views; }
    const TtyViewFactory& views() const { return *m_views; }
    const QString& command() const { return m_command; }
    bool batch() const { return m_batch; }
    // Hands the passphrase from --passphrase-file/--passphrase-fd to the views; true when there
    // is none to hand or it was read; false with the message printed.
    bool presetPassphraseFromOptions(const CommonOptions& options);
    // A question was answered without the user (batch mode or an unusable preset).
    bool refusedQuestion() const { return m_views->refusedQuestion(); }

  private:
    QString m_command;
    bool m_batch;
    std::unique_ptr<TtyViewFactory> m_views;
    std::unique_ptr<TerminalPrefPane> m_pane;
};

} // namespace cli
