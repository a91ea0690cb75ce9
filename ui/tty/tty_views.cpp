#include "tty_views.h"

#include "dialogs/clock.h"
#include "dialogs/overwrite_dialog.h"
#include "files/item_path.h"
#include "vornex/end_signals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The stop signals set a flag (and interrupt a blocking read) for as long as one lives.
using SigintCatcher = TtyStopSignals;

enum class ReadResult { Line, End, Interrupted };

// Waits for input on fd until a stop request: a request that comes after the flag was looked
// at leaves a byte in the catcher's pipe, so the wait never misses it, whichever thread the
// signal went to.
bool waitForInput(int fd, const SigintCatcher& catcher) {
    while (!catcher.requested()) {
        pollfd p[2] = {{fd, POLLIN, 0}, {catcher.wakeFd(), POLLIN, 0}};
        const int r = ::poll(p, catcher.wakeFd() >= 0 ? 2 : 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[0].revents != 0)) break;
    }
    return !catcher.requested();
}

// Reads one line byte by byte into out (without the line end).
template <class Append>
ReadResult readLineFrom(int fd, const SigintCatcher* catcher, Append append) {
    for (;;) {
        if (catcher && !waitForInput(fd, *catcher)) return ReadResult::Interrupted;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            if (catcher && catcher->requested()) return ReadResult::Interrupted;
            continue;
        }
        if (n <= 0) return ReadResult::End;
        if (c == '\n') return ReadResult::Line;
        append(c);
        c = 0;
    }
}

// Waits until fd has input, at most timeoutMs (negative: no limit).
bool waitReadable(int fd, int timeoutMs) {
    if (timeoutMs < 0) return true;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR && VxEndSignalsReceived() == 0);
    return r > 0;
}

QString flatten(QString text) {
    text.replace('\n', ' ');
    return text;
}

// ---- alerts ----------------------------------------------------------------------------------

class TtyAlertView : public AlertView {
  public:
    explicit TtyAlertView(TtyViewFactory& f) : m_f(f) {}
    int run(const Alert& alert) override {
        m_f.say(alert.text.isEmpty() ? alert.title : alert.title + '\n' + alert.text);
        if (alert.buttonCount() == 1) return 1;
        std::vector<std::pair<QString, int>> buttons{{alert.defaultButton, 1}};
        if (!alert.alternateButton.isEmpty()) buttons.push_back({alert.alternateButton, 0});
        if (!alert.otherButton.isEmpty()) buttons.push_back({alert.otherButton, -1});
        const int safe = alert.alternateButton.isEmpty() ? 1 : 0;

        if (auto preset = m_f.presetAlertAnswer(alert.title)) return *preset;
        if (m_f.batch()) {
            m_f.refuse(QStringLiteral("\"%1\" needs an answer, and batch mode does not ask")
                           .arg(alert.title));
            return safe;
        }
        QStringList choices;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            choices << QStringLiteral("[%1] %2").arg(i + 1).arg(buttons[i].first);
        // Enter never destroys: a question whose default destroys takes its alternate.
        const std::size_t enter = alert.destroys && buttons.size() > 1 ? 1 : 0;
        const QString prompt = choices.join(QStringLiteral("  ")) +
                               QStringLiteral(" (Enter: %1)? ").arg(buttons[enter].first);
        for (;;) {
            const std::optional<QString> line = m_f.readLine(prompt);
            if (!line) return safe;
            const QString typed = line->trimmed();
            if (typed.isEmpty()) return buttons[enter].second;
            bool isNumber = false;
            const int number = typed.toInt(&isNumber);
            if (isNumber && number >= 1 && std::size_t(number) <= buttons.size())
                return buttons[std::size_t(number - 1)].second;
            for (const auto& [name, answer] : buttons)
                if (name.compare(typed, Qt::CaseInsensitive) == 0) return answer;
        }
    }

  private:
    TtyViewFactory& m_f;
};

// ---- passphrases -----------------------------------------------------------------------------

