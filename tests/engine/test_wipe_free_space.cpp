// The free-space fill with a given free figure in a scratch folder: progress arithmetic, the
// record around the fill file, cancellation and the terminating signals. Slack, trash
// discovery and counting.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace {

struct Report {
    int64_t done, total;
    bool operator==(const Report& o) const { return done == o.done && total == o.total; }
};

struct Session {
    std::vector<Report> reports;
    bool nullText = true;
    int continueCalls = 0;
    int stopAtCall = 0;
    int raiseAtReport = 0; // send this signal to ourselves at the first unit report
};

int32_t onProgress(int64_t done, int64_t total, const char* text, void* cookie) {
    auto* s = static_cast<Session*>(cookie);
    s->reports.push_back({done, total});
    s->nullText = s->nullText && text == nullptr;
    if (s->raiseAtReport && s->reports.size() == 2) raise(s->raiseAtReport);
    return 0;
}

int32_t onContinue(void* cookie) {
    auto* s = static_cast<Session*>(cookie);
    return ++s->continueCalls == s->stopAtCall ? 0 : 1;
}

// The record as the handlers see it; "size" is the fill file's length when it was recorded, -1
// while there is no file yet.
struct RecordLog {
    std::vector<std::string> events;
    std::string recordFile; // kept on disk too, for child processes
};
RecordLog g_log;

void saveRecord(const char* path, const char* name) {
    struct stat st;
    const long size = stat(path, &st) == 0 ? long(st.st_size) : -1;
    g_log.events.push_back(std::string("save ") + name + " size=" + std::to_string(size));
    if (!g_log.recordFile.empty()) std::ofstream(g_log.recordFile) << path;
}

void deleteRecord(const char* name) {
    g_log.events.push_back(std::string("delete ") + name);
    if (!g_log.recordFile.empty()) unlink(g_log.recordFile.c_str());
}

std::vector<std::string> fillFilesIn(const std::string& dir) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("_temp", 0) == 0 && name.size() == 18 && name.substr(13) == ".vorx")
                found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

class FreeSpaceTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        char tmpl[] = "/tmp/vx-free-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        g_log = RecordLog();
        SetWipeRecordHandlers(saveRecord, deleteRecord);
        SetProgressCallback(onProgress, &m_s);
        SetContinueCallback(onContinue, &m_s);
    }
    void TearDown() override {
        SetWipeRecordHandlers(nullptr, nullptr);
        EngineTest::TearDown();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string m_dir;
    Session m_s;
};

TEST_F(FreeSpaceTest, ProgressOfTwentyFiveMillionFreeBytes) {
    ASSERT_EQ(vx::wipe::fillFreeSpace(m_dir, 25000000, "Vornex Wipe"), 0);
    std::vector<Report> expected;
    for (int64_t p = 0; p < 4; ++p) {
        expected.push_back({25000000 * p, 100000000});
        expected.push_back({25000000 * p, 100000000});
        expected.push_back({25000000 * p + 10000000, 100000000});
    }
    EXPECT_EQ(m_s.reports, expected);
    EXPECT_TRUE(m_s.nullText);
    EXPECT_TRUE(fillFilesIn(m_dir).empty());
    // Recorded before the file exists, so that a kill at any moment leaves no fill file the
    // next start does not know of.
    EXPECT_EQ(g_log.events,
              (std::vector<std::string>{"save Vornex Wipe size=-1", "delete Vornex Wipe"}));
}

