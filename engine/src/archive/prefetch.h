// The data forks of the files the writer is about to add: opened, read and, when the archive
// compresses, compressed ahead on the helper threads, a few pieces at a time and in archive
// order, across files. Everything that must keep its order stays on the caller's thread:
// records, random draws, key set-up, checksums, encryption, writes, callbacks and
// cancellation. Pieces go through a few secure buffers the caller's thread sets aside; a
// helper only fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

#include "vornex/files.h"
#include "vornex/wipe.h"

namespace vx {

// A data fork as its opening found it.
struct OpenedFork {
    int error = 0;       // errno of a failed opening; EISDIR for a folder, ENXIO for a special file
    bool folder = false; // the path names a folder
    uint64_t length = 0;
    uint32_t resourceLength = 0; // bytes of the file's resource fork
    uint32_t atime = 0, mtime = 0;
    bool haveCatalog = false;
    uint8_t catalog[VX_CATALOG_INFO_SIZE] = {};
    // The file as its descriptor showed it when it was opened for reading.
    VxFileIdentity identity{};
};

// A piece read ahead: its plain bytes, and its compressed form when that is shorter (null
// when not, or when the archive does not compress).
struct ReadyPiece {
    int32_t status = 0; // 0, 16 when the file ended early, 15 when memory was refused
    const uint8_t* plain = nullptr;
    const uint8_t* packed = nullptr;
    uint32_t packedLength = 0;
    // Checksums (memcrc) of the plain and the compressed bytes, worked out by the helper too;
    // the plain one only when there is no compressed form.
    uint32_t plainSum = 0, packedSum = 0;
    // A hole of a sparse file: packed holds the compressed zeros even when the archive does
    // not compress, so that a hole takes no room in an archive that may hold compressed pieces.
    bool hole = false;
};

// Announces the files whose data forks the writer will add next, in that order. compress:
// the archive compresses, so pieces are compressed ahead (the compress-filename callback is
// still asked when each file is added; a file it turns down is stored plain).
// indexFirst: an index is written before the data; until readAhead the files are only looked
// at for it, so that its looks do not wait behind reading that is not needed yet.
void expectFiles(const char* const* paths, size_t n, bool compress, bool indexFirst = false);
void readAhead();

// True when path is the next announced file (or one further on).
bool isExpected(const char* path);

// Begins the data fork of path, opened by a helper; waits for the opening. Files announced
// before it and not added are dropped; a path not announced drops the whole announcement.
const OpenedFork& beginFork(const char* path);

// Piece k (n bytes) of the fork begun last; waits for it. Valid until releasePiece.
ReadyPiece takePiece(uint64_t k, uint32_t n);
void releasePiece();

// The fork begun last is finished or abandoned: its descriptor is closed, its pieces dropped.
void endFork();

// The index record's look at an announced file, done ahead by a helper: the file opened, its
// statx and whether it has a resource fork, and closed again.
struct LookedFile {
    bool opened = false; // false: the opening failed (the caller looks again to say why)
    bool looked = false; // statx answered
    bool resourceFork = false;
    struct statx sx {};
};

// The same look, on the caller's thread.
LookedFile lookAt(const char* path);

// For an index written before the data: looks at the next announced file not yet looked at
// by the index, when that is path (waiting for the helper, or looking here when no helper
// has started to); false, with nothing taken, when path is not that file.
bool lookAhead(const char* path, LookedFile* out);

// Tests: called by a batch job on its helper for each file it takes on, before opening it
// (moment 0) and once it is open, before reading it (moment 1). Null: none.
using BatchSeam = void (*)(const char* path, int moment);
void setBatchSeam(BatchSeam seam);

// Drops everything announced and waits for the helpers' running work (a cancel, the writer
// closing).
void dropExpected();

// dropExpected, and the piece buffers released.
void releasePrefetch();

} // namespace vx
