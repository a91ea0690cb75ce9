// Archives and extracted files appear whole or not at all: a failure, a cancellation, a full
// disk or a killed process never leaves a partial file under a real name nor changes the file
// that stood there. Special files are never opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "test_archive_support.h"
#include "vornex/vornex.h"

using namespace vxtest;

namespace {

class ArchiveAtomic : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override {
        ArchiveKill();
        SetContinueCallback(nullptr, nullptr);
        SetProgressCallback(nullptr, nullptr);
        KillVornexSDK();
    }
};

const std::string kPass = "correct horse";

int32_t openWriter(const std::string& archive, const std::string& source, bool index) {
    return ArchiveWriteInit(archive.c_str(), kPass.data(), uint32_t(kPass.size()), 1, 1, index, 1,
                            1, 1, 1, 1, source.c_str(), uint32_t(source.size()), 10000, 0, 1);
}

// Says stop on its g_stopAt-th call.
int g_calls = 0, g_stopAt = 0;
int32_t stopAtCall(void*) {
    return ++g_calls == g_stopAt ? 0 : 1;
}
void stopAt(int call) {
    g_calls = 0;
    g_stopAt = call;
    SetContinueCallback(stopAtCall, nullptr);
}

// A mounted tmpfs of the given size, unmounted at the end of the scope.
struct SmallVolume {
    std::string path;
    bool mounted = false;
    SmallVolume(const std::string& at, const char* size) : path(at) {
        makeDirs(path);
        std::string options = std::string("size=") + size;
        mounted = mount("vx-small", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallVolume() {
        if (mounted) umount(path.c_str());
    }
};

// Runs fn in a child that is killed with SIGKILL at its `at`-th progress report.
int g_signalFd = -1, g_reports = 0, g_killAt = 0;
int32_t pauseAtReport(int64_t, int64_t, const char*, void*) {
    if (++g_reports == g_killAt) {
        (void)!write(g_signalFd, "k", 1);
        for (;;)
            pause();
    }
    return 0;
}
// True when the child reached the report and was killed there.
bool killAtReport(int at, const std::function<void()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_signalFd = fds[1];
        g_reports = 0;
        g_killAt = at;
        SetProgressCallback(pauseAtReport, nullptr);
        fn();
        _exit(0);
    }
    close(fds[1]);
    char c = 0;
    bool reached = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return reached;
}

// A source folder src with a (three pieces) and b, and an earlier archive of b alone at
// archive; returns that archive's bytes.
std::string sourceAndPreviousArchive(const std::string& src, const std::string& archive) {
    makeDirs(src);
    writeFile(src + "/a", mixedBytes(2100000, 1));
    writeFile(src + "/b", "bee");
    EXPECT_EQ(0, writeArchive(archive, src, {src + "/b"}, WriteOptions()));
    return readFile(archive);
}

} // namespace

