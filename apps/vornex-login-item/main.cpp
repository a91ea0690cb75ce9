// vornex-login-item -a[h]|-d path: adds a program to, or removes it from, the programs started
// for every user at log-in. The list is the freedesktop autostart folder for all users, the first
// folder of $XDG_CONFIG_DIRS (default /etc/xdg) + "/autostart"; one entry file per item:
//
//   [Desktop Entry]
//   Type=Application
//   Name=<last component of the path>
//   Exec="<path>"              (quoted as the desktop entry format asks)
//   TryExec=<path>
//   X-Vornex-Hide=true|false   (the hide flag; "Hidden" would mean a deleted entry)
//   X-Vornex-Login-Item=true   (written by this tool)
//
// An entry is a login item when this tool wrote it (the mark) and its Exec starts one program
// without arguments; its path is that program. Entries of other packages are never touched. The
// entry of a path named "foo" is the file "foo.desktop", or "foo-2.desktop", "foo-3.desktop", ...
// when that name is taken; the items are in the order of those names, so the later of two items
// with the same path is the one with the higher number.
#include "xdg_config_dirs.h"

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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whose list: the user running the tool, or every user of the computer.
enum class Scope { CurrentUser, AnyUser };

struct LoginItem {
    std::string file; // name of the entry file in the autostart folder
    std::string path;
    bool hide = false;
};

// --- Folders ---------------------------------------------------------------------------------

std::string autostartFolder(Scope user) {
    if (user == Scope::CurrentUser) {
        const char* config = getenv("XDG_CONFIG_HOME");
        if (config != nullptr && config[0] == '/') return std::string(config) + "/autostart";
        const char* home = getenv("HOME");
        return std::string(home != nullptr ? home : "") + "/.config/autostart";
    }
    return firstConfigDir() + "/autostart";
}

// --- The desktop entry format ----------------------------------------------------------------

// A path the format can hold: UTF-8 text without control characters.
bool storablePath(const std::string& path) {
    if (path.empty()) return false;
    for (size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                              : c >= 0xE0 && c <= 0xEF ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || i + length > path.size()) return false;
        const auto second = static_cast<unsigned char>(path[i + 1]);
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) ||
            (c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90))
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(path[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A string value: backslashes escaped.
std::string escapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string unescapeValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The program as the one quoted argument of Exec (before the value escape).
std::string quoteArgument(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// The arguments of an Exec value (after the value escape); nullopt when it is malformed.
std::optional<std::vector<std::string>> splitExec(const std::string& exec) {
    std::vector<std::string> args;
    size_t i = 0;
    while (true) {
        while (i < exec.size() && exec[i] == ' ')
            ++i;
        if (i == exec.size()) return args;
        std::string arg;
        const bool quoted = exec[i] == '"';
        if (quoted) ++i;
        while (i < exec.size() && (quoted ? exec[i] != '"' : exec[i] != ' ')) {
            if (quoted && exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            else if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
                ++i;
            else if (exec[i] == '%')
                return std::nullopt; // a field code: not a plain program
            arg += exec[i++];
        }
        if (quoted) {
            if (i == exec.size()) return std::nullopt;
            ++i;
        }
        args.push_back(arg);
    }
}

std::optional<std::string> readFile(int dir, const char* name) {
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.emplace();
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text->append(buffer, size_t(n));
        if (n < 0) text.reset();
    }
    close(fd);
    return text;
}

// The item an entry file describes, if it is one.
std::optional<LoginItem> parseEntry(const std::string& file, const std::string& text) {
    bool inMain = false;
    std::optional<std::string> exec;
    bool hide = false;
    bool hidden = false;
    bool ours = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inMain || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t v = eq + 1;
        while (v < line.size() && line[v] == ' ')
            ++v;
        const std::string value = unescapeValue(line.substr(v));
        if (key == "Exec") exec = value;
        if (key == "X-Vornex-Hide") hide = value == "true";
        if (key == "Hidden") hidden = value == "true";
        if (key == "X-Vornex-Login-Item") ours = value == "true";
    }
    if (!exec || hidden || !ours) return std::nullopt;
    const auto args = splitExec(*exec);
    if (!args || args->size() != 1) return std::nullopt;
    return LoginItem{file, (*args)[0], hide};
}

// --- Order of the entry files ----------------------------------------------------------------

// "foo.desktop" is ("foo", 1), "foo-7.desktop" is ("foo", 7).
std::pair<std::string, unsigned long> orderKey(const std::string& file) {
    const std::string base = file.substr(0, file.size() - strlen(".desktop"));
    const size_t dash = base.rfind('-');
    if (dash != std::string::npos && dash + 1 < base.size() && base[dash + 1] != '0' &&
        base.size() - dash - 1 <= 9 &&
        base.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
        const unsigned long n = std::stoul(base.substr(dash + 1));
        if (n >= 2) return {base.substr(0, dash), n};
    }
    return {base, 1};
}

std::vector<LoginItem> loadItems(Scope user) {
    std::vector<LoginItem> items;
    const std::string folder = autostartFolder(user);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return items;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= strlen(".desktop") || name[0] == '.' ||
            name.compare(name.size() - 8, 8, ".desktop") != 0)
            continue;
        const auto text = readFile(dirfd(dir), name.c_str());
        if (!text) continue;
        if (auto item = parseEntry(name, *text)) items.push_back(*item);
    }
    closedir(dir);
    std::sort(items.begin(), items.end(), [](const LoginItem& a, const LoginItem& b) {
        return orderKey(a.file) < orderKey(b.file);
    });
    return items;
}

