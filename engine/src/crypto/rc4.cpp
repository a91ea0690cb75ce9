// RC4 and the read-only 2.21 variant. Both share the key schedule and the generator; they
// differ only in how two state bytes are exchanged, which is a policy of the templates below.
#include <cstdint>
#include <cstring>

#include "vornex/ciphers.h"
#include "vornex/wipe.h"

extern "C" {
uint8_t RC4_state[256];
uint8_t RC4_keyx;
uint8_t RC4_keyy;
uint8_t RC4_xorIndex;

uint8_t RC4_221_state[256];
uint8_t RC4_221_keyx;
uint8_t RC4_221_keyy;
uint8_t RC4_221_xorIndex;
}

namespace {

// A plain exchange: the state stays a permutation.
struct Swap {
    template <class W> static inline void exchange(W* s, unsigned a, unsigned b, W sa, W sb) {
        s[b] = sa;
        s[a] = sb;
    }
    // Keystream index once S[a] and S[b] have been exchanged.
    static inline unsigned sum(unsigned, unsigned, unsigned sa, unsigned sb) {
        return (sa + sb) & 0xFF;
    }
};

// The 2.21 exchange was three XORs in place; a byte exchanged with itself becomes 0.
// Old archives decrypt only if that is reproduced exactly.
struct XorSwap {
    template <class W> static inline void exchange(W* s, unsigned a, unsigned b, W sa, W sb) {
        s[b] = sa;
        s[a] = a == b ? W(0) : sb;
    }
    static inline unsigned sum(unsigned a, unsigned b, unsigned sa, unsigned sb) {
        return a == b ? 0u : (sa + sb) & 0xFF;
    }
};

struct Rc4State {
    uint8_t* s;
    uint8_t* x;
    uint8_t* y;
    uint8_t* xorIndex;
};

const Rc4State kRc4{RC4_state, &RC4_keyx, &RC4_keyy, &RC4_xorIndex};
const Rc4State kRc4_221{RC4_221_state, &RC4_221_keyx, &RC4_221_keyy, &RC4_221_xorIndex};

void lock(const Rc4State& st) {
    LockMem(st.s, 256);
    LockMem(st.x, 1);
    LockMem(st.y, 1);
    LockMem(st.xorIndex, 1);
}

template <class Exchange> void schedule(const Rc4State& st, const uint8_t* key, int32_t length) {
    lock(st);
    uint8_t* s = st.s;
    for (unsigned x = 0; x < 256; ++x)
        s[x] = uint8_t(x);
    *st.x = 0;
    *st.y = 0;
    *st.xorIndex = 0;
    // The key index wraps at the length; without key material there is nothing to mix in,
    // and the caller is expected to refuse such a key before it gets here.
    if (key == nullptr || length <= 0) return;
    unsigned j = 0;
    int32_t k = 0;
    for (unsigned x = 0; x < 256; ++x) {
        const uint8_t sx = s[x];
        j = (j + sx + key[k]) & 0xFF;
        if (++k == length) k = 0;
        Exchange::exchange(s, x, j, sx, s[j]);
    }
}

// The generator over a state of W-wide cells. Eight keystream bytes are gathered into one
// word so the data is touched with whole-word loads and stores.
template <class Exchange, class W>
void keystream(W* s, unsigned& i, unsigned& j, unsigned& t, uint8_t* data, size_t len) {
    auto step = [&]() -> uint64_t {
        i = (i + 1) & 0xFF;
        const W si = s[i];
        j = (j + si) & 0xFF;
        const W sj = s[j];
        Exchange::exchange(s, i, j, si, sj);
        t = Exchange::sum(i, j, si, sj);
        return uint8_t(s[t]);
    };
    size_t pos = 0;
    for (; pos + 8 <= len; pos += 8) {
        uint64_t ks = step();
        ks |= step() << 8;
        ks |= step() << 16;
        ks |= step() << 24;
        ks |= step() << 32;
        ks |= step() << 40;
        ks |= step() << 48;
        ks |= step() << 56;
        uint64_t word;
        std::memcpy(&word, data + pos, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word ^= __builtin_bswap64(ks);
#else
        word ^= ks;
#endif
        std::memcpy(data + pos, &word, 8);
    }
    for (; pos < len; ++pos)
        data[pos] ^= uint8_t(step());
}

// Below this length the state is used where it lives; above it, a copy in 32-bit cells is
// much faster (no byte-store forwarding stalls) and repays copying it in and out.
constexpr size_t kWideCopyFrom = 512;

template <class Exchange> void generate(const Rc4State& st, uint8_t* data, int32_t n) {
    if (data == nullptr || n <= 0) return;
    unsigned i = *st.x;
    unsigned j = *st.y;
    unsigned t = *st.xorIndex;
    if (size_t(n) < kWideCopyFrom) {
        keystream<Exchange>(st.s, i, j, t, data, size_t(n));
    } else {
        uint32_t wide[256];
        for (unsigned k = 0; k < 256; ++k)
            wide[k] = st.s[k];
        keystream<Exchange>(wide, i, j, t, data, size_t(n));
        for (unsigned k = 0; k < 256; ++k)
            st.s[k] = uint8_t(wide[k]);
        ScrambleMemory(wide, sizeof wide); // the copy is key material too
    }
    *st.x = uint8_t(i);
    *st.y = uint8_t(j);
    *st.xorIndex = uint8_t(t);
}

void kill(const Rc4State& st) {
    ScrambleMemory(st.s, 256);
    ScrambleMemory(st.x, 1);
    ScrambleMemory(st.y, 1);
    ScrambleMemory(st.xorIndex, 1);
    UnlockMem(st.s, 256);
    UnlockMem(st.x, 1);
    UnlockMem(st.y, 1);
    UnlockMem(st.xorIndex, 1);
}

} // namespace

extern "C" {

void RC4_Init(const uint8_t* key, int32_t length) {
    schedule<Swap>(kRc4, key, length);
}
void RC4_Encrypt(uint8_t* data, int32_t n) {
    generate<Swap>(kRc4, data, n);
}
void RC4_Decrypt(uint8_t* data, int32_t n) {
    generate<Swap>(kRc4, data, n);
}
void RC4_Kill(void) {
    kill(kRc4);
}

void RC4_221_Init(const uint8_t* key, int32_t length) {
    schedule<XorSwap>(kRc4_221, key, length);
}
void RC4_221_Encrypt(uint8_t* data, int32_t n) {
    generate<XorSwap>(kRc4_221, data, n);
}
void RC4_221_Decrypt(uint8_t* data, int32_t n) {
    generate<XorSwap>(kRc4_221, data, n);
}
void RC4_221_Kill(void) {
    kill(kRc4_221);
}
}