TEST_F(ArchiveAtomic, TheArchiveReplacesItsNameOnlyWhenCommitted) {
    ScratchDir dir;
    const std::string src = dir / "src";
    const std::string archive = dir / "x.vxa";
    const std::string previous = sourceAndPreviousArchive(src, archive);

    // Each run writes a and b with an index; what happens on the way decides the outcome.
    // Adding a asks the continue callback at its start, then before and after each piece.
    struct Case {
        const char* what;
        int stopAtCall;   // continue call of the add that says stop (0: none)
        bool abandon;     // ArchiveAbandon before ArchiveKill
        int32_t addCode;  // result of adding a
        int32_t killCode; // result of ArchiveKill
        bool replaced;
    } cases[] = {
        // Nothing written for a, but the index promised its stream.
        {"cancelled as the add starts", 1, false, 13, 17, false},
        {"cancelled after a piece was written", 4, false, 13, 17, false},
        {"abandoned when complete", 0, true, 0, 0, false},
        {"complete", 0, false, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, openWriter(archive, src, true));
        ASSERT_EQ(0, ArchiveAddIndexFilename((src + "/a").c_str()));
        ASSERT_EQ(0, ArchiveAddIndexFilename((src + "/b").c_str()));
        if (c.stopAtCall) stopAt(c.stopAtCall);
        EXPECT_EQ(c.addCode, ArchiveAddFile((src + "/a").c_str()));
        SetContinueCallback(nullptr, nullptr);
        if (c.addCode == 0) {
            EXPECT_EQ(0, ArchiveAddFile((src + "/b").c_str()));
        }
        // Until the end the name holds the previous archive, beside one hidden file.
        EXPECT_EQ(previous, readFile(archive));
        if (c.addCode == 0) {
            ASSERT_EQ(1u, tempFilesIn(dir.path()).size());
            const std::string temp = tempFilesIn(dir.path())[0];
            EXPECT_EQ(0u, temp.rfind(".x.vxa.", 0)) << temp;
            struct stat st;
            ASSERT_EQ(0, stat((dir / temp).c_str(), &st));
            EXPECT_EQ(0600u, st.st_mode & 0777);
        }
        if (c.abandon) {
            EXPECT_EQ(0, ArchiveAbandon());
        }
        EXPECT_EQ(c.killCode, ArchiveKill());
        EXPECT_EQ(std::vector<std::string>{}, tempFilesIn(dir.path()));
        EXPECT_EQ(c.replaced, readFile(archive) != previous);
    }
    ASSERT_EQ(0, extractArchive(archive, dir / "out", kPass));
    EXPECT_EQ(readFile(src + "/a"), readFile(dir / "out/a"));
    EXPECT_EQ("bee", readFile(dir / "out/b"));
}

TEST_F(ArchiveAtomic, ACommittedArchiveHasTheOrdinaryMode) {
    ScratchDir dir;
    writeFile(dir / "a", "data");
    const mode_t old = umask(002);
    int32_t rc = writeArchive(dir / "m.vxa", dir.path(), {dir / "a"}, WriteOptions());
    umask(old);
    ASSERT_EQ(0, rc);
    struct stat st;
    ASSERT_EQ(0, stat((dir / "m.vxa").c_str(), &st));
    EXPECT_EQ(0664u, st.st_mode & 0777);
}

// The umask is read when an archive is opened for reading, so each extraction follows the one
// in force when it starts.
TEST_F(ArchiveAtomic, ExtractedFilesTakeTheUmaskOfTheirOwnExtraction) {
    ScratchDir dir;
    writeFile(dir / "a", "data");
    WriteOptions plain; // no stored mode: a new file gets what a plain create gives it
    plain.attributes = false;
    ASSERT_EQ(0, writeArchive(dir / "m.vxa", dir.path(), {dir / "a"}, plain));
    for (const mode_t mask : {mode_t(027), mode_t(022)}) {
        const std::string out = dir / ("out" + std::to_string(mask));
        const mode_t old = umask(mask);
        const int32_t rc = extractArchive(dir / "m.vxa", out, kPass);
        umask(old);
        ASSERT_EQ(0, rc);
        struct stat st;
        ASSERT_EQ(0, stat((out + "/a").c_str(), &st));
        EXPECT_EQ(0644u & ~mask, st.st_mode & 0777) << "umask " << mask;
    }
}

TEST_F(ArchiveAtomic, AFileThatCannotBeReadIsSkippedAndTheRestCommitted) {
    ScratchDir dir;
    const std::string src = dir / "src";
    makeDirs(src);
    writeFile(src + "/b", "bee");
    ASSERT_EQ(0, mkfifo((src + "/fifo").c_str(), 0600));
    const std::vector<std::string> unreadable = {src + "/fifo", src + "/missing"};
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        const std::string archive = dir / "s.vxa";
        // In a child: a FIFO must not block the writer.
        int result = runWithTimeout([&] {
            if (openWriter(archive, src, index) != 0) return 100;
            if (index) {
                for (const auto& p : unreadable)
                    if (ArchiveAddIndexFilename(p.c_str()) != 1) return 101;
                if (ArchiveAddIndexFilename((src + "/b").c_str()) != 0) return 102;
            }
            for (const auto& p : unreadable)
                if (ArchiveAddFile(p.c_str()) != 1) return 103;
            if (ArchiveAddFile((src + "/b").c_str()) != 0) return 104;
            return int(ArchiveKill());
        });
        ASSERT_EQ(0, result);
        ASSERT_EQ(0, extractArchive(archive, dir / "out", kPass));
        EXPECT_EQ((std::vector<std::string>{"b"}), namesIn(dir / "out"));
        EXPECT_EQ("bee", readFile(dir / "out/b"));
    }
}

