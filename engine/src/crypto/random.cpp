// The engine's linear congruential generator and its byte utilities.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine_state.h"
#include "vornex/sdk.h"

#ifdef VORNEX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

extern "C" {

uint32_t salt = 0;
uint32_t mult = 0;

void SDK_srand(void) {
    std::srand(unsigned(std::time(nullptr)));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A 64-bit UTC reading: seconds in the high half, the fraction of a second in the low half.
    uint64_t reading =
        (uint64_t(now.tv_sec) << 32) | uint32_t((uint64_t(now.tv_nsec) << 32) / 1000000000ull);
    salt = uint32_t(std::rand()) + uint32_t(reading >> 32) + uint32_t(reading);
    mult = 50000u + uint32_t(std::rand() % 50000);
}

void* memrand(void* area, uint32_t n) {
    auto* p = static_cast<uint8_t*>(area);
    if (p == nullptr) return nullptr;
    uint32_t s = salt;
    uint32_t words = n / 4;
    uint32_t i = 0;
    // Four words at a time from four interleaved steps of the same sequence (a step of four is
    // again a linear step): the same bytes, without one multiply waiting on the last.
    constexpr uint32_t kA = 214013u, kC = 2531011u;
    constexpr uint32_t kA2 = kA * kA, kC2 = kC * (kA + 1u);
    constexpr uint32_t kA4 = kA2 * kA2, kC4 = kC2 * (kA2 + 1u);
    if (words >= 4) {
        uint32_t s0 = s, s1 = s0 * kA + kC, s2 = s1 * kA + kC, s3 = s2 * kA + kC;
        for (; i + 4 <= words; i += 4, p += 16) {
            std::memcpy(p, &s0, 4);
            std::memcpy(p + 4, &s1, 4);
            std::memcpy(p + 8, &s2, 4);
            std::memcpy(p + 12, &s3, 4);
            s0 = s0 * kA4 + kC4;
            s1 = s1 * kA4 + kC4;
            s2 = s2 * kA4 + kC4;
            s3 = s3 * kA4 + kC4;
        }
        s = s0;
    }
    for (; i < words; ++i, p += 4) {
        std::memcpy(p, &s, 4);
        s = s * kA + kC;
    }
    for (uint32_t k = 0; k < n % 4; ++k) {
        *p++ = uint8_t(s);
        s = s * kA + kC;
    }
    mult = 50000u + uint32_t(std::rand() % 50000);
    salt = s + mult;
    return p;
}

int32_t SecureRand(void) {
    int r;
    do {
        r = std::rand();
    } while (r % 257 == 256);
    return r % 256;
}

uint32_t memcrc(const void* area, uint32_t n) {
#ifdef VORNEX_HAVE_LIBDEFLATE
    // The same Adler-32, on the vector units: every archive piece is summed once each way.
    if (area == nullptr) return 1;
    return libdeflate_adler32(1, area, n);
#else
    constexpr uint32_t kMod = 65521;
    constexpr uint32_t kNMax = 5552; // largest run before the sums can overflow 32 bits
    const auto* p = static_cast<const uint8_t*>(area);
    uint32_t a = 1, b = 0;
    if (p == nullptr) return 1;
    while (n > 0) {
        uint32_t run = n < kNMax ? n : kNMax;
        n -= run;
        // Sixteen bytes at a time: b gains 16 a plus each byte weighted by the steps left,
        // the same sums as byte by byte, without a chain from one byte to the next.
        uint32_t i = 0;
        for (; i + 16 <= run; i += 16) {
            uint32_t sum = 0, weighted = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                sum += p[i + k];
                weighted += (16 - k) * uint32_t(p[i + k]);
            }
            b += 16 * a + weighted;
            a += sum;
        }
        for (; i < run; ++i) {
            a += p[i];
            b += a;
        }
        p += run;
        a %= kMod;
        b %= kMod;
    }
    return (b << 16) | a;
#endif
}

void notmem(void* area, uint32_t n) {
    auto* p = static_cast<uint8_t*>(area);
    if (p == nullptr) return;
    // Eight bytes at a time: key schedules are scrubbed with this at the end of every stream.
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = ~w;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i)
        p[i] = uint8_t(~p[i]);
}

void xormem(void* dst, const void* src, uint32_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    if (d == nullptr || s == nullptr) return;
    for (uint32_t i = 0; i < n; ++i)
        d[i] ^= s[i];
}

int64_t fsize(FILE* stream) {
    if (stream == nullptr) return -1;
    off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(stream);
    fseeko(stream, here, SEEK_SET);
    return end;
}

void print_hexarray(FILE* stream, const void* bytes, uint32_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (stream == nullptr || p == nullptr) return;
    for (uint32_t i = 0; i < n; ++i)
        std::fprintf(stream, "%02x", p[i]);
}
}
