// Blowfish key schedules prepared ahead on the helper threads. Every stream of an archive has a
// key of its own, and Blowfish's key set-up costs as much as encrypting four kilobytes: for
// archives of small files it is most of the work. When the coming streams' salts are known
// (extraction, verification), their keys are derived on the caller's thread and their schedules
// computed by helpers; AlgorithmInit then installs a finished schedule instead of computing it.
// Schedules live in one secure block and are scrubbed as soon as they are taken or dropped.
#pragma once

#include <cstdint>

namespace vx {

// Key material (length bytes, at most 20) and the entry it is for.
struct KeyRequest {
    uint8_t material[20];
    uint32_t length;
    int64_t tag;
};

// Room for this many more requests of a reader, which keeps a few keys ahead (0 without a
// helper).
int scheduleRoom();

// Asks for the schedules of n keys, computed in that order by one helper (one wake-up for
// all). Returns how many were taken on; the others are set up when they are used.
int requestSchedules(const KeyRequest* requests, int n);

// True when a schedule for material was asked for: it is made the current Blowfish key (waiting
// for the helper if it is still at work) and leaves the cache.
bool takeSchedule(const uint8_t* material, uint32_t length);

// Schedules of entries before tag will not be used: they are dropped.
void dropSchedulesBefore(int64_t tag);

// True while a schedule for tag is in the cache.
bool hasSchedule(int64_t tag);

// Writing: salts and vectors are drawn a few streams ahead and their schedules prepared. A new
// stream takes the oldest drawn pair (16 bytes: salt, then vector); false when none is left.
bool takeDrawnSalt(uint8_t saltAndVector[16]);
// Tops up the drawn pairs for streams keyed with this passphrase (after a stream is opened).
void drawSaltsAhead(const void* passphrase, uint32_t length, uint16_t maxKeyBits);

// Waits for the helpers and drops everything (the archive closes, the engine ends).
void releaseSchedules();

} // namespace vx