TEST_F(ArchiveAtomic, AnIndexedForkThatCannotFollowBreaksTheWriter) {
    ScratchDir dir;
    writeFile(dir / "a", "aaa");
    writeFile(dir / "b", "bbb");
    const std::string archive = dir / "i.vxa";
    writeFile(archive, "previous");
    ASSERT_EQ(0, openWriter(archive, dir.path(), true));
    ASSERT_EQ(0, ArchiveAddIndexFilename((dir / "a").c_str()));
    ASSERT_EQ(0, ArchiveAddIndexFilename((dir / "b").c_str()));
    unlink((dir / "a").c_str());
    EXPECT_EQ(1, ArchiveAddFile((dir / "a").c_str()));
    EXPECT_EQ(17, ArchiveKill());
    EXPECT_EQ("previous", readFile(archive));
    // Leaving a listed fork out altogether is no archive either.
    writeFile(dir / "a", "aaa");
    ASSERT_EQ(0, openWriter(archive, dir.path(), true));
    ASSERT_EQ(0, ArchiveAddIndexFilename((dir / "a").c_str()));
    ASSERT_EQ(0, ArchiveAddIndexFilename((dir / "b").c_str()));
    ASSERT_EQ(0, ArchiveAddFile((dir / "a").c_str()));
    EXPECT_EQ(17, ArchiveKill());
    EXPECT_EQ("previous", readFile(archive));
    EXPECT_EQ(std::vector<std::string>{}, tempFilesIn(dir.path()));
}

TEST_F(ArchiveAtomic, AFullDiskLeavesThePreviousArchive) {
    ScratchDir dir;
    SmallVolume volume(dir / "vol", "1m");
    if (!volume.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    writeFile(dir / "small", "small");
    std::string big(3000000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 2654435761u) >> 13); // does not compress
    writeFile(dir / "big", big);
    const std::string archive = volume.path + "/f.vxa";
    ASSERT_EQ(0, writeArchive(archive, dir.path(), {dir / "small"}, WriteOptions()));
    const std::string previous = readFile(archive);
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        WriteOptions o;
        o.index = index;
        EXPECT_EQ(17, writeArchive(archive, dir.path(), {dir / "small", dir / "big"}, o));
        EXPECT_EQ(previous, readFile(archive));
        EXPECT_EQ((std::vector<std::string>{"f.vxa"}), namesIn(volume.path));
    }
}

TEST_F(ArchiveAtomic, ACommitThatCannotRenameReplacesNothing) {
    ScratchDir dir;
    writeFile(dir / "a", "data");
    const std::string archive = dir / "c.vxa";
    ASSERT_EQ(0, openWriter(archive, dir.path(), false));
    ASSERT_EQ(0, ArchiveAddFile((dir / "a").c_str()));
    makeDirs(archive + "/inside"); // a folder took the name meanwhile
    EXPECT_EQ(17, ArchiveKill());
    EXPECT_TRUE(exists(archive + "/inside"));
    EXPECT_EQ(std::vector<std::string>{}, tempFilesIn(dir.path()));
}

TEST_F(ArchiveAtomic, ASecondWriteInitDiscardsTheFirstArchive) {
    ScratchDir dir;
    writeFile(dir / "a", "data");
    ASSERT_EQ(0, openWriter(dir / "first.vxa", dir.path(), false));
    ASSERT_EQ(0, ArchiveAddFile((dir / "a").c_str()));
    ASSERT_EQ(0, openWriter(dir / "second.vxa", dir.path(), false));
    ASSERT_EQ(0, ArchiveAddFile((dir / "a").c_str()));
    EXPECT_EQ(0, ArchiveKill());
    EXPECT_FALSE(exists(dir / "first.vxa"));
    EXPECT_TRUE(exists(dir / "second.vxa"));
    EXPECT_EQ(std::vector<std::string>{}, tempFilesIn(dir.path()));
}

