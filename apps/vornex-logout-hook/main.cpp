// vornex-logout-hook -a|-d path: registers, for every user, the program that runs when the user
// logs out, or removes it. The hook is a systemd user unit for all users in the first folder of
// $XDG_CONFIG_DIRS (default /etc/xdg) + "/systemd/user", enabled by its link in
// default.target.wants: every user's service manager starts it at log-in (it does nothing then)
// and, when it stops after the user's last session has ended, runs "path logouthook".
//
// There is one hook, as the login window keeps one: adding replaces whatever hook was there,
// removing takes it away whatever path it held. The exit status is 0 after -a or -d whatever
// the outcome; failures are not reported.
#include "xdg_config_dirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUnit = "vornex-logout-hook.service";
const char* const kWants = "default.target.wants";

std::string unitFolder() {
    return firstConfigDir() + "/systemd/user";
}

// The program as the first word of a unit's command line: quoted for the spaces it may hold,
// "%" doubled (it would start a specifier); "$" stays as it is in that word.
std::string commandWord(const std::string& program) {
    std::string out = "\"";
    for (char c : program) {
        if (c == '%') out += c;
        out += c;
    }
    return out + "\"";
}

// systemd runs no program whose path holds a quote, a backslash or a control character (nor
// could a unit's line hold a line break).
bool runnablePath(const std::string& path) {
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '\'')
            return false;
    return !path.empty();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

void removeHook(const std::string& folder) {
    const std::string wants = folder + "/" + kWants;
    unlink((wants + "/" + kUnit).c_str());
    rmdir(wants.c_str()); // only when nothing else is wanted there
    unlink((folder + "/" + kUnit).c_str());
}

void addHook(const std::string& folder, std::string path) {
    if (!path.empty() && path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return;
        path = std::string(cwd) + "/" + path;
    }
    if (!runnablePath(path) || !makeFolders(folder + "/" + kWants)) return;
    const std::string unit =
        "# Written by vornex-logout-hook: runs the log-out hook when the user's service\n"
        "# manager stops, after the user's last session has ended.\n"
        "[Unit]\n"
        "Description=Vornex log-out hook\n"
        // Stopped before the session bus goes.
        "After=dbus.socket dbus.service\n"
        "\n"
        "[Service]\n"
        "Type=oneshot\n"
        "RemainAfterExit=yes\n"
        "ExecStop=" +
        commandWord(path) +
        " logouthook\n"
        // The hook's work (encrypting, wiping) is not cut short; its questions time out.
        "TimeoutStopSec=infinity\n"
        "\n"
        "[Install]\n"
        "WantedBy=default.target\n";
    if (!writeFile(folder + "/" + kUnit, unit)) return;
    const std::string link = folder + "/" + kWants + "/" + kUnit;
    if (symlink((std::string("../") + kUnit).c_str(), link.c_str()) != 0)
        unlink((folder + "/" + kUnit).c_str());
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

void usage() {
    puts("Usage: vornex-logout-hook -a|-d PATH");
    puts("Sets, for every user, the program run as \"PATH logouthook\" after the user's last");
    puts("session has ended (a systemd user unit), or removes it. There is one hook.\n");
    puts("  -a  make PATH the log-out hook");
    puts("  -d  remove the log-out hook, whatever its path\n");
    puts("Example: vornex-logout-hook -a /usr/bin/vornex-sentry\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        usage();
        return 1;
    }
    const bool add = strncmp(argv[1], "-a", 2) == 0;
    if (!add && strncmp(argv[1], "-d", 2) != 0) {
        usage();
        return 1;
    }
    const std::string folder = unitFolder();
    removeHook(folder);
    if (add) addHook(folder, argv[2]);
    return 0;
}
