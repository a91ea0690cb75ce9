// /proc/meminfo and /proc/swaps.
#include "platform/memory.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/volume.h"

namespace vx::memory {
namespace {

struct SwapArea {
    std::string path;
    uint64_t bytes = 0;
};

// The kernel writes blanks inside names as \040.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            field.substr(i + 1, 3).find_first_not_of("01234567") == std::string::npos) {
            out += char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<SwapArea> swapAreas() {
    std::vector<SwapArea> areas;
    std::ifstream in(sources().swaps);
    std::string line;
    if (!std::getline(in, line)) return areas; // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, type;
        uint64_t kib = 0;
        if (fields >> path >> type >> kib) areas.push_back({unescape(path), kib * 1024});
    }
    return areas;
}

// A field of /proc/meminfo in bytes.
std::optional<uint64_t> meminfoField(const std::string& name) {
    std::ifstream in(sources().meminfo);
    std::string line, key, unit;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint64_t value = 0;
        if (fields >> key >> value && key == name) {
            fields >> unit;
            return unit == "kB" ? value * 1024 : value;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> numberIn(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt; // "max" or unreadable: no limit
    return std::strtoull(word.c_str(), nullptr, 10);
}

struct Limits {
    uint64_t limit = UINT64_MAX; // the tightest limit on the way to the root
    uint64_t room = UINT64_MAX;  // the least room left under one
};

// Walks from the process's group up to the hierarchy's root, where every limit applies too.
void addGroupLimits(const std::string& mountPoint, std::string group, bool v2, Limits* out) {
    const char* limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    for (;;) {
        const std::string dir = mountPoint + (group == "/" ? "" : group);
        const auto limit = numberIn(dir + limitFile);
        // cgroup v1 writes "no limit" as a number near 2^63.
        if (limit && *limit < (uint64_t(1) << 62)) {
            const uint64_t usage = numberIn(dir + usageFile).value_or(0);
            out->limit = std::min(out->limit, *limit);
            out->room = std::min(out->room, *limit > usage ? *limit - usage : 0);
        }
        if (group == "/" || group.empty()) return;
        const size_t slash = group.rfind('/');
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
}

Limits groupLimits() {
    Limits out;
    std::string v1Group, v2Group;
    bool haveV1 = false, haveV2 = false;
    std::ifstream in(sources().cgroup);
    std::string line;
    while (std::getline(in, line)) {
        // hierarchy-id:controllers:path
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
        if (line.compare(0, a, "0") == 0 && b == a + 1) {
            v2Group = line.substr(b + 1);
            haveV2 = true;
        } else if (controllers.find(",memory,") != std::string::npos) {
            v1Group = line.substr(b + 1);
            haveV1 = true;
        }
    }
    for (const volume::MountEntry& m : volume::mounts(sources().mountinfo)) {
        const bool v2 = m.fsType == "cgroup2";
        const bool v1 = m.fsType == "cgroup" &&
                        ("," + m.superOptions + ",").find(",memory,") != std::string::npos;
        if (!(v2 && haveV2) && !(v1 && haveV1)) continue;
        std::string group = v2 ? v2Group : v1Group;
        // A mount of part of the hierarchy shows the groups below its root.
        if (m.root != "/" && group.compare(0, m.root.size(), m.root) == 0)
            group = group.size() == m.root.size() ? "/" : group.substr(m.root.size());
        addGroupLimits(m.mountPoint, group, v2, &out);
    }
    return out;
}

} // namespace

Sources& sources() {
    static Sources s;
    return s;
}

uint64_t freePhysical() {
    return meminfoField("MemFree:").value_or(0);
}

uint64_t swapTotal() {
    uint64_t total = 0;
    for (const SwapArea& a : swapAreas())
        total += a.bytes;
    return total;
}

uint64_t spareMemory() {
    constexpr uint64_t kMinimumMargin = uint64_t(64) << 20;
    const Limits group = groupLimits();
    const uint64_t available =
        std::min(meminfoField("MemAvailable:").value_or(freePhysical()), group.room);
    const uint64_t usable = std::min(meminfoField("MemTotal:").value_or(0), group.limit);
    const uint64_t margin = std::max(kMinimumMargin, usable / 20);
    return available > margin ? available - margin : 0;
}

std::string firstSwapArea() {
    const auto areas = swapAreas();
    return areas.empty() ? "" : areas.front().path;
}

} // namespace vx::memory
