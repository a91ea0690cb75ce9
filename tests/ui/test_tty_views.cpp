/*
 * Exercises the terminal views in two ways. Where a user would type, a test forks a child on a
 * pseudo-terminal; the child runs a dialog and reports through its exit status, while the parent
 * waits for prompts, types keys and checks what was shown. Batch mode runs in the test process
 * itself, with answers preset on the factory and its messages caught in a pipe. The installed
 * factory and dialog clock are shared by the whole process, so the batch tests take them out again
 * before those objects die. The last test feeds the first-line reader from pipes.
 */
#include "tty_views.h"

#include "dialogs/alert.h"
#include "dialogs/decrypt_file_list_dialog.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/passphrase_dialogs.h"
#include "dialogs/clock.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/secure_delete_dialog.h"
#include "vornex/sdk.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Keeps the tests' preference reads away from the user's own settings.
class TtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        // Set before the test body runs, so a child forked there inherits the same settings
        // folder.
        setenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit().constData(), 1);
    }

  private:
    QTemporaryDir m_home;
};

// A child process on a pseudo-terminal: its stdin, stdout and stderr are the terminal.
class PtyChild {
  public:
    // Forks and runs body in the child, whose return value becomes the exit status. A gtest
    // failure recorded in the child would stay in its copy of the memory, so a body reports by
    // returning 0 or 1 and the parent checks finish().
    template <class Body> explicit PtyChild(Body body) {
        winsize size{};
        size.ws_row = 24;
        // The longest progress line expected below has almost 90 characters, more than the usual
        // 80 columns; this width leaves room for it on one row.
        size.ws_col = 200;
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            // Text still buffered from the parent was copied by the fork; it is written out here,
            // ahead of anything body prints.
            std::fflush(nullptr);
            // _exit skips exit handlers and static destructors, which belong to the parent's test
            // run, and keeps the child from going on into the rest of the test.
            _exit(body());
        }
    }
    // Also ends a child that still waits for input because an assertion left the test early. After
    // finish() m_pid is -1, so a process already reaped is not signalled again.
    ~PtyChild() {
        if (m_master >= 0) ::close(m_master);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    // Reads what the terminal shows until it contains text (or 10 s passed).
    bool waitFor(const QByteArray& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The search covers everything seen since the start, not just what is new: text that was
        // shown earlier matches at once, without another read.
        while (!m_seen.contains(text)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{m_master, POLLIN, 0};
            // Polls in steps of 100 ms so that the deadline is checked even while the terminal
            // stays silent.
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            // Once the child has closed its side, Linux answers a read on the master with an error
            // rather than an end of file, so both end the wait.
            if (n <= 0) return m_seen.contains(text);
            m_seen.append(chunk, n);
        }
        return true;
    }
    void type(const QByteArray& keys) {
        // Keys written to the master arrive as keyboard input on the child's terminal. ASSERT_EQ
        // returns from type() alone, so after a failed write the test goes on to its next wait.
        ASSERT_EQ(::write(m_master, keys.data(), keys.size()), keys.size());
    }
    // The child's exit status (-1 when it did not exit normally).
    int finish() {
        waitFor("\x01never\x01"); // drain until the child has closed the terminal
        int status = 0;
        waitpid(m_pid, &status, 0);
        // Tells the destructor that the child has been reaped; its number may already belong to
        // another process.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const QByteArray& seen() const { return m_seen; }

  private:
    pid_t m_pid = -1;
    int m_master = -1;
    QByteArray m_seen;
};

// Needs three things of the child at once: run() returned 0, the buffer holds the passphrase, and
// ECHO is on again after the dialog. The parent checks the fourth, that the passphrase was never
// shown.
TEST_F(TtyTest, PassphraseIsReadTwiceWithoutEchoAndTheTerminalIsRestored) {
    PtyChild child([] {
        TtyViewFactory views;
        ViewFactory::install(&views);
        char* buffer = static_cast<char*>(smalloc(256));
        const int code = EncryptFileDialog::encryptFileDialogWithPswd(buffer)->run();
        termios after{};
        tcgetattr(0, &after);
        const bool echoBack = (after.c_lflag & ECHO) != 0;
        const bool stored = std::strcmp(buffer, "Tr0ub4dor&3") == 0;
        sfree(buffer);
        ::write(1, "DONE\n", 5);
        return code == 0 && stored && echoBack ? 0 : 1;
    });
    ASSERT_TRUE(child.started());
    // Typing waits for the prompt: keys that arrive while the terminal still echoes would appear
    // in seen() and fail the last check.
    ASSERT_TRUE(child.waitFor("Encryption passphrase: "));
    child.type("Tr0ub4dor&3\n");
    ASSERT_TRUE(child.waitFor("Type it again: "));
    child.type("Tr0ub4dor&3\n");
    ASSERT_TRUE(child.waitFor("DONE")) << child.seen().toStdString();
    EXPECT_EQ(child.finish(), 0);
    // Checked after finish(), when the output has been drained to its end, so a late echo would be
    // found too.
    EXPECT_FALSE(child.seen().contains("Tr0ub4dor")) << child.seen().toStdString();
}

TEST_F(TtyTest, MismatchIsExplainedAndAskedAgain) {
    PtyChild child([] {
        TtyViewFactory views;
        ViewFactory::install(&views);
        char buffer[256];
        const int code = EncryptTextDialog::encryptTextDialogWithPswd(buffer)->run();
        ::write(1, "DONE\n", 5);
        return code == 0 && std::strcmp(buffer, "same") == 0 ? 0 : 1;
    });
    ASSERT_TRUE(child.waitFor("Encryption passphrase: "));
    // The two entries differ in case alone, so a comparison that ignored case would accept them
    // and the explanation would not come.
    child.type("vornex\n");
    ASSERT_TRUE(child.waitFor("Type it again: "));
    child.type("VORNEX\n");
    ASSERT_TRUE(child.waitFor("Passphrases do not match"));
    ASSERT_TRUE(child.waitFor("Encryption passphrase: "));
    child.type("same\n");
    ASSERT_TRUE(child.waitFor("Type it again: "));
    child.type("same\n");
    ASSERT_TRUE(child.waitFor("DONE"));
    EXPECT_EQ(child.finish(), 0);
}

// On the terminal too, Enter never answers a question with its destroying button; a question
// that destroys nothing keeps its default.
TEST_F(TtyTest, EnterAnswersCancelToAQuestionThatDestroys) {
    PtyChild child([] {
        TtyViewFactory views;
        ViewFactory::install(&views);
        const int destroying = showAlert("Delete it?", "", "Delete", "Cancel");
        const int plain = showAlert("Go on?", "", "Continue", "Cancel");
        ::write(1, "DONE\n", 5);
        // The first button answers 1 and the second 0. Enter must therefore give 0 for "Delete"
        // and "Cancel", but 1 for "Continue" and "Cancel".
        return destroying == 0 && plain == 1 ? 0 : 1;
    });
    ASSERT_TRUE(child.waitFor("(Enter: Cancel)? "));
    child.type("\n");
    ASSERT_TRUE(child.waitFor("(Enter: Continue)? "));
    child.type("\n");
    ASSERT_TRUE(child.waitFor("DONE")) << child.seen().toStdString();
    EXPECT_EQ(child.finish(), 0);
}

TEST_F(TtyTest, ProgressIsABarOnStderrRedrawnInPlaceAndCtrlCCancels) {
    PtyChild child([] {
        // stdout is kept off the terminal so that everything seen there came through stderr.
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        TtyViewFactory views;
        ViewFactory::install(&views);
        auto progress =
            ProgressDialog::progressDialogWithTitle("Vornex Encrypt Progress", "Encrypting");
        progress->initRun();
        progress->progressCallback(0, 200, "folder/a.txt");
        // A total of 0 is the edge case: it is drawn as a full bar at 100.0%, where 0 of 200 gives
        // an empty one at 0.0%.
        progress->progressCallback(0, 0, "folder/b.txt");
        ::write(2, "|READY|", 7);
        // Until Ctrl-C arrives, at most 10 s.
        for (int i = 0; i < 1000 && progress->continueCallback() == 1; ++i)
            usleep(10000);
        const bool cancelled = progress->checkCancelButton();
        progress->stopRun();
        ::write(2, "|DONE|", 6);
        return cancelled ? 0 : 1;
    });
    ASSERT_TRUE(child.waitFor("|READY|"));
    // This is the byte a keyboard sends for Ctrl-C. forkpty made the terminal the child's
    // controlling one, so it can turn the byte into an interrupt.
    child.type("\x03");
    ASSERT_TRUE(child.waitFor("|DONE|"));
    EXPECT_EQ(child.finish(), 0);
    const QByteArray& s = child.seen();
    // The carriage return goes back to the start of the row and the closing sequence erases what a
    // longer earlier line left behind.
    const QByteArray first = "\rVornex Encrypt Progress [------------------------------] 0.0% "
                             "Encrypting: folder/a.txt\x1b[K";
    const QByteArray second = "\rVornex Encrypt Progress [##############################] 100.0% "
                              "Encrypting: folder/b.txt\x1b[K";
    // Joining both lines proves the redraw in place: a line feed or any other byte between them
    // would break the match.
    EXPECT_TRUE(s.contains(first + second)) << s.toStdString();
    EXPECT_TRUE(s.contains("Cancelled.")) << s.toStdString();
}

// A path typed for "Write elsewhere" is resolved by the kernel: "link/../x" is the x beside
// the link's target, never the x beside the link.
TEST_F(TtyTest, APathTypedElsewhereIsResolvedByTheKernel) {
    char base[] = "/tmp/vx-tty-path-XXXXXX";
    // mkdtemp writes the final name into base, which is why base is an array and not a pointer to
    // a literal.
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string dir = base;
    ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/real/sub").c_str(), 0700), 0);
    // The target is relative to the folder that holds the link, so it leads to real/sub inside
    // dir.
    ASSERT_EQ(::symlink("real/sub", (dir + "/link").c_str()), 0);
    PtyChild child([dir] {
        TtyViewFactory views;
        auto view = views.makeOverwriteView("OverwriteDialog");
        const std::optional<QString> chosen =
            view->chooseSavePath(QString::fromStdString(dir), QStringLiteral("a.vxa"));
        // The bars mark both ends of the answer, so a path with something before or after it does
        // not match.
        const QByteArray line = "|" + (chosen ? chosen->toUtf8() : QByteArray("none")) + "|";
        ::write(2, line.constData(), size_t(line.size()));
        return 0;
    });
    ASSERT_TRUE(child.waitFor("Write to ["));
    child.type("link/../x.vxa\n");
    EXPECT_EQ(child.finish(), 0);
    // The kernel follows link to real/sub and ".." then leads to real, which gives real/x.vxa.
    // Shortening the text first would give x.vxa directly in dir.
    EXPECT_TRUE(child.seen().contains(QByteArray::fromStdString("|" + dir + "/real/x.vxa|")))
        << child.seen().toStdString();
    ASSERT_EQ(::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Batch mode: everything answered from presets, nothing read, refusals spelled out.
class BatchTest : public TtyTest {
  protected:
    void SetUp() override {
        TtyTest::SetUp();
        ASSERT_EQ(pipe(m_pipe), 0);
        // The write end stays open in this process, so a blocking read of an empty pipe would wait
        // forever; this way output() stops when nothing is left.
        fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
        TtyOptions options;
        options.batch = true;
        options.outputFd = m_pipe[1];
        m_views = std::make_unique<TtyViewFactory>(options);
        ViewFactory::install(m_views.get());
        // Room for the longest passphrase, 255 bytes, and its closing zero.
        m_buffer = static_cast<char*>(smalloc(256));
    }
    void TearDown() override {
        // The factory was installed as a plain pointer and m_views dies with the fixture, so it is
        // taken out before that.
        ViewFactory::install(nullptr);
        sfree(m_buffer);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    // Empties the pipe: a second call returns just what was written since the first.
    QByteArray output() {
        QByteArray all;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_pipe[0], chunk, sizeof chunk)) > 0)
            all.append(chunk, n);
        return all;
    }
    TtyViewFactory& views() { return *m_views; }

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<TtyViewFactory> m_views;
    char* m_buffer = nullptr;
};

// A refusal takes the answer that does nothing: 1, cancelled, from the dialogs that accept with 0,
// and 0 from the alerts and the overwrite question. Each call must return without input, as nobody
// is there to type.
TEST_F(BatchTest, EveryQuestionWithoutAPresetFailsWithAClearMessage) {
    EXPECT_EQ(DecryptFileDialog::decryptFileDialogWithPswd(m_buffer)->run(), 1);
    EXPECT_EQ(showAlert("Encryption has been aborted", "delete it?", "Yes", "No"), 0);
    EXPECT_EQ(showAlert("You do not have sufficient privileges", "x", "Skip", "Abort", "Skip All"),
              0);
    auto overwrite = OverwriteDialog::overwriteEncryptDialog();
    overwrite->setFilename("/tmp/a.vxa");
    EXPECT_EQ(overwrite->run(), 0);
    EXPECT_EQ(SecureDeleteDialog::secureDeleteDialog()->run(), 1);
    PathList names{"a", "b"};
    EXPECT_EQ(DecryptFileListDialog::decryptFileListDialog(names)->run(), 1);
    EXPECT_TRUE(views().refusedQuestion());
    const QByteArray out = output();
    for (const char* expected :
         {"vornex: a passphrase is needed, and batch mode does not ask for one",
          "vornex: \"Encryption has been aborted\" needs an answer, and batch mode does not ask",
          "vornex: \"/tmp/a.vxa\" exists, and batch mode does not ask whether to overwrite it",
          "vornex: batch mode does not ask to confirm a secure deletion",
          "vornex: batch mode does not ask which members to extract"})
        EXPECT_TRUE(out.contains(expected)) << expected << "\n" << out.toStdString();
}

TEST_F(BatchTest, ProgressOfManySmallFilesIsWrittenAFewTimesASecondNotPerFile) {
    // Time moves only when the test moves it, so the number of lines does not depend on the
    // machine's speed.
    struct StillClock : DialogClock {
        uint64_t now = 1;
        uint64_t microseconds() override { return now; }
        int64_t seconds() override { return 0; }
    } clock;
    DialogClock::install(&clock);
    auto progress = ProgressDialog::progressDialogWithTitle("Vornex Encrypt Progress", "Encrypting");
    progress->initRun();
    for (int i = 0; i < 1000; ++i)
        progress->progressCallback(0, 100, QByteArray("dir/file-" + QByteArray::number(i)));
    // Adds 0.3 s. The 1000 updates before it share one instant; "dir/late" comes after the pause,
    // and "dir/last" at the same instant as "dir/late", yet it must be shown because it is the
    // final state.
    clock.now += 300000;
    progress->progressCallback(0, 100, "dir/late");
    progress->progressCallback(0, 100, "dir/last");
    progress->stopRun();
    // clock is a local variable, so it is uninstalled before the test returns.
    DialogClock::install(nullptr);
    const QByteArray out = output();
    EXPECT_LE(out.count("Encrypting:"), 4) << out.toStdString();
    for (const char* shown : {"dir/file-0\n", "dir/late", "dir/last"})
        EXPECT_TRUE(out.contains(shown)) << shown << "\n" << out.toStdString();
}

TEST_F(BatchTest, PresetAnswersAreUsed) {
    // The length is given apart from the text and leaves out the closing zero; the dialog has to
    // add it in m_buffer for the string comparison below.
    views().setPassphrase(SecureBuffer("from a file", 11));
    views().presetCheckBox(CheckBox::DeleteFiles, true);
    // Matched by the alert's title. The answer 1 differs from the 0 that an alert without a preset
    // returns, so the preset itself is tested.
    views().presetAlert("Vornex Decrypt", 1);
    views().presetOverwrite(OverwriteAction::YesToAll);
    views().presetReminder(true);
    views().presetMembers({"b"});

    auto decrypt = DecryptFileDialog::decryptFileDialogWithPswd(m_buffer);
    EXPECT_EQ(decrypt->run(), 0);
    EXPECT_STREQ(m_buffer, "from a file");
    EXPECT_TRUE(decrypt->isDeleteFiles());
    // The passphrase preset is not used up by the decrypt dialog; it also serves the encrypt
    // dialog.
    EXPECT_EQ(EncryptFileDialog::encryptFileDialogWithPswd(m_buffer)->run(), 0);
    EXPECT_EQ(showAlert("Vornex Decrypt", "try anyway?", "OK", "Cancel"), 1);
    EXPECT_EQ(OverwriteDialog::overwriteDecryptDialog()->run(), 2);
    EXPECT_EQ(SecureDeleteDialog::secureDeleteDialog()->run(), 0);
    PathList names{"a", "b", "c"};
    auto list = DecryptFileListDialog::decryptFileListDialog(names);
    EXPECT_EQ(list->run(), 0);
    // Edits the caller's list in place: of a, b and c the preset leaves b. names therefore has to
    // outlive the dialog.
    list->removeNonSelectedFiles();
    EXPECT_EQ(names, PathList{"b"});
    EXPECT_FALSE(views().refusedQuestion()) << output().toStdString();
}

// On a terminal a rejected entry is asked for again; a preset would give the same answer each
// time, so run() has to end with 1.
TEST_F(BatchTest, APresetTheDialogRejectsCancelsInsteadOfAskingAgain) {
    views().setPassphrase(SecureBuffer());
    EXPECT_EQ(EncryptFileDialog::encryptFileDialogWithPswd(m_buffer)->run(), 1);
    EXPECT_TRUE(output().contains("Please enter an encryption passphrase."));

    views().presetMembers({"missing"});
    PathList names{"a"};
    EXPECT_EQ(DecryptFileListDialog::decryptFileListDialog(names)->run(), 1);
    EXPECT_TRUE(views().presetFailed());
    EXPECT_TRUE(output().contains("vornex: the archive has no member \"missing\""));
}

TEST(ReadFirstLine, TakesTheFirstLineWithoutItsLineEnd) {
    using R = TtyViewFactory::FirstLine;
    // The longest passphrase accepted. The line end does not count towards it: with "\r\n" the
    // content is 257 bytes and is still read whole.
    const QByteArray longest(255, 'p');
    const std::vector<std::tuple<QByteArray, R, QByteArray>> cases = {
        {"secret\nsecond line\n", R::Read, "secret"},
        {"dos line\r\nnext", R::Read, "dos line"},
        {"no line end", R::Read, "no line end"},
        {longest + "\r\n", R::Read, longest},
        {"\nempty first line", R::Empty, ""},
        {"", R::Empty, ""},
        // Never cut: a longer passphrase, or one with a zero byte, would open the archive with
        // something else than what the user has.
        {longest + "q\n", R::TooLong, ""},
        {QByteArray("pass\0word\n", 10), R::HoldsNul, ""}};
    for (const auto& [content, result, expected] : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The content fits into the pipe's own buffer, so writing it before anybody reads does not
        // block. Closing the write end afterwards gives the reader its end of file, which the case
        // without a line end needs.
        ASSERT_EQ(::write(fds[1], content.data(), content.size()), content.size());
        ::close(fds[1]);
        SecureBuffer text;
        EXPECT_EQ(TtyViewFactory::readFirstLine(fds[0], text), result) << content.toStdString();
        // For each refused content the expected text is empty, so no part of a rejected passphrase
        // is handed back.
        EXPECT_EQ(QByteArray(text.data(), int(text.size())), expected);
        ::close(fds[0]);
    }
    // An endless source is given up after the longest passphrase, not read forever.
    const int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    SecureBuffer text;
    // The source holds nothing but zero bytes, yet the answer is TooLong and not HoldsNul: the
    // length decides first.
    EXPECT_EQ(TtyViewFactory::readFirstLine(zero, text), R::TooLong);
    ::close(zero);
}

} // namespace
