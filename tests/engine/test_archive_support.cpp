// Helpers shared by the archive tests (see the header).
#include "test_archive_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "vornex/vornex.h"

namespace vxtest {

namespace {

void removeAll(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") removeAll(path + "/" + n);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void walk(const std::string& root, const std::string& rel, std::vector<std::string>& files,
          std::vector<std::string>& folders) {
    std::vector<std::string> names;
    if (DIR* d = opendir((root + rel).c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        std::string r = rel + "/" + n;
        struct stat st;
        lstat((root + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            walk(root, r, files, folders);
            folders.push_back(r);
        } else {
            files.push_back(r);
        }
    }
}

std::string resourceFork(const std::string& path) {
    char buf[65536];
    ssize_t n = getxattr(path.c_str(), VX_RESOURCE_FORK_XATTR, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

} // namespace

ScratchDir::ScratchDir(const std::string& base) {
    std::string tmpl = base + "/vx-archive-XXXXXX";
    m_path = mkdtemp(tmpl.data());
}

ScratchDir::~ScratchDir() {
    removeAll(m_path);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

std::string mixedBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    static const char words[] = "the quick brown fox jumps over the lazy dog ";
    for (size_t i = 0; i < n; ++i) {
        bool text = (i / 4096) % 2 == 0;
        s[i] = text ? words[(i + seed) % (sizeof words - 1)] : char(gen());
    }
    return s;
}

std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(gen());
    return s;
}

bool userXattrsWork(const std::string& folder) {
    std::string probe = folder + "/.xattr-probe";
    writeFile(probe, "");
    bool ok = setxattr(probe.c_str(), "user.vx-probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return ok;
}

int32_t writeArchive(const std::string& archive, const std::string& source,
                     const std::vector<std::string>& items, const WriteOptions& o) {
    int32_t rc = ArchiveWriteInit(archive.c_str(), o.passphrase.data(),
                                  uint32_t(o.passphrase.size()), o.algorithm, o.cbc, o.index,
                                  o.validate, o.dirStructure, o.relative, o.dates, o.attributes,
                                  source.c_str(), uint32_t(source.size()), 10000, o.compress, 1);
    auto isFolder = [](const std::string& p) { return File_IsFolder(p.c_str()) != 0; };
    auto announce = [&] {
        std::vector<const char*> files;
        for (const auto& p : items)
            if (!isFolder(p)) files.push_back(p.c_str());
        return ArchiveExpectFiles(files.data(), int32_t(files.size()));
    };
    if (rc == 0 && o.announce && o.announceFirst) rc = announce();
    if (rc == 0 && ArchiveRandomAccess()) {
        for (const auto& p : items)
            if (rc == 0 && !isFolder(p)) rc = ArchiveAddIndexFilename(p.c_str());
        for (const auto& p : items)
            if (rc == 0 && isFolder(p)) rc = ArchiveAddIndexFilename(p.c_str());
    }
    if (rc == 0 && o.announce && !o.announceFirst) rc = announce();
    for (const auto& p : items)
        if (rc == 0 && !isFolder(p)) rc = ArchiveAddFile(p.c_str());
    for (const auto& p : items)
        if (rc == 0 && isFolder(p)) rc = ArchiveAddFile(p.c_str());
    int32_t kill = ArchiveKill();
    return rc ? rc : kill;
}

std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> files, folders;
    walk(root, "", files, folders);
    std::vector<std::string> out;
    for (auto& f : files)
        out.push_back(root + f);
    for (auto& f : folders)
        out.push_back(root + f);
    return out;
}

int32_t extractArchive(const std::string& archive, const std::string& destination,
                       const std::string& passphrase, bool allowAbsolute) {
    int32_t rc = ArchiveReadInit(archive.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, destination.c_str(),
                                 uint32_t(destination.size()), 0, 1);
    if (rc == 0) {
        ArchiveAllowAbsolutePaths(allowAbsolute);
        if (ArchiveValidateKey())
            rc = ArchiveKeyIsValid(passphrase.data(), uint32_t(passphrase.size()));
    }
    if (rc == 0) rc = ArchiveSetPasskey(passphrase.data(), uint32_t(passphrase.size()));
    if (rc == 0) rc = ArchiveExtractAll();
    ArchiveKill();
    return rc;
}

std::string compareTrees(const std::string& a, const std::string& b, bool checkTimes) {
    std::vector<std::string> fa, da, fb, db;
    walk(a, "", fa, da);
    walk(b, "", fb, db);
    if (fa != fb) return "file lists differ";
    if (da != db) return "folder lists differ";
    for (const auto& f : fa) {
        if (readFile(a + f) != readFile(b + f)) return "bytes differ: " + f;
        if (resourceFork(a + f) != resourceFork(b + f)) return "resource forks differ: " + f;
    }
    std::vector<std::string> all = fa;
    all.insert(all.end(), da.begin(), da.end());
    for (const auto& f : all) {
        struct stat sa, sb;
        stat((a + f).c_str(), &sa);
        stat((b + f).c_str(), &sb);
        if ((sa.st_mode & 07777) != (sb.st_mode & 07777)) return "modes differ: " + f;
        if (checkTimes && sa.st_mtime != sb.st_mtime) return "times differ: " + f;
    }
    return "";
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> tempFilesIn(const std::string& folder) {
    std::vector<std::string> temps;
    const std::string tail = ".vxtmp";
    for (const auto& n : namesIn(folder))
        if (n.size() > tail.size() && n[0] == '.' &&
            n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
            temps.push_back(n);
    return temps;
}

int runWithTimeout(const std::function<int()>& fn, int seconds) {
    pid_t child = fork();
    if (child == 0) _exit(fn() & 0xFF);
    if (child < 0) return -1;
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

} // namespace vxtest
