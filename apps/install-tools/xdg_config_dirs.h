// What the installation tools share: where configuration for all users goes, and making its
// folders. Header only, so that each tool stays one program linking nothing of the suite.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

// The first folder of $XDG_CONFIG_DIRS (relative entries do not count), /etc/xdg without one.
inline std::string firstConfigDir() {
    const char* dirs = getenv("XDG_CONFIG_DIRS");
    const std::string list = dirs != nullptr ? dirs : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start && list[start] == '/') return list.substr(start, end - start);
        start = end + 1;
    }
    return "/etc/xdg";
}

// The folder and every missing one above it, readable by all.
inline bool makeFolders(const std::string& folder) {
    for (size_t slash = 1; slash != std::string::npos; slash = folder.find('/', slash + 1))
        if (mkdir(folder.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
    return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}