class TtyPassphraseView : public PassphraseView {
  public:
    TtyPassphraseView(TtyViewFactory& f, PassphraseViewSetup setup)
        : m_f(f), m_setup(std::move(setup)) {}
    void open() override { m_presetGiven = false; }
    DialogAction nextAction(int timeoutMs) override {
        if (const SecureBuffer* preset = m_f.presetPassphrase()) {
            // Given once; a preset the dialog turned down is not offered again.
            if (m_presetGiven) return DialogAction::Cancel;
            m_presetGiven = true;
            m_fields[0] = SecureBuffer(preset->data(), preset->size());
            m_fields[1] = SecureBuffer(preset->data(), preset->size());
            return DialogAction::Ok;
        }
        if (m_f.batch()) {
            m_f.refuse(
                QStringLiteral("a passphrase is needed, and batch mode does not ask for one"));
            return DialogAction::Cancel;
        }
        const int fd = m_f.inputFd();
        if (fd < 0) {
            m_f.refuse(QStringLiteral("a passphrase is needed, and there is no terminal to ask"));
            return DialogAction::Cancel;
        }
        if (!waitReadable(fd, timeoutMs)) return DialogAction::None;
        const QString first = m_setup.encrypting ? QStringLiteral("Encryption passphrase: ")
                                                 : QStringLiteral("Passphrase: ");
        if (!m_f.readSecret(first, !m_setup.obscure, m_fields[0])) return DialogAction::Cancel;
        if (m_setup.fields > 1 &&
            !m_f.readSecret(QStringLiteral("Type it again: "), !m_setup.obscure, m_fields[1]))
            return DialogAction::Cancel;
        return DialogAction::Ok;
    }
    SecureBuffer fieldText(int field) override {
        const SecureBuffer& t = m_fields[field == 0 ? 0 : 1];
        return SecureBuffer(t.data(), t.size());
    }
    void clearField(int field) override { m_fields[field == 0 ? 0 : 1].clear(); }
    void focusField(int) override {}
    bool isChecked(CheckBox box) const override {
        return m_f.presetCheckBox(box).value_or(m_checked[int(box)]);
    }
    void setChecked(CheckBox box, bool checked) override { m_checked[int(box)] = checked; }
    void setOptionsEnabled(bool) override {}
    void setCancelTitle(const QString&) override {}
    void close() override {
        m_fields[0].clear();
        m_fields[1].clear();
    }

  private:
    TtyViewFactory& m_f;
    PassphraseViewSetup m_setup;
    SecureBuffer m_fields[2];
    bool m_checked[2] = {false, false};
    bool m_presetGiven = false;
};

// ---- progress --------------------------------------------------------------------------------

class TtyProgressView : public ProgressView {
  public:
    explicit TtyProgressView(TtyViewFactory& f)
        : m_f(f), m_isTerminal(::isatty(f.options().outputFd) == 1) {}
    ~TtyProgressView() override { close(); }
    void setTitle(const QString& title) override { m_title = title; }
    void setText(const QString& text) override {
        const QString flat = flatten(text);
        if (flat == m_text) return;
        m_text = flat;
        m_textShown = false;
        m_pending = true;
        // Drawn with the next figure, which every caller sets right after the text.
    }
    void setProgress(double percent, const QString& percentText) override {
        // A run of many small files would redraw once per file: the line is drawn at most a
        // few times a second, and at once when the work reaches its end.
        const bool ending = percent >= 100.0 && m_percent < 100.0;
        m_percent = percent;
        m_percentText = percentText;
        m_pending = true;
        const uint64_t now = DialogClock::current().microseconds();
        if (m_drawn && !ending && now - m_drawnAt < kInterval) return;
        m_drawn = true;
        m_drawnAt = now;
        draw();
    }
    void open() override {
        if (m_open) return;
        m_open = true;
        m_catcher = std::make_unique<SigintCatcher>();
        if (!m_isTerminal) m_f.say(m_title);
        draw();
    }
    bool poll() override { return m_catcher && m_catcher->requested(); }
    void close() override {
        if (!m_open) return;
        if (m_pending) draw(); // the last state, whatever the throttle held back
        const bool cancelled = poll();
        m_open = false;
        m_catcher.reset();
        if (m_isTerminal) m_f.write("\n");
        if (cancelled) m_f.say(QStringLiteral("Cancelled."));
    }

  private:
    static constexpr uint64_t kInterval = 200000; // microseconds

