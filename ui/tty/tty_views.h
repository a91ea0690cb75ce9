// The dialogs on a terminal: passphrases read without echo, questions answered by typing,
// progress as a bar on stderr redrawn in place, Ctrl-C as the progress window's Cancel.
//
// In batch mode nothing is ever read: a question answers from the preset answers given by the
// program (its command-line flags), and one without a preset fails with a clear message, gets
// the answer that does not go on (Cancel, No, Abort), and is remembered in refusedQuestion().
#pragma once

#include "dialogs/app_services.h"
#include "dialogs/views.h"

#include <QHash>

#include <csignal>

#include <optional>

// Ctrl-C, SIGTERM and SIGHUP caught for as long as this lives, for a whole operation: a prompt
// up then ends as cancelled, and the operation asks requested() between its steps. A second
// request of a kind ends the program at once. A registration with the process's one handler
// (vornex/end_signals.h): blocking reads return EINTR, and wakeFd() becomes readable.
class TtyStopSignals {
  public:
    TtyStopSignals();
    ~TtyStopSignals();
    TtyStopSignals(const TtyStopSignals&) = delete;
    TtyStopSignals& operator=(const TtyStopSignals&) = delete;
    bool requested() const;
    // Readable once a request came while this lived (-1 when no pipe could be made).
    int wakeFd() const { return m_wake[0]; }

  private:
    int m_wake[2] = {-1, -1};
    int m_registration = -1;
};

struct TtyOptions {
    bool batch = false;
    // The terminal questions are read from; negative: stdin when it is a terminal, else
    // /dev/tty (never in batch mode).
    int inputFd = -1;
    // Where prompts, messages and progress go.
    int outputFd = 2;
    // Names the program in its messages.
    QString programName = QStringLiteral("vornex");
};

class TtyViewFactory : public ViewFactory, public ApplicationServices {
  public:
    explicit TtyViewFactory(TtyOptions options = TtyOptions());
    ~TtyViewFactory() override;
    TtyViewFactory(const TtyViewFactory&) = delete;
    TtyViewFactory& operator=(const TtyViewFactory&) = delete;

    // ---- preset answers ----
    // Given to every passphrase dialog instead of asking (both fields); a dialog that rejects
    // it is cancelled rather than asked again.
    void setPassphrase(SecureBuffer passphrase) {
        m_passphrase = std::move(passphrase);
        m_hasPassphrase = true;
    }
    // The answer (1, 0 or -1) for the alert of that title.
    void presetAlert(const QString& title, int answer) { m_alertAnswers.insert(title, answer); }
    void presetOverwrite(OverwriteAction answer) { m_overwrite = answer; }
    // The reminder before a secure deletion: confirmed (true) or cancelled.
    void presetReminder(bool confirm) { m_reminder = confirm; }
    // The members to extract, by name.
    void presetMembers(const QStringList& names) { m_members = names; }
    // Overrides a passphrase dialog's check box (delete afterwards, extract everything).
    void presetCheckBox(CheckBox box, bool checked) { m_boxes[int(box)] = checked; }

    // A question had to be answered without the user (batch mode without a preset, or a preset
    // that could not be followed); its message went to the output.
    bool refusedQuestion() const { return m_refused; }
    // A preset answer could not be followed because what it names is not there (a member the
    // archive does not hold): the run failed rather than being cancelled.
    bool presetFailed() const { return m_presetFailed; }

    // Reads the first line of fd (without its line end) as a passphrase, straight into a secure
    // block, never more than a passphrase can hold: a source that does not end its first line
    // within that many bytes (/dev/zero, a key file) is refused at once rather than read on.
    enum class FirstLine { Read, Empty, TooLong, HoldsNul };
    static FirstLine readFirstLine(int fd, SecureBuffer& out);

    // ---- ViewFactory and ApplicationServices ----
    std::unique_ptr<AlertView> makeAlertView() override;
    std::unique_ptr<PassphraseView> makePassphraseView(const PassphraseViewSetup& setup) override;
    std::unique_ptr<ProgressView> makeProgressView(const QString& layout) override;
    std::unique_ptr<OverwriteView> makeOverwriteView(const QString& layout) override;
    std::unique_ptr<ListView> makeListView(const QString& layout) override;
    std::unique_ptr<ReminderView> makeReminderView(const QString& layout) override;
    std::unique_ptr<AboutView> makeAboutView(const QString& layout) override;
    void beep() override;
    void openHelpPage(const QString&) override {}
    void log(const QString& message) override;
    void activateApplication() override {}
    void hideApplication() override {}

    // ---- used by the terminal views ----
    const TtyOptions& options() const { return m_options; }
    bool batch() const { return m_options.batch; }
    // The terminal to read from, or -1 (batch mode, or no terminal).
    int inputFd();
    void write(const QByteArray& bytes) const;
    void say(const QString& line) const { write((line + '\n').toLocal8Bit()); }
    // Notes a question answered without the user and tells why.
    void refuse(const QString& why);
    // Notes a preset answer that names something missing and tells what.
    void failPreset(const QString& why);
    // A line typed on the terminal; nullopt at end of input or on Ctrl-C.
    std::optional<QString> readLine(const QString& prompt);
    // A secret typed without echo (with echo when show is set).
    bool readSecret(const QString& prompt, bool show, SecureBuffer& out);

    const SecureBuffer* presetPassphrase() const { return m_hasPassphrase ? &m_passphrase : nullptr; }
    std::optional<int> presetAlertAnswer(const QString& title) const;
    std::optional<OverwriteAction> presetOverwrite() const { return m_overwrite; }
    std::optional<bool> presetReminder() const { return m_reminder; }
    const std::optional<QStringList>& presetMembers() const { return m_members; }
    std::optional<bool> presetCheckBox(CheckBox box) const { return m_boxes[int(box)]; }

  private:
    TtyOptions m_options;
    int m_openedTty = -1;
    bool m_inputChecked = false;
    int m_input = -1;
    bool m_refused = false;
    bool m_presetFailed = false;
    SecureBuffer m_passphrase;
    bool m_hasPassphrase = false;
    QHash<QString, int> m_alertAnswers;
    std::optional<OverwriteAction> m_overwrite;
    std::optional<bool> m_reminder;
    std::optional<QStringList> m_members;
    std::optional<bool> m_boxes[2];
};