// The stem of the entry file of a path: its last component without leading dots.
std::string entryStem(const std::string& path) {
    std::string last = path;
    while (last.size() > 1 && last.back() == '/')
        last.pop_back();
    last = last.substr(last.rfind('/') == std::string::npos ? 0 : last.rfind('/') + 1);
    const size_t first = last.find_first_not_of('.');
    return first == std::string::npos ? "login-item" : last.substr(first);
}

std::string lastComponent(const std::string& path) {
    std::string last = path;
    while (last.size() > 1 && last.back() == '/')
        last.pop_back();
    const size_t slash = last.rfind('/');
    return slash == std::string::npos || last.size() == 1 ? last : last.substr(slash + 1);
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// --- The routines ----------------------------------------------------------------------------

int GetCountOfLoginItems(Scope user) {
    return int(loadItems(user).size());
}

// Property 1 the path, 2 its last component, 3 "true" or "false" for the hide flag.
std::optional<std::string> ReturnLoginItemPropertyAtIndex(Scope user, int property, int index) {
    const std::vector<LoginItem> items = loadItems(user);
    if (index < 0 || size_t(index) >= items.size()) return std::nullopt;
    const LoginItem& item = items[size_t(index)];
    switch (property) {
    case 1:
        return item.path;
    case 2:
        return lastComponent(item.path);
    case 3:
        return std::string(item.hide ? "true" : "false");
    default:
        return std::nullopt;
    }
}

// Appends an item: a new entry file, written whole under a temporary name and then given its
// name without replacing anything.
bool LoginItemToolWithPropertiesToUser(Scope user, const std::string& path, bool hide) {
    if (!storablePath(path)) return false;
    const std::string folder = autostartFolder(user);
    if (!makeFolders(folder)) return false;
    const std::string text =
        "[Desktop Entry]\nType=Application\nName=" + escapeValue(lastComponent(path)) +
        "\nExec=" + escapeValue(quoteArgument(path)) + "\nTryExec=" + escapeValue(path) +
        "\nX-Vornex-Hide=" + (hide ? "true" : "false") + "\nX-Vornex-Login-Item=true\n";
    std::string temp = folder + "/.vornex-login-item.XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    const std::string stem = entryStem(path);
    bool named = false;
    for (unsigned n = 1; ok && !named && n < 10000; ++n) {
        const std::string name =
            folder + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".desktop";
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            named = true;
        else if (errno != EEXIST)
            ok = false;
    }
    if (!named) {
        unlink(temp.c_str());
        return false;
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool RemoveLoginItemAtIndex(Scope user, int index) {
    const std::vector<LoginItem> items = loadItems(user);
    if (index < 0 || size_t(index) >= items.size()) return false;
    return unlink((autostartFolder(user) + "/" + items[size_t(index)].file).c_str()) == 0;
}

void usage() {
    puts("Usage: vornex-login-item -a[h] PATH");
    puts("       vornex-login-item -d PATH");
    puts("Adds a program to, or removes it from, the programs started at log-in for all");
    puts("users.\n");
    puts("  -a   add PATH");
    puts("  -ah  add PATH with its hide flag set (not set without h)");
    puts("  -d   delete PATH (only an entry this tool added)\n");
    puts("The entries are in the autostart folder for all users: the first folder of");
    puts("$XDG_CONFIG_DIRS (default /etc/xdg) + /autostart.");
    puts("Example: vornex-login-item -a /usr/bin/vornex-sentry\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        usage();
        return 1;
    }
    const std::string option = argv[1];
    const std::string path = argv[2];
    const bool add = option.compare(0, 2, "-a") == 0;
    if (!add && option.compare(0, 2, "-d") != 0) {
        puts("Give -a or -d.");
        return 1;
    }
    const Scope user = Scope::AnyUser;
    int found = -1;
    for (int i = GetCountOfLoginItems(user) - 1; i >= 0 && found < 0; --i)
        if (ReturnLoginItemPropertyAtIndex(user, 1, i) == path) found = i;

    if (add) {
        if (found >= 0) return 0;
        const bool hide = option.size() > 2 && option[2] == 'h';
        if (LoginItemToolWithPropertiesToUser(user, path, hide)) return 0;
        printf("Could not add \"%s\"\n", path.c_str());
        return 1;
    }
    if (found < 0) {
        printf("\"%s\" is not a login item added by this tool\n", path.c_str());
        return 1;
    }
    if (RemoveLoginItemAtIndex(user, found)) return 0;
    printf("Could not remove \"%s\"\n", path.c_str());
    return 1;
}
