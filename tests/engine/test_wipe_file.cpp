// Secure deletion of files: the pass cycle on the medium, progress, cancellation and the
// failures that must keep the file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "vornex/files.h"
#include "vornex/wipe.h"
#include "wipe/wipe_internal.h"

namespace {

// Runs body with writes beyond limit bytes refused (EFBIG, not SIGXFSZ); false when the limit
// could not be set.
bool underFileSizeLimit(rlim_t limit, const std::function<void()>& body) {
    struct rlimit old;
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) return false;
    struct rlimit limited = old;
    limited.rlim_cur = limit;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        signal(SIGXFSZ, previous);
        return false;
    }
    body();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    return true;
}

constexpr const char* kResourceFork = "user.com.apple.ResourceFork";

struct Report {
    int64_t done, total;
    std::string text;
};

struct Recorder {
    std::vector<Report> reports;
    int continueCalls = 0;
    int stopAtCall = 0;  // 0: never stop
    std::string watched; // file whose bytes are sampled at every report
    std::vector<std::vector<uint8_t>> samples;
};

int32_t onProgress(int64_t done, int64_t total, const char* text, void* cookie) {
    auto* r = static_cast<Recorder*>(cookie);
    r->reports.push_back({done, total, text ? text : ""});
    if (!r->watched.empty() && total > 0 && total != 100) {
        std::vector<uint8_t> bytes(4096);
        const int fd = open(r->watched.c_str(), O_RDONLY);
        const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
        close(fd);
        bytes.resize(n > 0 ? size_t(n) : 0);
        r->samples.push_back(bytes);
    }
    return 0;
}

int32_t onContinue(void* cookie) {
    auto* r = static_cast<Recorder*>(cookie);
    return ++r->continueCalls == r->stopAtCall ? 0 : 1;
}

class WipeFileTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        char tmpl[] = "/tmp/vx-wipe-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        SetProgressCallback(onProgress, &m_rec);
        SetContinueCallback(onContinue, &m_rec);
    }
    void TearDown() override {
        EngineTest::TearDown();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string makeFile(const std::string& name, size_t length, char fill = 'm') {
        const std::string path = m_dir + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        const std::string bytes(length, fill);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        return path;
    }

    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    static off_t sizeOf(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }

    std::string m_dir;
    Recorder m_rec;
};

// The chunk arithmetic of one fork with a given block size.
TEST_F(WipeFileTest, HandleReportsWholeChunksOfTheBlockMultiple) {
    struct Case {
        size_t length;
        uint32_t blockSize;
        size_t reports;
        int64_t lastDone, total;
    } cases[] = {
        {999, 4096, 40, 15951, 16384}, // C = 409, six bytes of rest per pass
        {1000, 0, 40, 3900, 4000},     // C = 100, no rest
        {5, 0, 0, 0, 0},               // below one chunk: nothing reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        m_rec.reports.clear();
        const std::string path = makeFile("h", c.length);
        auto fork = vx::wipe::openDataFork(path.c_str());
        ASSERT_TRUE(fork);
        ASSERT_EQ(vx::wipe::overwriteFork(*fork, path.c_str(), c.blockSize), 0);
        ASSERT_EQ(m_rec.reports.size(), c.reports);
        if (c.reports) {
            EXPECT_EQ(m_rec.reports.back().done, c.lastDone);
            EXPECT_EQ(m_rec.reports.back().total, c.total);
            EXPECT_EQ(m_rec.reports.back().text, path);
        }
        EXPECT_EQ(sizeOf(path), 0) << "the fork is emptied";
    }
}

// The exported form takes a fork reference of the file primitives and closes it.
TEST_F(WipeFileTest, HandleOfTheFilePrimitives) {
    const std::string path = makeFile("ref", 999);
    const int32_t fork = File_SOpen(path.c_str(), VX_FILE_WRITE, 0);
    ASSERT_GE(fork, 0);
    ASSERT_EQ(WipeFileHandle(fork, path.c_str(), 4096), 0);
    ASSERT_EQ(m_rec.reports.size(), 40u);
    EXPECT_EQ(m_rec.reports.back().done, 15951);
    EXPECT_EQ(m_rec.reports.back().total, 16384);
    EXPECT_EQ(sizeOf(path), 0);
    EXPECT_EQ(File_Close(fork), 1) << "already closed";

    const std::string tail = makeFile("tail", 5);
    const int32_t slackFork = File_SOpen(tail.c_str(), VX_FILE_WRITE, 0);
    ASSERT_GE(slackFork, 0);
    ASSERT_EQ(WipeFileSlackHandle(slackFork, tail.c_str(), 4096), 0);
    EXPECT_EQ(sizeOf(tail), 5);
    EXPECT_EQ(File_Close(slackFork), 1) << "already closed";
}

