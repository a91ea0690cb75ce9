// Blowfish key schedules prepared ahead (see the header).
#include "crypto/schedule_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/key_material.h"
#include "platform/work_pool.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace vx {

namespace {

// A writer draws salts far ahead: one wake-up of a helper per sixteen streams. A reader asks
// for the keys of the next few entries and sees room for kRoom at most, as if the cache held
// no more: asked for one at a time, its keys would wake a helper per entry.
constexpr int kSlots = 64;
constexpr int kRoom = 16;
constexpr int kTogether = 4; // keys computed together by one job

enum class State { Free, Working, Ready };

struct Slot {
    BlowfishTables tables;
    uint8_t material[20];
    uint32_t length;
    int64_t tag;
    State state;
};

// The slots of one request, in groups of kTogether computed together. The helper the job went
// to takes the groups in turn; the caller's thread, when it needs a key of a group nobody has
// taken yet, takes groups too rather than wait.
struct Batch {
    std::vector<Slot*> slots;
    std::atomic<size_t> next{0}; // the first group not yet taken
    size_t settled = 0;          // groups computed or called off (under the cache's mutex)
    size_t groups() const { return (slots.size() + kTogether - 1) / kTogether; }
};

struct Cache {
    std::mutex mutex;
    std::condition_variable changed;
    void* block = nullptr;                  // the secure block holding the slots
    Slot* slots = nullptr;                  // kSlots, aligned inside it
    std::shared_ptr<Batch> batchOf[kSlots]; // of each slot being worked on
    int working = 0;
    int top = 0; // slots from top on have not been used since the block was made
    // Pairs drawn for coming write streams, oldest first, and the tags of their schedules.
    uint8_t drawn[kSlots][16] = {};
    int drawnCount = 0;
    int64_t nextDrawnTag = int64_t(1) << 40; // apart from the entry numbers of a reader
};

Cache& cache() {
    static auto* c = new Cache; // helpers may still hold it at exit
    return *c;
}

bool sameMaterial(const Slot& s, const uint8_t* material, uint32_t length) {
    if (s.length != length) return false;
    uint8_t diff = 0;
    for (uint32_t i = 0; i < length; ++i)
        diff |= uint8_t(s.material[i] ^ material[i]);
    return diff == 0;
}

// Called with the mutex held; the tables are scrubbed without the generator, which may be busy.
void freeSlot(Slot& s) {
    explicit_bzero(&s.tables, sizeof s.tables);
    explicit_bzero(s.material, sizeof s.material);
    s.length = 0;
    s.tag = -1;
    s.state = State::Free;
}

// Called with the mutex held.
bool ensureSlots(Cache& c) {
    if (c.slots != nullptr) return true;
    // Secure blocks are aligned to 4 bytes only.
    c.block = smalloc(uint32_t(sizeof(Slot) * kSlots + alignof(Slot)));
    if (c.block == nullptr) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(c.block);
    c.slots = reinterpret_cast<Slot*>((at + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot));
    for (int i = 0; i < kSlots; ++i)
        freeSlot(c.slots[i]);
    return true;
}

// Called with the mutex held, for n groups computed or called off.
void settle(Cache& c, Batch& job, size_t n) {
    job.settled += n;
    if (job.settled == job.groups()) --c.working;
    c.changed.notify_all();
}

// Computes the groups of the batch nobody has taken, one at a time; a slot is the group's alone
// until it is marked ready. With once, stops after one group.
void computeGroups(Batch& job, bool once) {
    Cache& c = cache();
    for (size_t g; (g = job.next.fetch_add(1)) < job.groups();) {
        const size_t first = g * kTogether;
        const int n = int(std::min<size_t>(kTogether, job.slots.size() - first));
        const uint8_t* keys[kTogether];
        int32_t lengths[kTogether];
        BlowfishTables* tables[kTogether];
        for (int b = 0; b < n; ++b) {
            Slot* slot = job.slots[first + size_t(b)];
            keys[b] = slot->material;
            lengths[b] = int32_t(slot->length);
            tables[b] = &slot->tables;
        }
        blowfishSchedules(keys, lengths, tables, n);
        std::lock_guard<std::mutex> hold(c.mutex);
        for (int b = 0; b < n; ++b) {
            Slot* slot = job.slots[first + size_t(b)];
            slot->state = State::Ready;
            c.batchOf[slot - c.slots].reset();
        }
        settle(c, job, 1);
        if (once) return;
    }
}

} // namespace

namespace {

// Slots in use; called with the mutex held.
int inUse(const Cache& c) {
    int n = 0;
    for (int i = 0; i < c.top; ++i)
        n += c.slots[i].state != State::Free;
    return n;
}

} // namespace

int scheduleRoom() {
    if (workPool().helpers() == 0) return 0;
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (!ensureSlots(c)) return 0;
    return std::max(0, kRoom - inUse(c));
}

