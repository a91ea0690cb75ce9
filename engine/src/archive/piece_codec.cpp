// Compressed pieces with libdeflate, or zlib when the build has no libdeflate (see the header).
#include "archive/piece_codec.h"

#include <zlib.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/after_fork.h"
#include "vornex/fileio.h"
#include "vornex/sdk.h"

#ifdef VORNEX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace vx {

namespace {

// zlib's default level, which the format asks for.
constexpr int kLevel = 6;

#ifdef VORNEX_HAVE_LIBDEFLATE

// libdeflate refuses (returns 0) an output that comes within a few bytes of its room, so a
// piece gets more room than its own length; only a shorter result is ever stored.
constexpr uint32_t kSlack = 16;

struct Codecs {
    libdeflate_compressor* packer = nullptr;
    libdeflate_compressor* prober = nullptr; // the fastest level, for samples
    libdeflate_decompressor* unpacker = nullptr;
    ~Codecs() {
        if (packer) libdeflate_free_compressor(packer);
        if (prober) libdeflate_free_compressor(prober);
        if (unpacker) libdeflate_free_decompressor(unpacker);
    }
};

Codecs& codecs() {
    thread_local Codecs c;
    return c;
}

// Random data (encrypted or already compressed files) costs the compressor as much time as
// text and never shrinks. A large piece is first sampled at a few places with the fastest
// level: when no sample shrinks at all, the piece is stored plain without compressing it. A
// sample is longer than deflate's 32 KiB window, so data that repeats within the window (one
// random block written again and again) shrinks in its sample as it does in the piece.
constexpr uint32_t kProbeFrom = 256 * 1024;
constexpr uint32_t kSample = 36 * 1024;
constexpr int kSamples = 3;

bool looksIncompressible(Codecs& c, const uint8_t* in, uint32_t n) {
    if (n < kProbeFrom) return false;
    if (c.prober == nullptr) c.prober = libdeflate_alloc_compressor(1);
    if (c.prober == nullptr) return false;
    thread_local std::vector<uint8_t> out(kSample);
    for (int k = 0; k < kSamples; ++k) {
        const uint64_t at = uint64_t(n - kSample) * uint64_t(k) / (kSamples - 1);
        if (libdeflate_zlib_compress(c.prober, in + at, kSample, out.data(), out.size()) != 0)
            return false; // some of it shrinks
    }
    return true;
}

#endif

} // namespace

uint32_t packRoom(uint32_t n) {
#ifdef VORNEX_HAVE_LIBDEFLATE
    return n > UINT32_MAX - kSlack ? UINT32_MAX : n + kSlack;
#else
    const uLong bound = compressBound(n);
    return bound > UINT32_MAX ? UINT32_MAX : uint32_t(bound);
#endif
}

int64_t packPiece(const uint8_t* in, uint32_t n, uint8_t* out) {
#ifdef VORNEX_HAVE_LIBDEFLATE
    Codecs& c = codecs();
    if (c.packer == nullptr) c.packer = libdeflate_alloc_compressor(kLevel);
    if (c.packer == nullptr) return -1;
    if (looksIncompressible(c, in, n)) return 0;
    const size_t packed = libdeflate_zlib_compress(c.packer, in, n, out, packRoom(n));
    return packed > 0 && packed < n ? int64_t(packed) : 0;
#else
    uLongf packed = packRoom(n);
    if (compress2(out, &packed, in, n, kLevel) != Z_OK) return -1;
    return packed < n ? int64_t(packed) : 0;
#endif
}

int32_t unpackPiece(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t expected) {
#ifdef VORNEX_HAVE_LIBDEFLATE
    Codecs& c = codecs();
    if (c.unpacker == nullptr) c.unpacker = libdeflate_alloc_decompressor();
    if (c.unpacker == nullptr) return kVxErrMemory;
    size_t actual = 0;
    switch (libdeflate_zlib_decompress(c.unpacker, in, n, out, expected, &actual)) {
    case LIBDEFLATE_SUCCESS:
        return actual == expected ? kVxOK : kVxErrCorrupt;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return kVxErrBufferSpace;
    default:
        return kVxErrCorrupt;
    }
#else
    uint32_t length = expected;
    const int32_t rc = SDK_uncompress(out, &length, in, n);
    if (rc != kVxOK) return rc;
    return length == expected ? kVxOK : kVxErrCorrupt;
#endif
}

const uint8_t* zeroPiece(uint32_t n) {
    static uint8_t zeros[VX_ARCHIVE_PIECE_MAX]; // in .bss: costs no memory until read
    return n <= sizeof zeros ? zeros : nullptr;
}

namespace {

std::mutex g_zerosGuard;
std::map<uint32_t, std::vector<uint8_t>> g_packedZeros; // compressed zeros are no secret
// Pieces of many lengths (the last piece of every file) would each add an entry: past this
// many lengths the cache answers "not known" (callers then do the work themselves), and an
// entry keeps only its compressed bytes. Entries are never freed: callers read them unlocked.
constexpr size_t kPackedZerosKept = 64;

} // namespace

bool mayBePackedZeros(uint32_t n, uint32_t storedLength) {
    // Deflate spends at most 13 bits on each 258-byte run of zeros, plus its headers.
    return storedLength <= n / 64 + 128;
}

bool packedZeros(uint32_t n, const uint8_t** bytes, uint32_t* length) {
    static const bool forkSafe = resetAfterFork([] {
        new (&g_zerosGuard) std::mutex; // a helper may have held it when the process forked
    });
    (void)forkSafe;
    auto& packed = g_packedZeros;
    const uint8_t* zeros = zeroPiece(n);
    if (zeros == nullptr) return false;
    std::lock_guard<std::mutex> hold(g_zerosGuard);
    auto it = packed.find(n);
    if (it == packed.end()) {
        if (packed.size() >= kPackedZerosKept) return false;
        std::vector<uint8_t> out(packRoom(n));
        const int64_t size = packPiece(zeros, n, out.data());
        if (size < 0) return false;
        out.resize(size_t(size)); // 0: zeros that do not shrink (a tiny piece)
        out.shrink_to_fit();
        it = packed.emplace(n, std::move(out)).first;
    }
    *bytes = it->second.data();
    *length = uint32_t(it->second.size());
    return true;
}

const char* packLibrary() {
#ifdef VORNEX_HAVE_LIBDEFLATE
    return "libdeflate";
#else
    return "zlib";
#endif
}

} // namespace vx