    void draw() {
        if (!m_open) return;
        m_pending = false;
        if (!m_isTerminal) {
            if (!m_textShown && !m_text.isEmpty()) m_f.say(m_text);
            m_textShown = true;
            return;
        }
        constexpr int kBar = 30;
        const int filled = int(std::clamp(m_percent, 0.0, 100.0) * kBar / 100.0);
        QString line = m_title + QStringLiteral(" [") + QString(filled, '#') +
                       QString(kBar - filled, '-') + QStringLiteral("] ") + m_percentText;
        if (!m_text.isEmpty()) line += ' ' + m_text;
        winsize ws{};
        const int width =
            ::ioctl(m_f.options().outputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col : 80;
        if (line.size() >= width) line.truncate(width - 1);
        // Back to the line's start, the new text, then clear what is left of the old one.
        m_f.write("\r" + line.toLocal8Bit() + "\x1b[K");
    }

    TtyViewFactory& m_f;
    bool m_isTerminal;
    bool m_open = false;
    bool m_drawn = false;     // a figure was drawn since the window opened
    bool m_pending = false;   // a state set since the last drawing
    bool m_textShown = false; // the current text was written (output that is no terminal)
    uint64_t m_drawnAt = 0;
    std::unique_ptr<SigintCatcher> m_catcher;
    QString m_title;
    QString m_text;
    QString m_percentText = QStringLiteral("0.0%");
    double m_percent = 0;
};

// ---- overwrite question ----------------------------------------------------------------------

class TtyOverwriteView : public OverwriteView {
  public:
    explicit TtyOverwriteView(TtyViewFactory& f) : m_f(f) {}
    void setText(const QString& text) override { m_text = text; }
    void setTitle(const QString& title) override { m_title = title; }
    QString filename() const override { return m_path; }
    void setFilename(const QString& path) override { m_path = path; }
    OverwriteAction nextAction() override {
        if (auto preset = m_f.presetOverwrite()) return *preset;
        if (m_f.batch()) {
            m_f.refuse(QStringLiteral("\"%1\" exists, and batch mode does not ask whether to "
                                      "overwrite it")
                           .arg(m_path));
            return OverwriteAction::Cancel;
        }
        m_f.say(m_title + QStringLiteral(": ") + m_text + QStringLiteral("\n  ") + m_path);
        for (;;) {
            const std::optional<QString> line = m_f.readLine(
                QStringLiteral("[y] Yes  [a] Yes to all  [r] Write elsewhere  [n] Cancel? "));
            if (!line) return OverwriteAction::Cancel;
            const QString typed = line->trimmed().toLower();
            if (typed == "y" || typed == "yes") return OverwriteAction::Yes;
            if (typed == "a" || typed == "all") return OverwriteAction::YesToAll;
            if (typed == "r") return OverwriteAction::Browse;
            if (typed == "n" || typed == "no" || typed == "cancel") return OverwriteAction::Cancel;
        }
    }
    std::optional<QString> chooseSavePath(const QString& folder, const QString& name) override {
        const QString proposed = QDir(folder).filePath(name);
        const std::optional<QString> line =
            m_f.readLine(QStringLiteral("Write to [%1]: ").arg(proposed));
        if (!line) return std::nullopt;
        const QString typed = line->trimmed();
        if (typed.isEmpty()) return proposed;
        // Resolved by the kernel, as every item path is: "link/../x" is where the link leads.
        return QFile::decodeName(absoluteItemPath(QFile::encodeName(typed), QFile::encodeName(folder)));
    }
    void close() override {}

  private:
    TtyViewFactory& m_f;
    QString m_text;
    QString m_title;
    QString m_path;
};

// ---- member list -----------------------------------------------------------------------------

class TtyListView : public ListView {
  public:
    explicit TtyListView(TtyViewFactory& f) : m_f(f) {}
    void setNames(const QStringList& names) override {
        m_names = names;
        m_selected.assign(std::size_t(names.size()), false);
    }
    void selectAll() override { std::fill(m_selected.begin(), m_selected.end(), true); }
    void deselectAll() override { std::fill(m_selected.begin(), m_selected.end(), false); }
    bool isSelected(int row) const override {
        return row >= 0 && std::size_t(row) < m_selected.size() && m_selected[std::size_t(row)];
    }
    ListAction nextAction() override {
        if (const auto& preset = m_f.presetMembers()) {
            deselectAll();
            for (const QString& name : *preset) {
                const int row = int(m_names.indexOf(name));
                if (row < 0) {
                    m_f.failPreset(QStringLiteral("the archive has no member \"%1\"").arg(name));
                    return ListAction::Cancel;
                }
                m_selected[std::size_t(row)] = true;
            }
            return ListAction::Ok;
        }
        if (m_f.batch()) {
            m_f.refuse(QStringLiteral("batch mode does not ask which members to extract"));
            return ListAction::Cancel;
        }
        for (int i = 0; i < m_names.size(); ++i)
            m_f.say(QStringLiteral("%1  %2").arg(i + 1, 4).arg(m_names[i]));
        for (;;) {
            const std::optional<QString> line = m_f.readLine(QStringLiteral(
                "Members to extract (numbers and ranges such as 1-3,5; Enter: all; \"none\")? "));
            if (!line) return ListAction::Cancel;
            if (choose(line->trimmed())) return ListAction::Ok;
        }
    }
    void close() override {}