// Every pass reaches the file before the next begins: zeros, ones, random, its complement,
// and zeros again for a fifth pass.
TEST_F(WipeFileTest, PassesWriteTheCycleOverTheWholeFile) {
    SetDiskPasses(5);
    const std::string path = makeFile("cycle", 1000);
    m_rec.watched = path;
    auto fork = vx::wipe::openDataFork(path.c_str());
    ASSERT_TRUE(fork);
    ASSERT_EQ(vx::wipe::overwriteFork(*fork, path.c_str(), 0), 0);
    // Ten chunks of 100 per pass: the sample after the last chunk of a pass shows the pass whole.
    ASSERT_EQ(m_rec.samples.size(), 50u);
    std::vector<std::vector<uint8_t>> afterPass;
    for (size_t pass = 0; pass < 5; ++pass)
        afterPass.push_back(m_rec.samples[pass * 10 + 9]);
    for (const auto& s : afterPass)
        ASSERT_EQ(s.size(), 1000u);
    EXPECT_EQ(afterPass[0], std::vector<uint8_t>(1000, 0x00));
    EXPECT_EQ(afterPass[1], std::vector<uint8_t>(1000, 0xFF));
    // The random pass repeats one chunk of random bytes; it is neither constant nor the marker.
    EXPECT_NE(afterPass[2], std::vector<uint8_t>(1000, afterPass[2][0]));
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(uint8_t(~afterPass[2][i]), afterPass[3][i]) << i;
    EXPECT_EQ(afterPass[4], std::vector<uint8_t>(1000, 0x00));
}

TEST_F(WipeFileTest, DeletesTheFileWithStartAndEndReports) {
    for (size_t length : {size_t(0), size_t(70000)}) {
        SCOPED_TRACE(length);
        m_rec.reports.clear();
        const std::string path = makeFile("f", length);
        ASSERT_EQ(WipeFile(path.c_str()), 0);
        EXPECT_FALSE(exists(path));
        ASSERT_GE(m_rec.reports.size(), 2u);
        EXPECT_EQ(m_rec.reports.front().done, 0);
        EXPECT_EQ(m_rec.reports.front().total, 100);
        EXPECT_EQ(m_rec.reports.back().done, 0);
        EXPECT_EQ(m_rec.reports.back().total, 0);
        EXPECT_EQ(m_rec.reports.back().text, path);
        if (length == 0) {
            EXPECT_EQ(m_rec.reports.size(), 2u) << "an empty file has no chunks";
        }
    }
}

TEST_F(WipeFileTest, ResourceForkAttributeIsOverwrittenAndRemoved) {
    const std::string path = makeFile("res", 10);
    const std::string marker(300, 'R');
    if (setxattr(path.c_str(), kResourceFork, marker.data(), marker.size(), 0) != 0)
        GTEST_SKIP() << "user extended attributes are not supported under /tmp";
    // Stop after the data fork and the first chunk of the resource fork: the attribute must
    // already hold the first pattern at the fork's own length.
    // Data fork: L = one block, C = L/10 -> 10 chunks x 4 passes = 40 continue calls; +1 start.
    m_rec.stopAtCall = 42;
    ASSERT_EQ(WipeFile(path.c_str()), 13);
    std::string value(1024, '\0');
    const ssize_t n = getxattr(path.c_str(), kResourceFork, value.data(), value.size());
    ASSERT_EQ(n, 300);
    EXPECT_EQ(value.substr(0, 300), std::string(300, '\0')) << "first pass: zeros";

    m_rec.stopAtCall = 0;
    ASSERT_EQ(WipeFile(path.c_str()), 0);
    EXPECT_FALSE(exists(path));
}

