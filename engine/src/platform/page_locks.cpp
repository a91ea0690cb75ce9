// Counted page locks (see the header).
#include "platform/page_locks.h"

#include "vornex/thread_safety.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx {

namespace {

struct Page {
    uint32_t count = 0;
    bool locked = false;
};

// A variable of this library: the writable segments of the object holding it are where the
// engine's process-wide variables live.
int g_marker;

struct Registry {
    Mutex mutex;
    std::unordered_map<uintptr_t, Page> pages VX_GUARDED_BY(mutex);
    uintptr_t pageSize = 4096;
    std::vector<std::pair<uintptr_t, uintptr_t>> image; // writable segments [begin, end)

    Registry() {
        const long size = sysconf(_SC_PAGESIZE);
        if (size > 0) pageSize = uintptr_t(size);
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* self) -> int {
                auto* r = static_cast<Registry*>(self);
                const auto marker = reinterpret_cast<uintptr_t>(&g_marker);
                bool ours = false;
                std::vector<std::pair<uintptr_t, uintptr_t>> writable;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_LOAD) continue;
                    const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
                    const uintptr_t end = begin + ph.p_memsz;
                    if (marker >= begin && marker < end) ours = true;
                    if (ph.p_flags & PF_W) writable.emplace_back(begin, end);
                }
                if (!ours) return 0;
                r->image = std::move(writable);
                return 1;
            },
            this);
    }

    bool inImage(uintptr_t page) const {
        for (const auto& [begin, end] : image)
            if (page + pageSize > begin && page < end) return true;
        return false;
    }

    uintptr_t first(const void* area) const {
        return reinterpret_cast<uintptr_t>(area) & ~(pageSize - 1);
    }
    uintptr_t last(const void* area, size_t length) const {
        return (reinterpret_cast<uintptr_t>(area) + length - 1) & ~(pageSize - 1);
    }
};

Registry& registry() {
    static auto* r = new Registry; // used until the very end of the process
    return *r;
}

// Calls op on each run of consecutive pages collected, once per run.
class Runs {
  public:
    explicit Runs(uintptr_t pageSize) : m_pageSize(pageSize) {}
    void add(uintptr_t page) {
        if (!m_runs.empty() && m_runs.back().second == page) {
            m_runs.back().second += m_pageSize;
            return;
        }
        m_runs.emplace_back(page, page + m_pageSize);
    }
    template <typename Op> bool apply(Op op) const {
        bool ok = true;
        for (const auto& [begin, end] : m_runs)
            if (op(reinterpret_cast<void*>(begin), size_t(end - begin)) != 0) ok = false;
        return ok;
    }
    const std::vector<std::pair<uintptr_t, uintptr_t>>& runs() const { return m_runs; }

  private:
    uintptr_t m_pageSize;
    std::vector<std::pair<uintptr_t, uintptr_t>> m_runs;
};

} // namespace

bool PageLocks::lock(const void* area, size_t length) {
    Registry& r = registry();
    MutexLock hold(r.mutex);
    const uintptr_t first = r.first(area), last = r.last(area, length);
    Runs toLock(r.pageSize);
    for (uintptr_t p = first;; p += r.pageSize) {
        Page& page = r.pages[p];
        if (!r.inImage(p)) ++page.count;
        if (!page.locked) toLock.add(p); // a page an earlier lock could not get is tried again
        if (p == last) break;
    }
    bool all = true;
    for (const auto& [begin, end] : toLock.runs()) {
        const bool ok = mlock(reinterpret_cast<void*>(begin), size_t(end - begin)) == 0;
        all = all && ok;
        if (ok)
            for (uintptr_t p = begin; p < end; p += r.pageSize)
                r.pages[p].locked = true;
    }
    return all;
}

bool PageLocks::unlock(const void* area, size_t length) {
    Registry& r = registry();
    MutexLock hold(r.mutex);
    const uintptr_t first = r.first(area), last = r.last(area, length);
    Runs toUnlock(r.pageSize);
    for (uintptr_t p = first;; p += r.pageSize) {
        auto it = r.pages.find(p);
        if (it != r.pages.end() && !r.inImage(p) && it->second.count > 0 &&
            --it->second.count == 0) {
            if (it->second.locked) toUnlock.add(p);
            r.pages.erase(it);
        }
        if (p == last) break;
    }
    return toUnlock.apply(munlock);
}

void PageLocks::releaseIdle() {
    Registry& r = registry();
    MutexLock hold(r.mutex);
    std::vector<uintptr_t> idle;
    for (const auto& entry : r.pages)
        if (r.inImage(entry.first)) idle.push_back(entry.first);
    for (uintptr_t p : idle) {
        if (r.pages[p].locked) munlock(reinterpret_cast<void*>(p), r.pageSize);
        r.pages.erase(p);
    }
}

size_t PageLocks::lockedPages() const {
    Registry& r = registry();
    MutexLock hold(r.mutex);
    size_t n = 0;
    for (const auto& entry : r.pages)
        if (entry.second.locked) ++n;
    return n;
}

PageLocks& pageLocks() {
    static PageLocks locks;
    return locks;
}

} // namespace vx
