// Secure blocks whose pages cannot be locked in RAM: the program is told once.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine_fixture.h"
#include "vornex/sdk.h"

namespace {

// What a child that may lock no memory at all writes to stderr while it takes three blocks.
std::string stderrOfBlocksWithoutLockableMemory() {
    int channel[2];
    if (pipe(channel) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(channel[0]);
        // The superuser may lock whatever the limit says; another user may not.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        const struct rlimit none { 0, 0 };
        if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) _exit(101);
        dup2(channel[1], 2);
        InitVornexSDK();
        void* blocks[3];
        for (void*& b : blocks)
            b = smalloc(1 << 20);
        for (void* b : blocks)
            sfree(b);
        KillVornexSDK();
        _exit(blocks[0] && blocks[1] && blocks[2] ? 0 : 102);
    }
    close(channel[1]);
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(channel[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended with " + std::to_string(status);
    return text;
}

} // namespace

TEST(SecureMemory, ALockThatFailsIsToldOnceWithItsReasonAndLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer makes mlock succeed without locking anything";
#endif
    const std::string told = stderrOfBlocksWithoutLockableMemory();
    size_t lines = 0;
    for (char c : told)
        lines += c == '\n';
    EXPECT_EQ(lines, 1u) << told;
    EXPECT_NE(told.find("could not be locked in RAM"), std::string::npos) << told;
    EXPECT_NE(told.find("ulimit -l, is 0 KiB"), std::string::npos) << told;
    EXPECT_NE(told.find("swap"), std::string::npos) << told;
}