TEST_F(WipeFileTest, FailuresKeepTheFile) {
    const std::string file = makeFile("keep", 5000);
    // Cancelled at the first chunk: the file stays, lengthened to the block multiple at most.
    m_rec.stopAtCall = 2;
    EXPECT_EQ(WipeFile(file.c_str()), 13);
    EXPECT_TRUE(exists(file));
    EXPECT_GE(sizeOf(file), 5000);
    m_rec.stopAtCall = 0;

    EXPECT_EQ(WipeFile(m_dir.c_str()), 1) << "a directory";
    EXPECT_TRUE(exists(m_dir));
    EXPECT_EQ(WipeFile((m_dir + "/missing").c_str()), 6);

    m_rec.continueCalls = 0;
    m_rec.reports.clear();
    m_rec.stopAtCall = 1;
    EXPECT_EQ(WipeFile(file.c_str()), 13) << "asked before anything is done";
    EXPECT_TRUE(m_rec.reports.empty());
}

// A pass the volume refuses (here: beyond the file-size limit, mid-pass) ends the wipe with 17:
// the file stays and no end-of-file report claims it deleted.
TEST_F(WipeFileTest, WriteFailureMidPassKeepsTheFile) {
    const std::string path = makeFile("fail", 100000, 'S');
    int32_t rc = -1;
    ASSERT_TRUE(underFileSizeLimit(50000, [&] { rc = WipeFile(path.c_str()); }));

    EXPECT_EQ(rc, 17);
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(sizeOf(path), 100000);
    for (const Report& r : m_rec.reports)
        EXPECT_NE(r.total, 0) << "reported as deleted";
    // The start report, then the chunks below the limit: the failure came in the middle.
    EXPECT_GE(m_rec.reports.size(), 2u);
    EXPECT_LT(m_rec.reports.size(), 11u);
}

