// Slack wiping never loses what another program writes: the wipe holds a write lease, a file
// open elsewhere is left as it was, an open during the wipe ends it before that program can
// write, and a file the caller may not lease is left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "test_archive_support.h"
#include "vornex/vornex.h"
#include "wipe/wipe_internal.h"

using namespace vxtest;

namespace {

class SlackLease : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override { KillVornexSDK(); }
};

const std::string kLog = "line 1\nline 2\n";
const std::string kAppended = "line 3, written during the wipe\n";

bool appendTo(const std::string& path, const std::string& text, int extraFlags = 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | extraFlags);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

struct timespec mtimeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

TEST_F(SlackLease, AFileOpenInAnotherProgramIsLeftAsItWas) {
    ScratchDir dir;
    const std::string log = dir / "app.log";
    writeFile(log, kLog);
    const struct timespec old[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), old, 0), 0);
    // A logger holding its file open, appending as it goes.
    const int writer = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    ClearFailureDetail();
    EXPECT_EQ(WipeFileSlack(log.c_str()), kVxErrInUse);
    ASSERT_NE(GetFailureDetail(), nullptr);
    EXPECT_NE(std::strstr(GetFailureDetail(), log.c_str()), nullptr);
    EXPECT_NE(std::strstr(GetErrorText(kVxErrInUse), "in use"), nullptr);
    EXPECT_EQ(readFile(log), kLog);
    EXPECT_EQ(mtimeOf(log).tv_sec, 1100000000);
    ASSERT_EQ(write(writer, kAppended.data(), kAppended.size()), ssize_t(kAppended.size()));
    close(writer);
    EXPECT_EQ(readFile(log), kLog + kAppended);

    // Closed, it is wiped, through the folder's descriptor as a walk gives it.
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(WipeFileSlackAt(folder, "app.log", log.c_str()), kVxOK);
    close(folder);
    EXPECT_EQ(readFile(log), kLog + kAppended);
}

// The data fork of the file being wiped, as the wipe writes it; after the first pass's write,
// a logger opens the file to append, without waiting (the kernel would hold it back until the
// wipe let the lease go).
class LoggerOpensDuringTheWipe final : public vx::wipe::Fork {
  public:
    LoggerOpensDuringTheWipe(std::unique_ptr<vx::wipe::Fork> inner, std::string path)
        : m_inner(std::move(inner)), m_path(std::move(path)) {}
    bool length(int64_t* out) override { return m_inner->length(out); }
    bool writeAt(int64_t offset, const uint8_t* data, size_t n) override {
        const bool ok = m_inner->writeAt(offset, data, n);
        ++writes;
        if (writes == 1) {
            wroteDuring = appendTo(m_path, kAppended, O_NONBLOCK);
            openError = wroteDuring ? 0 : errno;
        }
        return ok;
    }
    bool flush() override { return m_inner->flush(); }
    bool setLength(int64_t n) override { return m_inner->setLength(n); }
    bool close() override { return m_inner->close(); }

    int writes = 0;
    bool wroteDuring = false;
    int openError = 0;

  private:
    std::unique_ptr<vx::wipe::Fork> m_inner;
    std::string m_path;
};

TEST_F(SlackLease, AnOpenDuringTheWipeEndsItAndNothingWrittenIsLost) {
    ScratchDir dir;
    const std::string log = dir / "app.log";
    writeFile(log, kLog);
    SetDiskPasses(3);
    struct stat st;
    int32_t status = 0;
    const int fd = vx::wipe::openRegularFile(log.c_str(), &st, &status);
    ASSERT_GE(fd, 0);
    LoggerOpensDuringTheWipe fork(vx::wipe::dataForkOf(fd), log);

    EXPECT_EQ(vx::wipe::overwriteSlackLeased(fd, fork, log.c_str(), 4096), kVxErrInUse);
    // The logger was held back, and the wipe stopped after the pass it was in.
    EXPECT_FALSE(fork.wroteDuring);
    EXPECT_EQ(fork.openError, EWOULDBLOCK);
    EXPECT_EQ(fork.writes, 1);
    EXPECT_EQ(readFile(log), kLog);
    // Its next try gets in, and its line stays.
    EXPECT_TRUE(appendTo(log, kAppended));
    EXPECT_EQ(readFile(log), kLog + kAppended);
}

TEST_F(SlackLease, AFileTheCallerMayNotLeaseIsLeftAlone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the file must belong to another user than the wiping one";
    ScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string shared = dir / "shared.log";
    writeFile(shared, kLog);
    ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
    // Another user, who may write the file but does not own it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(WipeFileSlack(shared.c_str()));
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), kVxErrNotHeld);
    EXPECT_EQ(readFile(shared), kLog);
}

} // namespace
