// vornex-wipe-reserve: fills the free space of one mounted ext2/3/4 volume as the superuser, so
// that the blocks the file system keeps for root, where a user's latest deletions often lie,
// are overwritten too. `vornex wipe free-space --reserve` starts it through pkexec; its polkit
// action asks for an administrator's password. It does this one task and nothing else: it takes
// no path but a mount point, reads no settings and writes nothing but its fill file and the
// record of it.
//
//   vornex-wipe-reserve [--passes N] MOUNTPOINT
//
// Exit status: 0 done, 1 failed, 2 usage, 3 cancelled, 4 done but free space out of reach.
#include "vornex/callbacks.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2, kCancelled = 3, kIncomplete = 4;
constexpr int kMaxPasses = 35;
// Where the fill file is recorded while it exists, so that a run killed outright is cleaned up
// by the next one. Only root writes here.
constexpr char kRecordFolder[] = "/var/lib/vornex";
constexpr char kRecord[] = "/var/lib/vornex/wipe-reserve.record";

void usage(FILE* to) {
    std::fputs("Usage: vornex-wipe-reserve [--passes N] MOUNTPOINT\n"
               "Overwrites the free space of the ext2/3/4 volume mounted at MOUNTPOINT as the\n"
               "administrator, the blocks kept for the superuser included, with N passes (1 to\n"
               "35, default 1). Started by `vornex wipe free-space --reserve` through pkexec.\n",
               to);
}

int fail(const std::string& what) {
    std::fprintf(stderr, "vornex-wipe-reserve: %s\n", what.c_str());
    return kFailed;
}

// /proc/self/mountinfo escapes blanks and backslashes as octal.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string oct = field.substr(i + 1, 3);
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::strtol(oct.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The file system type of the mount whose mount point is exactly path ("" when none is).
std::string mountedType(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line, type;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (unescape(point) != path) continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        rest >> type; // the last mount at the point is the one seen there
    }
    return type;
}

bool isFillName(const std::string& name) {
    unsigned hex = 0;
    char end = 0;
    return name.size() == 18 && std::sscanf(name.c_str(), "_temp%8x.vor%c", &hex, &end) == 2 &&
           end == 'x';
}

// A fill file left by a run that was killed outright goes before anything else is done.
void removeLeftover() {
    std::ifstream in(kRecord);
    std::string path;
    if (!std::getline(in, path)) return;
    const size_t slash = path.rfind('/');
    struct stat st;
    if (slash != std::string::npos && isFillName(path.substr(slash + 1)) &&
        lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0) {
        if (unlink(path.c_str()) == 0)
            std::fprintf(stderr, "vornex-wipe-reserve: removed the fill file an interrupted run "
                                 "left behind: %s\n",
                         path.c_str());
    }
    unlink(kRecord);
}

void saveRecord(const char* path, const char*) {
    if (mkdir(kRecordFolder, 0700) != 0 && errno != EEXIST) return;
    const std::string temp = std::string(kRecord) + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = std::string(path) + "\n";
    const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size()) &&
                         fsync(fd) == 0;
    close(fd);
    if (!written || rename(temp.c_str(), kRecord) != 0) unlink(temp.c_str());
}

void dropRecord(const char*) {
    unlink(kRecord);
}

std::string amount(uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu bytes (%.1f MB)", static_cast<unsigned long long>(bytes),
                  double(bytes) / 1e6);
    return text;
}

int32_t showProgress(int64_t done, int64_t total, const char*, void* last) {
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    int& shown = *static_cast<int*>(last);
    if (percent != shown && isatty(2)) {
        shown = percent;
        std::fprintf(stderr, "\rWiping the free space: %d%%", percent);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int passes = 1;
    std::string mountPoint;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            return kOk;
        }
        if (arg == "--passes" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > kMaxPasses) {
                usage(stderr);
                return kUsage;
            }
            passes = int(n);
        } else if (!arg.empty() && arg[0] != '-' && mountPoint.empty()) {
            mountPoint = arg;
        } else {
            usage(stderr);
            return kUsage;
        }
    }
    if (mountPoint.empty()) {
        usage(stderr);
        return kUsage;
    }
    if (geteuid() != 0)
        return fail("only the administrator reaches the blocks kept for the superuser: this "
                    "program is started through pkexec");
    // The name must be the mount point itself, reached without a link or a "..".
    char resolved[PATH_MAX];
    if (mountPoint[0] != '/' || realpath(mountPoint.c_str(), resolved) == nullptr ||
        mountPoint != resolved)
        return fail("\"" + mountPoint + "\" is not the mount point of a volume");
    const std::string type = mountedType(mountPoint);
    if (type.empty()) return fail("\"" + mountPoint + "\" is not the mount point of a volume");
    if (type != "ext2" && type != "ext3" && type != "ext4")
        return fail("\"" + mountPoint + "\" holds " + type +
                    ": only ext2, ext3 and ext4 keep blocks for the superuser");

    removeLeftover();
    SetWipeRecordHandlers(saveRecord, dropRecord);
    InitVornexSDK();
    SetDiskPasses(passes);
    int shown = -1;
    SetProgressCallback(showProgress, &shown);
    int16_t volume = 0;
    WipeFreeSpaceResult result{};
    int32_t rc = GetVolumeRefNum(mountPoint.c_str(), &volume);
    if (rc == kVxOK) rc = WipeFreeSpaceVolEx(volume, "vornex-wipe-reserve", &result);
    if (shown >= 0) std::fputc('\n', stderr);
    KillVornexSDK();
    if (rc == kVxErrCancelled) return kCancelled;
    if (rc != kVxOK) return fail(mountPoint + ": " + GetErrorText(rc));
    std::printf("%s: %s of free space overwritten, the superuser's reserve included\n",
                mountPoint.c_str(), amount(result.filledBytes).c_str());
    if (result.unreachedBytes > 0) {
        std::fprintf(stderr,
                     "vornex-wipe-reserve: %s: %s of free space out of reach: the file system "
                     "keeps them back even from the superuser\n",
                     mountPoint.c_str(), amount(result.unreachedBytes).c_str());
        return kIncomplete;
    }
    return kOk;
}
