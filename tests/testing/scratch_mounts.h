// The steps of mounting small file systems for one test, without Qt, for the engine's tests and
// the framework's alike: programs run quietly (mkfs, mount), images of a given size, tmpfs.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// Runs a program with its arguments, quietly; true when it exits with 0.
inline bool runQuietly(const std::vector<std::string>& argv) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An image of megabytes MB at path made by mkfs (its arguments before the image's name).
inline bool makeImage(const std::string& path, int megabytes, std::vector<std::string> mkfs) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, off_t(megabytes) << 20) == 0;
    if (fd >= 0) close(fd);
    mkfs.push_back(path);
    return sized && runQuietly(mkfs);
}

// Mounts a tmpfs at dir: "" when mounted, else why not.
inline std::string mountTmpfs(const std::string& dir, const std::string& options) {
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) return {};
    return "mounting a tmpfs is not permitted here (" + std::string(std::strerror(errno)) + ")";
}