  private:
    bool choose(const QString& typed) {
        if (typed.isEmpty() || typed == "all") {
            selectAll();
            return true;
        }
        std::vector<bool> chosen(m_selected.size(), false);
        if (typed != "none") {
            for (const QString& part : typed.split(',', Qt::SkipEmptyParts)) {
                const QStringList ends = part.trimmed().split('-');
                bool ok1 = false, ok2 = true;
                const int from = ends.value(0).toInt(&ok1);
                const int to = ends.size() > 1 ? ends.value(1).toInt(&ok2) : from;
                if (!ok1 || !ok2 || ends.size() > 2 || from < 1 || to < from || to > m_names.size())
                    return false;
                for (int i = from; i <= to; ++i)
                    chosen[std::size_t(i - 1)] = true;
            }
        }
        m_selected = chosen;
        return true;
    }

    TtyViewFactory& m_f;
    QStringList m_names;
    std::vector<bool> m_selected;
};

// ---- reminder and About ----------------------------------------------------------------------

class TtyReminderView : public ReminderView {
  public:
    explicit TtyReminderView(TtyViewFactory& f) : m_f(f) {}
    bool isDontRemindChecked() const override { return false; }
    void setDontRemindChecked(bool) override {}
    void setItemsText(const QString& text) override { m_items = text; }
    ReminderAction nextAction() override {
        if (auto preset = m_f.presetReminder())
            return *preset ? ReminderAction::Ok : ReminderAction::Cancel;
        if (m_f.batch()) {
            m_f.refuse(QStringLiteral("batch mode does not ask to confirm a secure deletion"));
            return ReminderAction::Cancel;
        }
        if (!m_items.isEmpty()) m_f.say(m_items);
        const std::optional<QString> line = m_f.readLine(QStringLiteral(
            "The items will be overwritten and deleted; they cannot be recovered. Go on [y/N]? "));
        if (!line) return ReminderAction::Cancel;
        const QString typed = line->trimmed().toLower();
        return typed == "y" || typed == "yes" ? ReminderAction::Ok : ReminderAction::Cancel;
    }
    void close() override {}

  private:
    TtyViewFactory& m_f;
    QString m_items;
};

class TtyAboutView : public AboutView {
  public:
    explicit TtyAboutView(TtyViewFactory& f) : m_f(f) {}
    void setVersionText(const QString& text) override { m_text = text; }
    void show() override { m_f.say(m_text); }
    bool isOpen() const override { return false; }
    void close() override {}

  private:
    TtyViewFactory& m_f;
    QString m_text;
};

} // namespace

TtyStopSignals::TtyStopSignals() {
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    m_registration = VxEndSignalsRegister(m_wake[1], VX_END_INTERRUPTS);
}

