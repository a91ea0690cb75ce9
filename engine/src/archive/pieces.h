// An entry's data moves in pieces of at most 1,000,000 bytes, the same way in both directions:
// the writer reads a fork and stores each piece as a data block, the extractor reads the data
// blocks back and writes each piece out. One loop serves both, so the progress reports and
// continue questions the caller's window depends on come in one order.
#pragma once

#include <cstdint>

#include "archive/archive_state.h"
#include "engine_state.h"
#include "vornex/archive.h"
#include "vornex/sdk.h"

namespace vx {

// How data of `length` bytes is cut: `count` pieces of `size` bytes, then one of `rest` bytes
// when that is not 0.
struct PieceCut {
    uint32_t size;
    uint64_t count;
    uint32_t rest;
};

inline PieceCut cutPieces(uint64_t length) {
    uint32_t size = ArchiveCalcBufSize(uint32_t(length), uint32_t(length >> 32));
    return {size, length / size, uint32_t(length % size)};
}

// Moves data of `length` bytes piece by piece. After a report of (0, 100), ready(size)
// prepares what the caller needs (buffers for pieces of `size` bytes). Then each piece k of n
// bytes:
// a continue question, a report (2k, 2·count), take(k, n) fetches the piece, a second question
// and report (2k + 1, 2·count), and give(k, n) delivers it. The last, shorter piece (k = count)
// has the questions but no reports. A stop is 13; the first other failure ends the loop with
// its code. The caller reports the end.
template <typename Ready, typename Take, typename Give>
int32_t movePieces(uint64_t length, const char* text, Ready ready, Take take, Give give) {
    const PieceCut cut = cutPieces(length);
    reportProgress(0, 100, text);
    int32_t rc = ready(cut.size);
    auto piece = [&](uint64_t k, uint32_t n, bool reported) -> int32_t {
        if (!shouldContinue()) return kVxErrCancelled;
        if (reported) reportProgress(int64_t(2 * k), int64_t(2 * cut.count), text);
        int32_t code = take(k, n);
        if (code != kVxOK) return code;
        if (!shouldContinue()) return kVxErrCancelled;
        if (reported) reportProgress(int64_t(2 * k + 1), int64_t(2 * cut.count), text);
        return give(k, n);
    };
    for (uint64_t k = 0; rc == kVxOK && k < cut.count; ++k)
        rc = piece(k, cut.size, true);
    if (rc == kVxOK && cut.rest > 0) rc = piece(cut.count, cut.rest, false);
    return rc;
}

} // namespace vx