// What another open of the running fill file learns about its lock, at every report.
int32_t noteFillLock(int64_t, int64_t, const char*, void* cookie) {
    auto* seen = static_cast<std::vector<short>*>(cookie);
    const int fd = open(vx::wipe::currentFillFile().c_str(), O_RDONLY | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    seen->push_back(fd >= 0 && fcntl(fd, F_OFD_GETLK, &probe) == 0 ? probe.l_type : -1);
    if (fd >= 0) close(fd);
    return 0;
}

// The fill file is write-locked for the whole wipe, so that no other program takes it for one
// left behind.
TEST_F(FreeSpaceTest, TheFillFileIsLockedWhileTheWipeRuns) {
    std::vector<short> seen;
    SetProgressCallback(noteFillLock, &seen);
    ASSERT_EQ(vx::wipe::fillFreeSpace(m_dir, 25000000, "Vornex Wipe"), 0);
    ASSERT_EQ(seen.size(), 12u);
    for (const short type : seen)
        EXPECT_EQ(type, F_WRLCK);
}

TEST_F(FreeSpaceTest, LessThanOneUnitWritesTheRestOnly) {
    ASSERT_EQ(vx::wipe::fillFreeSpace(m_dir, 3000000, "k"), 0);
    EXPECT_EQ(m_s.reports,
              (std::vector<Report>{
                  {0, 12000000}, {3000000, 12000000}, {6000000, 12000000}, {9000000, 12000000}}));
    EXPECT_EQ(m_s.continueCalls, 0);
}

TEST_F(FreeSpaceTest, CancelLeavesNoFillFileAndNoRecord) {
    m_s.stopAtCall = 1; // the first unit
    ASSERT_EQ(vx::wipe::fillFreeSpace(m_dir, 25000000, "k"), 13);
    EXPECT_TRUE(fillFilesIn(m_dir).empty());
    EXPECT_EQ(g_log.events, (std::vector<std::string>{"save k size=-1", "delete k"}));
}

TEST_F(FreeSpaceTest, WithoutHandlersTheWipeStillRuns) {
    SetWipeRecordHandlers(nullptr, nullptr);
    ASSERT_EQ(vx::wipe::fillFreeSpace(m_dir, 1000, "k"), 0);
    EXPECT_TRUE(fillFilesIn(m_dir).empty());
    EXPECT_TRUE(g_log.events.empty());
}

// SIGINT, SIGTERM and SIGHUP in the middle of a fill: the process still ends by the signal,
// and neither the fill file nor its record is left.
TEST_F(FreeSpaceTest, TerminatingSignalsRemoveFillFileAndRecord) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        g_log.recordFile = m_dir + "/record";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(sig, SIG_DFL);
            m_s.raiseAtReport = sig;
            vx::wipe::fillFreeSpace(m_dir, 20000000, "k");
            _exit(0); // only reached when the signal did not end the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(fillFilesIn(m_dir).empty());
        EXPECT_NE(access(g_log.recordFile.c_str(), F_OK), 0) << "record left behind";
    }
}

int32_t lockFolderAtFirstReport(int64_t, int64_t, const char*, void* folder) {
    chmod(static_cast<const std::string*>(folder)->c_str(), 0555);
    return 0;
}

