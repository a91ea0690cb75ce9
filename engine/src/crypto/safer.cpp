// SAFER SK-128 (Massey), 10 rounds: byte-wise key mixing, exp/log substitution over GF(257)
// and three layers of the pseudo-Hadamard transform per round, with the strengthened schedule.
#include <cstdint>

#include "vornex/ciphers.h"
#include "vornex/wipe.h"

namespace {
constexpr int kBlock = 8;
constexpr int kRounds = 10;
constexpr int kMaxRounds = 13;
constexpr uint32_t kKeyBytes = 1 + kBlock * (1 + 2 * kMaxRounds);
} // namespace

extern "C" {
uint8_t Safer_exp_tab[256];
uint8_t Safer_log_tab[256];
uint8_t Safer_akey[kKeyBytes];
}

namespace {

inline uint8_t rol(uint8_t v, unsigned n) {
    return uint8_t((v << n) | (v >> (8 - n)));
}

// Two-point pseudo-Hadamard transform and its inverse, modulo 256.
inline void pht(uint8_t& x, uint8_t& y) {
    y = uint8_t(y + x);
    x = uint8_t(x + y);
}
inline void ipht(uint8_t& x, uint8_t& y) {
    x = uint8_t(x - y);
    y = uint8_t(y - x);
}

void computeTables() {
    unsigned e = 1;
    for (unsigned i = 0; i < 256; ++i) {
        Safer_exp_tab[i] = uint8_t(e); // 45^128 = 256 is stored as 0
        Safer_log_tab[e & 0xFF] = uint8_t(i);
        e = e * 45 % 257;
    }
}

// A schedule whose round byte is damaged (after a kill, say) must not read past the array.
inline unsigned roundsOf(const uint8_t* key) {
    return key[0] > kMaxRounds ? kMaxRounds : key[0];
}

} // namespace

extern "C" {

int32_t Safer_Expand_Userkey(const uint8_t* key1, const uint8_t* key2, uint8_t* expandedKey) {
    const uint8_t* exp = Safer_exp_tab;
    uint8_t a[kBlock + 1];
    uint8_t b[kBlock + 1];
    uint8_t* out = expandedKey;
    *out++ = kRounds;
    a[kBlock] = 0;
    b[kBlock] = 0;
    for (int j = 0; j < kBlock; ++j) {
        a[j] = rol(key1[j], 5);
        b[j] = key2[j];
        a[kBlock] ^= a[j];
        b[kBlock] ^= b[j];
        *out++ = b[j];
    }
    for (int i = 1; i <= kRounds; ++i) {
        for (int j = 0; j <= kBlock; ++j) {
            a[j] = rol(a[j], 6);
            b[j] = rol(b[j], 6);
        }
        for (int j = 0; j < kBlock; ++j)
            *out++ = uint8_t(a[(j + 2 * i - 1) % (kBlock + 1)] + exp[exp[18 * i + j + 1]]);
        for (int j = 0; j < kBlock; ++j)
            *out++ = uint8_t(b[(j + 2 * i) % (kBlock + 1)] + exp[exp[18 * i + j + 10]]);
    }
    // The rotated key bytes are key material too.
    ScrambleMemory(a, sizeof a);
    ScrambleMemory(b, sizeof b);
    return 0;
}

void Safer_Init(const uint8_t* key, int32_t /*length: only 16 bytes are used*/) {
    LockMem(Safer_exp_tab, sizeof Safer_exp_tab);
    LockMem(Safer_log_tab, sizeof Safer_log_tab);
    LockMem(Safer_akey, sizeof Safer_akey);
    computeTables();
    Safer_Expand_Userkey(key, key + kBlock, Safer_akey);
}

void Safer_Encrypt(const uint8_t* in, uint8_t* out) {
    const uint8_t* exp = Safer_exp_tab;
    const uint8_t* log = Safer_log_tab;
    const uint8_t* k = Safer_akey;
    uint8_t a = in[0], b = in[1], c = in[2], d = in[3];
    uint8_t e = in[4], f = in[5], g = in[6], h = in[7];
    for (unsigned round = roundsOf(k); round > 0; --round) {
        a ^= k[1], b += k[2], c += k[3], d ^= k[4];
        e ^= k[5], f += k[6], g += k[7], h ^= k[8];
        a = uint8_t(exp[a] + k[9]), b = uint8_t(log[b] ^ k[10]);
        c = uint8_t(log[c] ^ k[11]), d = uint8_t(exp[d] + k[12]);
        e = uint8_t(exp[e] + k[13]), f = uint8_t(log[f] ^ k[14]);
        g = uint8_t(log[g] ^ k[15]), h = uint8_t(exp[h] + k[16]);
        k += 2 * kBlock;
        pht(a, b), pht(c, d), pht(e, f), pht(g, h);
        pht(a, c), pht(e, g), pht(b, d), pht(f, h);
        pht(a, e), pht(b, f), pht(c, g), pht(d, h);
        uint8_t t = b;
        b = e, e = c, c = t;
        t = d;
        d = f, f = g, g = t;
    }
    a ^= k[1], b += k[2], c += k[3], d ^= k[4];
    e ^= k[5], f += k[6], g += k[7], h ^= k[8];
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
    out[4] = e, out[5] = f, out[6] = g, out[7] = h;
}

void Safer_Decrypt(const uint8_t* in, uint8_t* out) {
    const uint8_t* exp = Safer_exp_tab;
    const uint8_t* log = Safer_log_tab;
    unsigned rounds = roundsOf(Safer_akey);
    // k points just past the last subkey byte in use.
    const uint8_t* k = Safer_akey + 1 + kBlock * (1 + 2 * rounds);
    uint8_t a = in[0], b = in[1], c = in[2], d = in[3];
    uint8_t e = in[4], f = in[5], g = in[6], h = in[7];
    h ^= k[-1], g -= k[-2], f -= k[-3], e ^= k[-4];
    d ^= k[-5], c -= k[-6], b -= k[-7], a ^= k[-8];
    k -= kBlock;
    for (; rounds > 0; --rounds) {
        uint8_t t = e;
        e = b, b = c, c = t;
        t = f;
        f = d, d = g, g = t;
        ipht(a, e), ipht(b, f), ipht(c, g), ipht(d, h);
        ipht(a, c), ipht(e, g), ipht(b, d), ipht(f, h);
        ipht(a, b), ipht(c, d), ipht(e, f), ipht(g, h);
        h -= k[-1], g ^= k[-2], f ^= k[-3], e -= k[-4];
        d -= k[-5], c ^= k[-6], b ^= k[-7], a -= k[-8];
        h = uint8_t(log[h] ^ k[-9]), g = uint8_t(exp[g] - k[-10]);
        f = uint8_t(exp[f] - k[-11]), e = uint8_t(log[e] ^ k[-12]);
        d = uint8_t(log[d] ^ k[-13]), c = uint8_t(exp[c] - k[-14]);
        b = uint8_t(exp[b] - k[-15]), a = uint8_t(log[a] ^ k[-16]);
        k -= 2 * kBlock;
    }
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
    out[4] = e, out[5] = f, out[6] = g, out[7] = h;
}

void Safer_Kill(void) {
    ScrambleMemory(Safer_akey, sizeof Safer_akey);
    ScrambleMemory(Safer_exp_tab, sizeof Safer_exp_tab);
    ScrambleMemory(Safer_log_tab, sizeof Safer_log_tab);
    UnlockMem(Safer_akey, sizeof Safer_akey);
    UnlockMem(Safer_exp_tab, sizeof Safer_exp_tab);
    UnlockMem(Safer_log_tab, sizeof Safer_log_tab);
}
}
