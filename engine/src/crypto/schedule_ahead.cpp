// Blowfish key schedules prepared ahead (see the header).
#include "crypto/schedule_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/key_material.h"
#include "platform/work_pool.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace vx {

namespace {

constexpr int kSlots = 8;

enum class State { Free, Working, Ready };

struct Slot {
    BlowfishTables tables;
    uint8_t material[20];
    uint32_t length;
    int64_t tag;
    State state;
};

struct Cache {
    std::mutex mutex;
    std::condition_variable changed;
    void* block = nullptr; // the secure block holding the slots
    Slot* slots = nullptr; // kSlots, aligned inside it
    int working = 0;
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

} // namespace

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

int scheduleRoom() {
    if (workPool().helpers() == 0) return 0;
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (!ensureSlots(c)) return 0;
    int room = 0;
    for (int i = 0; i < kSlots; ++i)
        room += c.slots[i].state == State::Free;
    return room;
}

int requestSchedules(const KeyRequest* requests, int n) {
    if (n <= 0 || workPool().helpers() == 0) return 0;
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (!ensureSlots(c)) return 0;
    Slot* batch[kSlots];
    int taken = 0, free = 0;
    for (; taken < n; ++taken) {
        const KeyRequest& r = requests[taken];
        while (free < kSlots && c.slots[free].state != State::Free)
            ++free;
        if (free == kSlots || r.length == 0 || r.length > sizeof r.material) break;
        Slot& s = c.slots[free];
        std::memcpy(s.material, r.material, r.length);
        s.length = r.length;
        s.tag = r.tag;
        s.state = State::Working;
        batch[taken] = &s;
    }
    if (taken == 0) return 0;
    ++c.working;
    workPool().post([slots = std::vector<Slot*>(batch, batch + taken)] {
        // Each slot is this job's alone until it is marked ready.
        Cache& c = cache();
        // Four at a time: computed together they take little longer than one alone.
        constexpr size_t kTogether = 4;
        for (size_t k = 0; k < slots.size(); k += kTogether) {
            const size_t now = std::min(kTogether, slots.size() - k);
            const uint8_t* keys[kTogether];
            int32_t lengths[kTogether];
            BlowfishTables* tables[kTogether];
            for (size_t b = 0; b < now; ++b) {
                keys[b] = slots[k + b]->material;
                lengths[b] = int32_t(slots[k + b]->length);
                tables[b] = &slots[k + b]->tables;
            }
            blowfishSchedules(keys, lengths, tables, int(now));
            std::lock_guard<std::mutex> hold(c.mutex);
            for (size_t b = 0; b < now; ++b)
                slots[k + b]->state = State::Ready;
            c.changed.notify_all();
        }
        std::lock_guard<std::mutex> hold(c.mutex);
        --c.working;
        c.changed.notify_all();
    });
    return taken;
}

bool takeSchedule(const uint8_t* material, uint32_t length) {
    Cache& c = cache();
    std::unique_lock<std::mutex> hold(c.mutex);
    if (c.slots == nullptr) return false;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = c.slots[i];
        if (s.state == State::Free || !sameMaterial(s, material, length)) continue;
        c.changed.wait(hold, [&] { return s.state == State::Ready; });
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
    for (int i = 0; i < kSlots; ++i)
        if (c.slots[i].state == State::Ready && c.slots[i].tag < tag) freeSlot(c.slots[i]);
}

bool hasSchedule(int64_t tag) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (c.slots == nullptr) return false;
    for (int i = 0; i < kSlots; ++i)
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
    constexpr int kBatch = 4; // each batch wakes a helper
    Cache& c = cache();
    int want;
    {
        std::lock_guard<std::mutex> hold(c.mutex);
        want = kSlots - c.drawnCount;
    }
    want = std::min(want, scheduleRoom());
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
    const int taken = requestSchedules(batch, want);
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
    c.changed.wait(hold, [&] { return c.working == 0; });
    sfree(c.block); // scrubbed
    c.block = nullptr;
    c.slots = nullptr;
}

} // namespace vx