TEST_F(ArchiveAtomic, AKilledWriterLeavesOnlyItsTemporaryFile) {
    ScratchDir dir;
    const std::string src = dir / "src";
    const std::string archive = dir / "k.vxa";
    const std::string previous = sourceAndPreviousArchive(src, archive);
    // Reports while adding a: (0, 100), (0, 4), (1, 4), (2, 4), (3, 4), (100, 100).
    for (int at : {1, 3, 5}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(killAtReport(at, [&] {
            WriteOptions o;
            o.index = at != 3;
            writeArchive(archive, src, {src + "/a"}, o);
        }));
        EXPECT_EQ(previous, readFile(archive));
        std::vector<std::string> temps = tempFilesIn(dir.path());
        ASSERT_EQ(1u, temps.size());
        EXPECT_EQ((std::vector<std::string>{temps[0], "k.vxa", "src"}), namesIn(dir.path()));
        unlink((dir / temps[0]).c_str());
    }
}

namespace {

// Two members, the first of three pieces, written from src into archive.
void writeTwoMembers(const std::string& src, const std::string& archive, bool index) {
    makeDirs(src);
    writeFile(src + "/big", mixedBytes(2100000, 5));
    writeFile(src + "/small", "new small");
    WriteOptions o;
    o.index = index;
    ASSERT_EQ(0, writeArchive(archive, src, {src + "/big", src + "/small"}, o));
}

// Position of member i's stream in the open, keyed reader.
uint64_t streamPosition(int32_t i) {
    return vx::tableGet(Archive_arrFilePos, i);
}

} // namespace

TEST_F(ArchiveAtomic, AFailedExtractionNeverChangesTheFileAtItsDestination) {
    ScratchDir dir;
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        const std::string archive = dir / "e.vxa";
        writeTwoMembers(dir / "src", archive, index);
        const std::string good = readFile(archive);
        // A byte in the middle of big's second piece, wherever its stream starts.
        ASSERT_EQ(0, ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "/", 1, 0, 1));
        ASSERT_EQ(0, ArchiveSetPasskey(kPass.data(), uint32_t(kPass.size())));
        ASSERT_EQ(2, ArchiveNumFiles());
        std::string damaged = good;
        damaged[size_t(streamPosition(0) + 1500000)] ^= 0x10;
        ArchiveKill();
        struct Case {
            const char* what;
            const std::string& bytes;
            int stopAtCall;
            int32_t code;
        } cases[] = {{"damaged", damaged, 0, 16}, {"cancelled", good, 7, 13}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            writeFile(archive, c.bytes);
            for (bool existing : {true, false}) {
                const std::string out = dir / "out";
                makeDirs(out);
                unlink((out + "/big").c_str());
                if (existing) writeFile(out + "/big", "precious");
                if (c.stopAtCall) stopAt(c.stopAtCall);
                EXPECT_EQ(c.code, extractArchive(archive, out, kPass));
                SetContinueCallback(nullptr, nullptr);
                EXPECT_EQ(existing ? std::vector<std::string>{"big"} : std::vector<std::string>{},
                          namesIn(out));
                if (existing) {
                    EXPECT_EQ("precious", readFile(out + "/big"));
                }
            }
        }
    }
}