TtyStopSignals::~TtyStopSignals() {
    VxEndSignalsRelease(m_registration);
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

bool TtyStopSignals::requested() const {
    return VxEndSignalsReceived() != 0;
}

TtyViewFactory::TtyViewFactory(TtyOptions options) : m_options(std::move(options)) {}

TtyViewFactory::~TtyViewFactory() {
    if (m_openedTty >= 0) ::close(m_openedTty);
}

int TtyViewFactory::inputFd() {
    if (m_options.batch) return -1;
    if (!m_inputChecked) {
        m_inputChecked = true;
        if (m_options.inputFd >= 0) {
            m_input = m_options.inputFd;
        } else if (::isatty(0) == 1) {
            m_input = 0;
        } else {
            m_openedTty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
            m_input = m_openedTty;
        }
    }
    return m_input;
}

void TtyViewFactory::write(const QByteArray& bytes) const {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_options.outputFd, p, std::size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

void TtyViewFactory::refuse(const QString& why) {
    m_refused = true;
    say(m_options.programName + QStringLiteral(": ") + why);
}

void TtyViewFactory::failPreset(const QString& why) {
    m_presetFailed = true;
    say(m_options.programName + QStringLiteral(": ") + why);
}

void TtyViewFactory::log(const QString& message) {
    say(m_options.programName + QStringLiteral(": ") + message);
}

void TtyViewFactory::beep() {
    if (::isatty(m_options.outputFd) == 1) write("\a");
}

std::optional<int> TtyViewFactory::presetAlertAnswer(const QString& title) const {
    const auto it = m_alertAnswers.constFind(title);
    if (it == m_alertAnswers.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> TtyViewFactory::readLine(const QString& prompt) {
    const int fd = inputFd();
    if (fd < 0) return std::nullopt;
    SigintCatcher catcher; // before the prompt: a request at the prompt is never missed
    write(prompt.toLocal8Bit());
    QByteArray bytes;
    const ReadResult r = readLineFrom(fd, &catcher, [&](char c) { bytes.append(c); });
    if (r == ReadResult::Line) return QString::fromLocal8Bit(bytes);
    write("\n");
    return std::nullopt;
}

bool TtyViewFactory::readSecret(const QString& prompt, bool show, SecureBuffer& out) {
    const int fd = inputFd();
    out.clear();
    if (fd < 0) return false;
    // Caught before echo goes off and the prompt shows: a request to stop at the prompt ends it
    // with the terminal as it was.
    ReadResult r = ReadResult::Interrupted;
    termios saved{};
    bool terminal = false;
    {
        SigintCatcher catcher;
        terminal = ::tcgetattr(fd, &saved) == 0;
        if (terminal && !show) {
            termios quiet = saved;
            quiet.c_lflag &= tcflag_t(~(ECHO | ECHOE | ECHOK | ECHONL));
            ::tcsetattr(fd, TCSANOW, &quiet);
        }
        // The prompt comes once echo is off, so nothing typed after it is ever shown.
        write(prompt.toLocal8Bit());
        r = readLineFrom(fd, &catcher, [&](char c) { out.append(c); });
        if (terminal && !show) ::tcsetattr(fd, TCSANOW, &saved);
    }
    if (terminal && !show) write("\n"); // the Enter the terminal did not echo
    if (r != ReadResult::Line) {
        out.clear();
        if (show || !terminal) write("\n");
        return false;
    }
    return true;
}

TtyViewFactory::FirstLine TtyViewFactory::readFirstLine(int fd, SecureBuffer& out) {
    out.clear();
    // One byte more than a passphrase holds, for the "\r" of a "\r\n" line end.
    constexpr std::size_t kMost = SecureBuffer::kPassphraseMax + 1;
    bool holdsNul = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        if (out.size() == kMost) {
            out.clear();
            return FirstLine::TooLong;
        }
        holdsNul = holdsNul || c == '\0';
        out.append(c);
        c = 0;
    }
    if (!out.empty() && out.data()[out.size() - 1] == '\r') out.chop();
    if (out.size() > SecureBuffer::kPassphraseMax) {
        out.clear();
        return FirstLine::TooLong;
    }
    if (holdsNul) {
        out.clear();
        return FirstLine::HoldsNul;
    }
    return out.empty() ? FirstLine::Empty : FirstLine::Read;
}

std::unique_ptr<AlertView> TtyViewFactory::makeAlertView() {
    return std::make_unique<TtyAlertView>(*this);
}

std::unique_ptr<PassphraseView>
TtyViewFactory::makePassphraseView(const PassphraseViewSetup& setup) {
    return std::make_unique<TtyPassphraseView>(*this, setup);
}

std::unique_ptr<ProgressView> TtyViewFactory::makeProgressView(const QString&) {
    return std::make_unique<TtyProgressView>(*this);
}

std::unique_ptr<OverwriteView> TtyViewFactory::makeOverwriteView(const QString&) {
    return std::make_unique<TtyOverwriteView>(*this);
}

std::unique_ptr<ListView> TtyViewFactory::makeListView(const QString&) {
    return std::make_unique<TtyListView>(*this);
}

std::unique_ptr<ReminderView> TtyViewFactory::makeReminderView(const QString&) {
    return std::make_unique<TtyReminderView>(*this);
}

std::unique_ptr<AboutView> TtyViewFactory::makeAboutView(const QString&) {
    return std::make_unique<TtyAboutView>(*this);
}
