// vornex-desktop-link -a|-d fileName linkName: puts a symbolic link named linkName, pointing to
// fileName as typed, on the desktop of every user of the computer, or removes those links. The
// exit status is 0 whatever happens; every outcome is a line on standard output.
//
// The users are the folders in the folder of home folders, /home, or the folder named by the
// environment variable VORNEX_HOME_ROOT when it is set (tests and unusual layouts use it). A
// user's desktop is the XDG_DESKTOP_DIR of their ~/.config/user-dirs.dirs, "$HOME/Desktop" when
// it does not say; a desktop outside the user's home folder is not used.
//
// Everything below a home folder belongs to its user, who may have put symbolic links anywhere
// (a "Desktop" pointing at another user's folder). So inside a home folder the tool works with
// that user's file-system identity (setfsuid/setfsgid, when run as root) and walks the folders
// one component at a time without following links; a link is made there, owned by the user, or
// not at all.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor closed when it goes.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

  private:
    int m_fd;
};

// While it lives, file-system access is that of the owner of a home folder (only root can take
// another identity; anyone else keeps their own).
class UserIdentity {
  public:
    UserIdentity(uid_t uid, gid_t gid) {
        if (geteuid() != 0 || uid == 0) return;
        m_ok = false;
        const int count = getgroups(0, nullptr);
        m_groups.resize(size_t(std::max(count, 0)));
        if (count < 0 || getgroups(count, m_groups.data()) != count || setgroups(1, &gid) != 0)
            return;
        setfsgid(gid);
        setfsuid(uid);
        m_switched = true;
        m_ok = setfsuid(uid) == int(uid) && setfsgid(gid) == int(gid);
    }
    ~UserIdentity() {
        if (!m_switched) return;
        setfsuid(geteuid());
        setfsgid(getegid());
        setgroups(m_groups.size(), m_groups.data());
    }
    UserIdentity(const UserIdentity&) = delete;
    UserIdentity& operator=(const UserIdentity&) = delete;
    // False when the switch was needed and did not happen: nothing is done for that user.
    bool ok() const { return m_ok; }

  private:
    std::vector<gid_t> m_groups;
    bool m_switched = false;
    bool m_ok = true;
};

std::string homeRoot() {
    const char* value = getenv("VORNEX_HOME_ROOT");
    std::string root = value != nullptr && value[0] != '\0' ? value : "/home";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// The user's settings file, read as the user (it may well be a link into their dotfiles).
std::string readUserDirs(int home) {
    const int fd = openat(home, ".config/user-dirs.dirs", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string();
    Fd file(fd);
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return text;
    char buffer[4096];
    ssize_t n;
    while (text.size() < 65536 && (n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The desktop as components below the home folder homePath; nullopt when the user's setting
// names a folder outside it.
std::optional<std::vector<std::string>> desktopFolder(const std::string& settings,
                                                      const std::string& homePath) {
    std::optional<std::string> value;
    size_t start = 0;
    while (start < settings.size()) {
        size_t end = settings.find('\n', start);
        if (end == std::string::npos) end = settings.size();
        std::string line = settings.substr(start, end - start);
        start = end + 1;
        line.erase(0, line.find_first_not_of(" \t"));
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string text;
        size_t i = key.size();
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            text += line[i];
        }
        if (i == line.size()) continue; // no closing quote: not a setting
        // As xdg-user-dirs reads it: "$HOME/..." or an absolute path; the last line wins.
        if (text == "$HOME" || text.compare(0, 6, "$HOME/") == 0)
            value = homePath + text.substr(5);
        else if (!text.empty() && text[0] == '/')
            value = text;
    }
    const std::vector<std::string> home = components(homePath);
    const std::vector<std::string> desktop = components(value.value_or(homePath + "/Desktop"));
    if (desktop.size() < home.size() || !std::equal(home.begin(), home.end(), desktop.begin()))
        return std::nullopt;
    std::vector<std::string> below(desktop.begin() + long(home.size()), desktop.end());
    for (const std::string& part : below)
        if (part == "." || part == "..") return std::nullopt;
    return below;
}

enum class Action { Add, Delete };

void workOnDesktop(int root, const std::string& rootPath, const std::string& user, Action action,
                   const char* fileName, const char* linkName) {
    struct stat st {};
    if (fstatat(root, user.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return; // not a user folder
    UserIdentity identity(st.st_uid, st.st_gid);
    if (!identity.ok()) return;

    const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd folder(openat(root, user.c_str(), flags));
    if (!folder.valid()) return;
    const std::string homePath = (rootPath == "/" ? "" : rootPath) + "/" + user;
    const auto below = desktopFolder(readUserDirs(folder.get()), homePath);
    if (!below) return;
    std::string desktopPath = homePath;
    for (const std::string& part : *below) {
        Fd next(openat(folder.get(), part.c_str(), flags));
        if (!next.valid()) return; // no desktop folder (or a link where it should be)
        folder = std::move(next);
        desktopPath += "/" + part;
    }
    const std::string linkPath = desktopPath + "/" + linkName;
    // One name inside the desktop folder, never a path that could lead out of it.
    const bool plainName = linkName[0] != '\0' && strchr(linkName, '/') == nullptr &&
                           strcmp(linkName, ".") != 0 && strcmp(linkName, "..") != 0;

    if (action == Action::Add) {
        if (plainName && symlinkat(fileName, folder.get(), linkName) == 0) {
            printf("Created link: \"%s\"-->\"%s\".\n", fileName, linkPath.c_str());
        } else {
            const int error = plainName ? errno : EINVAL;
            printf("Error creating the link \"%s\"-->\"%s\" with errno: %d.\n", fileName,
                   linkPath.c_str(), error);
        }
        return;
    }
    struct stat link {};
    if (!plainName || fstatat(folder.get(), linkName, &link, AT_SYMLINK_NOFOLLOW) != 0) {
        puts("link not found or not access to user's desktop.");
        return;
    }
    // Only a link is taken away: a file or folder of that name is the user's own.
    if (S_ISLNK(link.st_mode) && unlinkat(folder.get(), linkName, 0) == 0)
        puts("deleted link.");
    else
        puts("unable to delete the link.");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        puts("Usage: vornex-desktop-link -a|-d FILE NAME\n"
             "Puts a symbolic link named NAME, pointing to FILE as typed, on the desktop of\n"
             "every user of the computer, or takes those links away.\n\n"
             "  -a  add the links\n"
             "  -d  delete them (only links: a file of that name stays)\n\n"
             "The exit status is 0 whatever happens; every outcome is a line on standard\n"
             "output.");
        return 0;
    }
    const char* fileName = argv[2];
    const char* linkName = argv[3];
    struct stat st {};
    if (stat(fileName, &st) != 0) {
        puts("The file to link to was not found: give its full path.");
        return 0;
    }
    const std::string rootPath = homeRoot();
    Fd root(open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        puts("Unable to obtain user directory.");
        return 0;
    }
    Action action;
    if (strncmp(argv[1], "-a", 2) == 0)
        action = Action::Add;
    else if (strncmp(argv[1], "-d", 2) == 0)
        action = Action::Delete;
    else {
        puts("Invalid argument passed in parameter 1.");
        return 0;
    }

    // The user folders in name order, so that runs read the same.
    std::vector<std::string> users;
    if (DIR* dir = fdopendir(dup(root.get()))) {
        while (const dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                users.emplace_back(e->d_name);
        closedir(dir);
    }
    std::sort(users.begin(), users.end());
    for (const std::string& user : users)
        workOnDesktop(root.get(), rootPath, user, action, fileName, linkName);
    return 0;
}