TEST_F(ArchiveAtomic, AKilledExtractionLeavesOnlyATemporaryFile) {
    ScratchDir dir;
    const std::string archive = dir / "k.vxa";
    writeTwoMembers(dir / "src", archive, false);
    const std::string out = dir / "out";
    makeDirs(out);
    writeFile(out + "/big", "precious");
    // Reports for big: (0, 100), (0, 4), (1, 4), (2, 4), (3, 4), (100, 100).
    for (int at : {2, 5, 6}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(killAtReport(at, [&] { extractArchive(archive, out, kPass); }));
        EXPECT_EQ("precious", readFile(out + "/big"));
        std::vector<std::string> temps = tempFilesIn(out);
        ASSERT_EQ(1u, temps.size());
        EXPECT_EQ(0u, temps[0].rfind(".big.", 0)) << temps[0];
        EXPECT_EQ((std::vector<std::string>{temps[0], "big"}), namesIn(out));
        unlink((out + "/" + temps[0]).c_str());
    }
}

TEST_F(ArchiveAtomic, SpecialFilesAtAMembersNameAreRefusedUntouched) {
    ScratchDir dir;
    const std::string archive = dir / "s.vxa";
    writeTwoMembers(dir / "src", archive, true);
    writeFile(dir / "outside", "outside");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::function<bool(const std::string&)> untouched;
    } cases[] = {
        {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
         [](const std::string& p) {
             struct stat st;
             return lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"link", [&](const std::string& p) { symlink((dir / "outside").c_str(), p.c_str()); },
         [&](const std::string& p) {
             struct stat st;
             return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                    readFile(dir / "outside") == "outside";
         }},
        {"folder", [](const std::string& p) { mkdir(p.c_str(), 0700); },
         [](const std::string& p) { return namesIn(p).empty() && File_IsFolder(p.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir / (std::string("out-") + c.what);
        makeDirs(out);
        c.make(out + "/big");
        int result = runWithTimeout([&] { return int(extractArchive(archive, out, kPass)); });
        EXPECT_EQ(1, result);
        EXPECT_TRUE(c.untouched(out + "/big"));
        EXPECT_EQ(std::vector<std::string>{"big"}, namesIn(out));
    }
}

TEST_F(ArchiveAtomic, ResourceForksReachTheirFileOnEveryPath) {
    ScratchDir dir;
    if (!userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes under /tmp";
    const std::string src = dir / "src";
    makeDirs(src);
    writeFile(src + "/f", "data fork");
    const std::string fork = mixedBytes(3000, 3);
    ASSERT_EQ(0,
              setxattr((src + "/f").c_str(), VX_RESOURCE_FORK_XATTR, fork.data(), fork.size(), 0));
    auto forkOf = [](const std::string& p) {
        char buf[8192];
        ssize_t n = getxattr(p.c_str(), VX_RESOURCE_FORK_XATTR, buf, sizeof buf);
        return n < 0 ? std::string() : std::string(buf, size_t(n));
    };
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        WriteOptions o;
        o.index = index;
        const std::string archive = dir / "r.vxa";
        ASSERT_EQ(0, writeArchive(archive, src, {src + "/f"}, o));
        struct Case {
            const char* what;
            const char* before; // the file at the destination first, or null
            std::function<int32_t()> extract;
            const char* data;
        } cases[] = {
            {"all, over an old file", "old", [] { return ArchiveExtractAll(); }, "data fork"},
            {"by name", nullptr, [] { return ArchiveExtractFilename("/f"); }, "data fork"},
            {"the resource entry alone", nullptr, [] { return ArchiveExtractFileNumber(0); }, ""},
            {"the resource entry onto a file", "kept", [] { return ArchiveExtractFileNumber(0); },
             "kept"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string out = dir / "out";
            makeDirs(out);
            unlink((out + "/f").c_str());
            if (c.before) writeFile(out + "/f", c.before);
            ASSERT_EQ(0, ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, out.c_str(),
                                         uint32_t(out.size()), 0, 1));
            ASSERT_EQ(0, ArchiveSetPasskey(kPass.data(), uint32_t(kPass.size())));
            ASSERT_EQ(1, ArchiveOptions(0));
            EXPECT_EQ(0, c.extract());
            ArchiveKill();
            EXPECT_EQ(c.data, readFile(out + "/f"));
            EXPECT_EQ(fork, forkOf(out + "/f"));
            EXPECT_EQ(std::vector<std::string>{"f"}, namesIn(out));
        }
    }
}
