// Volumes from /proc/self/mountinfo and statvfs.
#include "platform/volume.h"

#include <linux/capability.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vornex/sdk.h"

namespace vx::volume {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool isPrefixPath(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::vector<std::string>& refTable() {
    static std::vector<std::string> table;
    return table;
}

bool writableFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "";
}

std::string homeTrash() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/Trash";
    const std::string home = homeFolder();
    return home.empty() ? "" : home + "/.local/share/Trash";
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// ext4 gives its reserved blocks to the reserve's owner (uid 0 unless changed with tune2fs) and
// to any process holding CAP_SYS_RESOURCE.
bool mayUseReserve() {
    if (geteuid() == 0) return true;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("CapEff:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> CAP_SYS_RESOURCE) & 1;
    return false;
}

} // namespace

std::vector<MountEntry> mounts(const std::string& table) {
    std::vector<MountEntry> out;
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        std::istringstream fields(line);
        std::string id, parent, devField, root, mountPoint, options, word;
        if (!(fields >> id >> parent >> devField >> root >> mountPoint >> options)) continue;
        while (fields >> word && word != "-") {
        }
        std::string fsType, source, superOptions;
        fields >> fsType >> source >> superOptions;
        MountEntry entry;
        entry.mountPoint = unescape(mountPoint);
        entry.root = unescape(root);
        entry.fsType = fsType;
        entry.superOptions = superOptions;
        unsigned major = 0, minor = 0;
        if (std::sscanf(devField.c_str(), "%u:%u", &major, &minor) == 2)
            entry.device = makedev(major, minor);
        entry.readOnly = options == "ro" || options.rfind("ro,", 0) == 0;
        out.push_back(entry);
    }
    return out;
}

std::string mountPointOf(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return "";
    const std::string full = resolved;
    std::string best;
    for (const MountEntry& m : mounts()) {
        // The later of two equal mount points is the one on top.
        if (isPrefixPath(m.mountPoint, full) && m.mountPoint.size() >= best.size())
            best = m.mountPoint;
    }
    if (best.empty()) {
        // No mount table (an unusual sandbox): fall back to walking up while the device stays.
        struct stat st, up;
        if (stat(full.c_str(), &st) != 0) return "";
        best = full;
        while (best != "/") {
            const size_t slash = best.rfind('/');
            const std::string parent = slash == 0 ? "/" : best.substr(0, slash);
            if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
            best = parent;
        }
    }
    return best;
}

int16_t refNumFor(const std::string& mountPoint) {
    auto& table = refTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == mountPoint) return int16_t(-int(i) - 1);
    if (table.size() >= 32767) return 0;
    table.push_back(mountPoint);
    return int16_t(-int(table.size()));
}

std::string mountPointFor(int16_t refNum) {
    const auto& table = refTable();
    if (refNum >= 0 || size_t(-int(refNum)) > table.size()) return "";
    return table[size_t(-int(refNum) - 1)];
}

uint32_t blockSizeOfOpen(int fd, int32_t* status) {
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) != 0) {
        *status = kVxErrVolume;
        return 0;
    }
    const unsigned long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (unit == 0 || unit > UINT32_MAX) {
        *status = kVxErrVolume;
        return 0;
    }
    *status = kVxOK;
    return uint32_t(unit);
}

bool spaceOf(const std::string& path, Space* out) {
    struct statvfs vfs;
    struct statfs fs;
    if (statvfs(path.c_str(), &vfs) != 0 || statfs(path.c_str(), &fs) != 0) return false;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    const uint64_t reserve =
        vfs.f_bfree > vfs.f_bavail ? uint64_t(vfs.f_bfree - vfs.f_bavail) * unit : 0;
    const bool hasReserve = fs.f_type == EXT4_SUPER_MAGIC; // ext2, ext3 and ext4 alike
    out->blockSize = uint32_t(unit);
    out->takesReserve = hasReserve && mayUseReserve();
    out->freeBytes = uint64_t(out->takesReserve ? vfs.f_bfree : vfs.f_bavail) * unit;
    out->reservedBytes = hasReserve && !out->takesReserve ? reserve : 0;
    return true;
}

uint64_t roomOf(int fd, bool takesReserve, uint64_t end) {
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) != 0) return UINT64_MAX;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    const uint64_t tail = unit ? (unit - end % unit) % unit : 0;
    return uint64_t(takesReserve ? vfs.f_bfree : vfs.f_bavail) * unit + tail;
}

std::vector<std::string> userTrashFolders(const std::string& mountPoint) {
    const std::string uid = std::to_string(getuid());
    std::vector<std::string> found;
    const std::string candidates[] = {joinPath(mountPoint, ".Trashes/" + uid),
                                      joinPath(mountPoint, ".Trash/" + uid),
                                      joinPath(mountPoint, ".Trash-" + uid), homeTrash()};
    for (const std::string& c : candidates) {
        struct stat st;
        if (!c.empty() && stat(c.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            mountPointOf(c) == mountPoint)
            found.push_back(c);
    }
    return found;
}

std::string fillFolderFor(const std::string& mountPoint) {
    if (writableFolder(mountPoint)) return mountPoint;
    std::vector<std::string> candidates{homeFolder()};
    for (const std::string& trash : userTrashFolders(mountPoint))
        candidates.push_back(trash);
    candidates.push_back("/var/tmp");
    candidates.push_back("/tmp");
    for (const std::string& c : candidates)
        if (writableFolder(c) && mountPointOf(c) == mountPoint) return c;
    return "";
}

} // namespace vx::volume