// Runs a wipe in a child with five seconds to live: a wipe that opens a pipe nobody reads
// from would wait for ever. The child's result, or -1 when it was killed.
int inChild(const std::function<int32_t()>& wipe) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        _exit(int(wipe()));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A link is removed as a link and nothing is written through it; a pipe, socket or device is
// never opened and stays. The file a link points to keeps its bytes, attribute and change time.
TEST_F(WipeFileTest, NeverWritesThroughALinkNorOpensASpecialFile) {
    const std::string target = makeFile("target", 5, 't');
    const bool attrs = setxattr(target.c_str(), kResourceFork, "fork", 4, 0) == 0;
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    const std::string link = m_dir + "/link";
    const std::string fifo = m_dir + "/fifo";
    const std::string socketPath = m_dir + "/socket";
    const std::string device = m_dir + "/device";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A character device like /dev/zero (only root may make one).
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;

    struct Case {
        std::string path;
        bool slack;
        int expected;
        bool remains;
    } cases[] = {
        {link, true, 1, true},    {link, false, 0, false},      {fifo, false, 1, true},
        {fifo, true, 1, true},    {socketPath, false, 1, true}, {socketPath, true, 1, true},
        {device, false, 1, true}, {device, true, 1, true},
    };
    for (const Case& c : cases) {
        if (c.path == device && !haveDevice) continue;
        SCOPED_TRACE(c.path + (c.slack ? " slack" : " file"));
        unlink(link.c_str());
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        m_rec.reports.clear();
        const char* path = c.path.c_str();
        EXPECT_EQ(inChild([&] { return c.slack ? WipeFileSlack(path) : WipeFile(path); }),
                  c.expected);
        struct stat st;
        EXPECT_EQ(lstat(path, &st) == 0, c.remains);

        std::string content;
        std::getline(std::ifstream(target), content);
        EXPECT_EQ(content, "ttttt");
        struct stat now;
        ASSERT_EQ(stat(target.c_str(), &now), 0);
        EXPECT_EQ(now.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(now.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "the target was written";
        if (attrs) {
            char value[8] = {};
            EXPECT_EQ(getxattr(target.c_str(), kResourceFork, value, sizeof value), 4);
        }
    }
    close(sock);

    // The link's removal is reported like a file's: the start and the end report.
    ASSERT_EQ(WipeFile(link.c_str()), 0);
    ASSERT_EQ(m_rec.reports.size(), 2u);
    EXPECT_EQ(m_rec.reports[0].total, 100);
    EXPECT_EQ(m_rec.reports[1].total, 0);
    EXPECT_EQ(m_rec.reports[1].text, link);
}

// A group of files, as the walk hands them over: each opened relative to the folder.
class WipeGroupTest : public WipeFileTest {
  protected:
    void SetUp() override {
        WipeFileTest::SetUp();
        m_folder = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_folder, 0);
    }
    void TearDown() override {
        close(m_folder);
        vx::wipe::passSeen = nullptr;
        WipeFileTest::TearDown();
    }
    VxFileIdentity identityOf(const std::string& name) const {
        struct stat st;
        EXPECT_EQ(fstatat(m_folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        return VxFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                              int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                              int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }
    std::string contentOf(const std::string& name) const {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Items for names, each expected as it is now (the names and identities kept here).
    std::vector<VxWipeItem> itemsFor(const std::vector<std::string>& names) {
        m_names = names;
        m_identities.clear();
        m_identities.reserve(names.size());
        std::vector<VxWipeItem> items;
        for (const std::string& name : m_names) {
            m_identities.push_back(identityOf(name));
            items.push_back(VxWipeItem{m_folder, name.c_str(), &m_identities.back(), VX_SAME_NODE,
                                       nullptr, -1, -1});
        }
        return items;
    }

    int m_folder = -1;
    std::vector<std::string> m_names;
    std::vector<VxFileIdentity> m_identities;
};

struct PassEvent {
    std::string label;
    bool resource;
    int32_t pass;
    bool durable;
};
std::vector<PassEvent> passEvents;

// Each file of a group takes its passes in order, pass p durable before pass p + 1 is written,
// and the group's files take each pass together: every one written before any is flushed.
TEST_F(WipeGroupTest, EachPassIsWrittenIntoEveryFileThenDurableBeforeTheNext) {
    const std::vector<std::string> names = {"a", "b", "c"};
    makeFile("a", 0);
    makeFile("b", 999);
    makeFile("c", 70000);
    passEvents.clear();
    vx::wipe::passSeen = [](const char* label, bool resource, int32_t pass, bool durable) {
        passEvents.push_back({label, resource, pass, durable});
    };
    std::vector<VxWipeItem> items = itemsFor(names);
    ASSERT_EQ(WipeFilesAt(items.data(), uint32_t(items.size())), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(items[i].result, 0) << names[i];
        EXPECT_FALSE(exists(m_dir + "/" + names[i]));
    }
    // Data fork then resource fork, each pass of each written, then durable.
    std::vector<PassEvent> expected;
    for (bool resource : {false, true})
        for (int32_t pass = 0; pass < 4; ++pass)
            for (bool durable : {false, true})
                for (const std::string& name : names)
                    expected.push_back({name, resource, pass, durable});
    ASSERT_EQ(passEvents.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(passEvents[i].label, expected[i].label);
        EXPECT_EQ(passEvents[i].resource, expected[i].resource);
        EXPECT_EQ(passEvents[i].pass, expected[i].pass);
        EXPECT_EQ(passEvents[i].durable, expected[i].durable);
    }
    // Every file has its start and end reports, the end report only once it is gone.
    for (const std::string& name : names) {
        int starts = 0, ends = 0;
        for (const Report& r : m_rec.reports)
            if (r.text == name) starts += r.total == 100, ends += r.total == 0;
        EXPECT_EQ(starts, 1) << name;
        EXPECT_EQ(ends, 1) << name;
    }
}

// Each file of a group has its own result; one that is not the file expected, not a regular
// file, gone or badly named is left as it is while the others are destroyed.
TEST_F(WipeGroupTest, EachFileOfAGroupHasItsOwnResult) {
    makeFile("first", 100);
    makeFile("replaced", 10, 'r');
    makeFile("last", 5000);
    const std::string target = makeFile("target", 5, 't');
    ASSERT_EQ(symlink(target.c_str(), (m_dir + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((m_dir + "/fifo").c_str(), 0600), 0);
    makeFile("gone", 10);
    struct Case {
        const char* name;
        int32_t result;
        int error; // -1: any
        bool remains;
    } cases[] = {
        {"first", 0, 0, false}, {"replaced", 1, ESTALE, true}, {"link", 1, EINVAL, true},
        {"fifo", 1, -1, true},  {"gone", 6, ENOENT, false},    {"a/b", 6, EINVAL, false},
        {"last", 0, 0, false},
    };
    std::vector<std::string> names;
    for (const Case& c : cases)
        names.push_back(std::string(c.name) == "a/b" ? "first" : c.name);
    std::vector<VxWipeItem> items = itemsFor(names);
    items[5].name = "a/b";
    // Replaced by another file under the same name after it was listed; another one removed.
    makeFile("replaced.new", 10, 'n');
    ASSERT_EQ(rename((m_dir + "/replaced.new").c_str(), (m_dir + "/replaced").c_str()), 0);
    ASSERT_EQ(unlink((m_dir + "/gone").c_str()), 0);

    // O_NONBLOCK keeps the fifo from making the open wait.
    ASSERT_EQ(WipeFilesAt(items.data(), uint32_t(items.size())), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(items[i].result, c.result);
        if (c.error >= 0) {
            EXPECT_EQ(items[i].error, c.error);
        }
        struct stat st;
        if (c.remains) {
            EXPECT_EQ(lstat((m_dir + "/" + c.name).c_str(), &st), 0);
        }
    }
    EXPECT_FALSE(exists(m_dir + "/first"));
    EXPECT_FALSE(exists(m_dir + "/last"));
    EXPECT_EQ(contentOf("replaced"), "nnnnnnnnnn");
    EXPECT_EQ(contentOf("target"), "ttttt");
}

// A cancel in the middle of a pass keeps every file of the group still being overwritten, each
// with 13; a file that was left out keeps its own result.
TEST_F(WipeGroupTest, ACancelMidPassKeepsEveryFileOfTheGroup) {
    for (const char* name : {"a", "b", "c"})
        makeFile(name, 5000);
    makeFile("stale", 10, 's');
    std::vector<VxWipeItem> items = itemsFor({"a", "stale", "b", "c"});
    m_identities[1].inode ^= 1; // not the file listed
    // The start, then ten chunks a file and pass: the cancel comes in the second pass, file b.
    m_rec.stopAtCall = 1 + 3 * 10 + 10 + 4;
    EXPECT_EQ(WipeFilesAt(items.data(), uint32_t(items.size())), 13);
    const int32_t results[] = {13, 1, 13, 13};
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].result, results[i]) << i;
    EXPECT_EQ(items[1].error, ESTALE);
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_TRUE(exists(m_dir + "/" + name)) << name;
        EXPECT_GE(sizeOf(m_dir + "/" + name), 5000) << name;
    }
    EXPECT_EQ(contentOf("stale"), "ssssssssss");
    for (const Report& r : m_rec.reports)
        EXPECT_NE(r.total, 0) << "reported as deleted: " << r.text;
}

// A file whose pass cannot be written drops out with 17 and stays; the others of its group are
// destroyed. More than a group, or no items, is refused before anything is done.
TEST_F(WipeGroupTest, AFailingFileDropsOutAndTheOthersGoOn) {
    makeFile("big", 100000, 'S');
    makeFile("small", 100);
    std::vector<VxWipeItem> items = itemsFor({"small", "big"});
    int32_t rc = -1;
    ASSERT_TRUE(
        underFileSizeLimit(50000, [&] { rc = WipeFilesAt(items.data(), uint32_t(items.size())); }));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(items[0].result, 0);
    EXPECT_EQ(items[1].result, 17);
    EXPECT_FALSE(exists(m_dir + "/small"));
    EXPECT_EQ(sizeOf(m_dir + "/big"), 100000);

    std::vector<VxWipeItem> many(VX_WIPE_GROUP_MAX + 1, items[0]);
    EXPECT_EQ(WipeFilesAt(many.data(), uint32_t(many.size())), 10);
    EXPECT_EQ(WipeFilesAt(nullptr, 1), 10);
    EXPECT_EQ(WipeFilesAt(many.data(), 0), 0);
}

} // namespace