namespace {

// requestSchedules, taking at most room slots in use in all (a reader's kRoom, a writer's all).
int requestWithin(const KeyRequest* requests, int n, int room) {
    if (n <= 0 || workPool().helpers() == 0) return 0;
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (!ensureSlots(c)) return 0;
    n = std::min(n, room - inUse(c));
    if (n <= 0) return 0;
    Slot* batch[kSlots];
    int taken = 0, free = 0;
    for (; taken < n; ++taken) {
        const KeyRequest& r = requests[taken];
        while (free < kSlots && c.slots[free].state != State::Free)
            ++free;
        if (free == kSlots || r.length == 0 || r.length > sizeof r.material) break;
        Slot& s = c.slots[free];
        c.top = std::max(c.top, free + 1);
        std::memcpy(s.material, r.material, r.length);
        s.length = r.length;
        s.tag = r.tag;
        s.state = State::Working;
        batch[taken] = &s;
    }
    if (taken == 0) return 0;
    ++c.working;
    auto job = std::make_shared<Batch>();
    job->slots.assign(batch, batch + taken);
    for (Slot* slot : job->slots)
        c.batchOf[slot - c.slots] = job;
    workPool().post([job] { computeGroups(*job, false); });
    return taken;
}

} // namespace

int requestSchedules(const KeyRequest* requests, int n) {
    return requestWithin(requests, n, kRoom);
}

bool takeSchedule(const uint8_t* material, uint32_t length) {
    Cache& c = cache();
    std::unique_lock<std::mutex> hold(c.mutex);
    if (c.slots == nullptr) return false;
    for (int i = 0; i < c.top; ++i) {
        Slot& s = c.slots[i];
        if (s.state == State::Free || !sameMaterial(s, material, length)) continue;
        // Groups are taken in order: while the one holding this key is not taken, the next
        // one nobody has taken comes before it or is it.
        const std::shared_ptr<Batch> job = c.batchOf[i]; // null once ready
        const size_t group =
            job ? size_t(std::find(job->slots.begin(), job->slots.end(), &s) - job->slots.begin()) /
                      kTogether
                : 0;
        while (s.state != State::Ready) {
            if (job && job->next.load() <= group) {
                hold.unlock();
                computeGroups(*job, true);
                hold.lock();
            } else {
                c.changed.wait(hold);
            }
        }
        blowfishInstall(s.tables);
        freeSlot(s);
        return true;
    }
    return false;
}

void dropSchedulesBefore(int64_t tag) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (c.slots == nullptr) return;
    for (int i = 0; i < c.top; ++i)
        if (c.slots[i].state == State::Ready && c.slots[i].tag < tag) freeSlot(c.slots[i]);
}

bool hasSchedule(int64_t tag) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (c.slots == nullptr) return false;
    for (int i = 0; i < c.top; ++i)
        if (c.slots[i].state != State::Free && c.slots[i].tag == tag) return true;
    return false;
}

bool takeDrawnSalt(uint8_t saltAndVector[16]) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (c.drawnCount == 0) return false;
    std::memcpy(saltAndVector, c.drawn[0], 16);
    std::memmove(c.drawn[0], c.drawn[1], size_t(c.drawnCount - 1) * 16);
    --c.drawnCount;
    return true;
}

void drawSaltsAhead(const void* passphrase, uint32_t length, uint16_t maxKeyBits) {
    constexpr int kBatch = 16; // each batch wakes a helper
    Cache& c = cache();
    int want;
    if (workPool().helpers() == 0) return;
    {
        std::lock_guard<std::mutex> hold(c.mutex);
        if (!ensureSlots(c)) return;
        want = std::min(kSlots - c.drawnCount, kSlots - inUse(c));
    }
    if (want < kBatch || maxKeyBits < 8 || (passphrase == nullptr && length > 0)) return;
    // Static like the hash's own context: its page stays locked while the engine works.
    static KeyRequest batch[kSlots];
    static uint8_t pairs[kSlots][16];
    LockMem(batch, sizeof batch);
    for (int k = 0; k < want; ++k) {
        memrand(pairs[k], 16);
        batch[k].length =
            hashedKeyMaterial(passphrase, length, pairs[k], 8, maxKeyBits, batch[k].material);
        batch[k].tag = c.nextDrawnTag++;
    }
    const int taken = requestWithin(batch, want, kSlots);
    ScrambleMemory(batch, sizeof batch);
    UnlockMem(batch, sizeof batch);
    std::lock_guard<std::mutex> hold(c.mutex);
    for (int k = 0; k < taken && c.drawnCount < kSlots; ++k)
        std::memcpy(c.drawn[c.drawnCount++], pairs[k], 16);
}

void releaseSchedules() {
    Cache& c = cache();
    std::unique_lock<std::mutex> hold(c.mutex);
    c.drawnCount = 0;
    if (c.slots == nullptr) return;
    // Groups nobody has taken are called off; those being computed are waited for.
    for (int i = 0; i < kSlots; ++i) {
        const std::shared_ptr<Batch> job = c.batchOf[i];
        if (!job) continue;
        const size_t groups = job->groups(), first = std::min(job->next.exchange(groups), groups);
        for (size_t k = first * kTogether; k < job->slots.size(); ++k) {
            freeSlot(*job->slots[k]);
            c.batchOf[job->slots[k] - c.slots].reset();
        }
        if (first < groups) settle(c, *job, groups - first);
    }
    c.changed.wait(hold, [&] { return c.working == 0; });
    sfree(c.block); // scrubbed
    c.block = nullptr;
    c.slots = nullptr;
    c.top = 0;
}

} // namespace vx
