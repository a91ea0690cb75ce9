// An 8-byte cipher block as two big-endian 32-bit halves, moved with one 64-bit access each
// way: the buffer modes copy and XOR whole blocks, and a block written as two halves but read
// back as one word would stall the store-to-load forwarding of every CBC step.
#pragma once

#include <cstdint>
#include <cstring>

namespace vx {

inline void loadBlock(const uint8_t* in, uint32_t& left, uint32_t& right) {
    uint64_t v;
    std::memcpy(&v, in, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    left = uint32_t(v >> 32);
    right = uint32_t(v);
}

inline void storeBlock(uint8_t* out, uint32_t left, uint32_t right) {
    uint64_t v = (uint64_t(left) << 32) | right;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(out, &v, 8);
}

} // namespace vx
