// /proc/meminfo and /proc/swaps.
#include "platform/memory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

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

} // namespace

Sources& sources() {
    static Sources s;
    return s;
}

uint64_t freePhysical() {
    std::ifstream in(sources().meminfo);
    std::string key, unit;
    uint64_t value = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> key >> value && key == "MemFree:") {
            fields >> unit;
            return unit == "kB" ? value * 1024 : value;
        }
    }
    return 0;
}

uint64_t swapTotal() {
    uint64_t total = 0;
    for (const SwapArea& a : swapAreas())
        total += a.bytes;
    return total;
}

std::string firstSwapArea() {
    const auto areas = swapAreas();
    return areas.empty() ? "" : areas.front().path;
}

} // namespace vx::memory