// A fill file that cannot be deleted at the end keeps its record, so that it is never left
// behind without one (checked as an unprivileged user, whom a read-only folder stops).
TEST_F(FreeSpaceTest, UndeletableFillFileKeepsItsRecord) {
    const std::string folder = m_dir + "/locked";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    g_log.recordFile = m_dir + "/record";
    const uid_t nobody = 65534;
    if (getuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(100);
        SetProgressCallback(lockFolderAtFirstReport, const_cast<std::string*>(&folder));
        _exit(vx::wipe::fillFreeSpace(folder, 1000, "k"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 8);
    const auto left = fillFilesIn(folder);
    ASSERT_EQ(left.size(), 1u);
    std::string recorded;
    std::getline(std::ifstream(g_log.recordFile), recorded);
    EXPECT_EQ(recorded, folder + "/" + left[0]);
}

class SlackTest : public FreeSpaceTest {};

TEST_F(SlackTest, OverwritesTheTailAndRestoresLengthAndTimes) {
    const std::string path = m_dir + "/five";
    std::ofstream(path) << "hello";
    const struct timespec old[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    ASSERT_EQ(WipeFileSlack(path.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    std::string content;
    std::getline(std::ifstream(path), content);
    EXPECT_EQ(content, "hello");

    // A whole block: no slack, nothing written, times untouched.
    const std::string whole = m_dir + "/whole";
    std::ofstream(whole) << std::string(4096 * 4, 'x');
    ASSERT_EQ(utimensat(AT_FDCWD, whole.c_str(), old, 0), 0);
    struct stat opened;
    int32_t status = 0;
    const int fd = vx::wipe::openRegularFile(whole.c_str(), &opened, &status);
    ASSERT_GE(fd, 0);
    auto fork = vx::wipe::dataForkOf(fd);
    EXPECT_EQ(vx::wipe::overwriteSlackLeased(fd, *fork, whole.c_str(), 4096), 0);
    ASSERT_EQ(stat(whole.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4096 * 4);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);

    EXPECT_EQ(WipeFileSlack((m_dir + "/missing").c_str()), 6);
    m_s.continueCalls = 0;
    m_s.stopAtCall = 1;
    EXPECT_EQ(WipeFileSlack(path.c_str()), 13);
}

class TrashAndCount : public FreeSpaceTest {
  protected:
    void make(const std::string& rel, bool folder = false) {
        const std::string path = m_dir + "/" + rel;
        if (folder)
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        else
            std::ofstream(path) << "x";
    }
    std::string uid = std::to_string(getuid());
};

TEST_F(TrashAndCount, FindsTheUsersTrashFolder) {
    make(".Trashes", true);
    make(".Trashes/" + uid, true);
    make(".Trash", true);
    make(".Trash/" + uid, true);
    make(".Trash-" + uid, true);
    make(".Trash-4242424", true);
    make("My.Trashes", true);
    make("empty", true);
    make("empty/.Trashes", true);
    struct Case {
        std::string folder;
        std::string expected; // "" = not a trash folder of ours
    } cases[] = {
        {m_dir + "/.Trashes", m_dir + "/.Trashes/" + uid},
        {m_dir + "/.Trash", m_dir + "/.Trash/" + uid},
        {m_dir + "/.Trash-" + uid, m_dir + "/.Trash-" + uid},
        {m_dir + "/.Trash-4242424", ""},
        {m_dir + "/My.Trashes", ""},
        {m_dir + "/empty/.Trashes", ""}, // no sub-folder for this user
        {"/.Trashes", ""},               // nine characters: never a trash folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        char out[VX_MAX_PATH] = "";
        EXPECT_EQ(FindUserTrasheDir(c.folder.c_str(), out), c.expected.empty() ? 0 : 1);
        if (!c.expected.empty()) {
            EXPECT_EQ(std::string(out), c.expected);
        }
    }
}

TEST_F(TrashAndCount, CountsWritableVisibleFilesThroughTheTree) {
    make("a", true);
    make("a/one");
    make("a/.hidden");
    make("a/b", true);
    make("a/b/two");
    make("a/b/.c", true);
    make("a/b/.c/three"); // hidden folders are entered
    make("a/.Trashes", true);
    make("a/.Trashes/" + uid, true);
    make("a/.Trashes/" + uid + "/mine");
    make("a/.Trashes/4242424", true);
    make("a/.Trashes/4242424/theirs");
    EXPECT_EQ(CountFiles((m_dir + "/a").c_str()), 4u);
    EXPECT_EQ(CountFiles((m_dir + "/nowhere").c_str()), 0u);
    m_s.continueCalls = 0;
    m_s.stopAtCall = 1;
    EXPECT_EQ(CountFiles((m_dir + "/a").c_str()), 0u);
}

// Files this user cannot write are not counted (checked as an unprivileged user).
TEST_F(TrashAndCount, ReadOnlyFilesAreNotCounted) {
    make("ro", true);
    make("ro/a.txt");
    make("ro/.DS_Store");
    make("ro/b.txt");
    ASSERT_EQ(chmod((m_dir + "/ro/b.txt").c_str(), 0444), 0);
    if (getuid() != 0) {
        EXPECT_EQ(CountFiles((m_dir + "/ro").c_str()), 1u);
        return;
    }
    const uid_t nobody = 65534;
    for (const char* f : {"", "/ro", "/ro/a.txt", "/ro/.DS_Store", "/ro/b.txt"})
        ASSERT_EQ(chown((m_dir + f).c_str(), nobody, nobody), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(100);
        _exit(int(CountFiles((m_dir + "/ro").c_str())));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
