// The reader's per-entry tables (Archive_arr*): name in host form, lengths, times, options,
// catalog information and stream position, all secure blocks indexed in archive order. Here
// they are grown, filled and released, and each entry's stream is placed.
#pragma once

#include <cstdint>

#include "archive/format.h"

namespace vx {

// Releases every table and every string they hold; the archive then has no entries.
void freeTables();

// Grows every table to newCount entries, keeping the first count; 15 when refused.
int32_t growTables(uint32_t newCount, uint32_t count);

// Entries the tables have room for.
uint32_t tableCapacity();

// Stores record r as entry i, its name in host form.
int32_t storeRecord(uint32_t i, const EntryRecord& r);

// With an index a folder has only its record: there is no stream to open.
bool hasStream(int32_t i);

// Entry positions from the index: every entry before i is counted as having a stream.
void computePositions();

// Where entry i's stream must end: where its computed size takes it with an index; without
// one, where the next stream starts, or at the end of the archive for the last.
uint64_t streamEnd(int32_t i);

// The index as a whole: entries in an order the writer produces, and streams that fill the
// archive exactly to its end, so an entry cut off, added or resized is damage (16).
int32_t checkIndexTable();

// First entry with exactly this name and options word, or -1; asks the continue callback
// first (*cancelled when it says stop).
int32_t findEntry(const char* name, uint32_t options, bool* cancelled);

} // namespace vx
