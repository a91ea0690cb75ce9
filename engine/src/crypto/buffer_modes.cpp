// Buffer encryption: block-by-block, CBC with a chaining value carried across calls, or a
// keystream. A short last block is completed with generator bytes before it is encrypted.
#include <cstring>

#include "engine_state.h"
#include "platform/work_pool.h"
#include "vornex/buffer.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

extern "C" {
int32_t Buffer_nAlgorithm = 0;
int32_t Buffer_IsStream = 0;
uint8_t Buffer_CurCBC[8];
}

namespace {

constexpr uint32_t kBlock = 8;

// Below this a second thread costs more than it saves.
constexpr uint32_t kParallelBytes = 128 * 1024;

// Encrypts or decrypts one block with the current algorithm, through the cipher's own
// function when it has one (the common, fast case).
struct BlockOp {
    explicit BlockOp(bool encrypt)
        : fn(encrypt ? vx::blockEncryptFn(nCurAlgorithm) : vx::blockDecryptFn(nCurAlgorithm)),
          bulk(encrypt ? vx::blocksEncryptFn(nCurAlgorithm) : vx::blocksDecryptFn(nCurAlgorithm)),
          fallback(encrypt ? BlockEncrypt : BlockDecrypt) {}
    void operator()(const uint8_t* in, uint8_t* out) const {
        if (fn)
            fn(in, out);
        else
            fallback(in, out);
    }
    // Independent whole blocks; in may equal out. A large run is shared with a helper: the
    // bulk functions only read the key schedule, which stays put until this returns.
    void blocks(const uint8_t* in, uint8_t* out, uint32_t bytes) const {
        if (bulk && bytes >= kParallelBytes && vx::workPool().helpers() > 0) {
            const uint32_t half = bytes / kBlock / 2 * kBlock;
            vx::inParallel([&] { bulk(in, out, half / kBlock); },
                           [&] { bulk(in + half, out + half, (bytes - half) / kBlock); });
        } else if (bulk)
            bulk(in, out, bytes / kBlock);
        else
            for (uint32_t k = 0; k < bytes; k += kBlock)
                (*this)(in + k, out + k);
    }
    vx::BlockFn fn;
    vx::BlocksFn bulk;
    void (*fallback)(const void*, void*);
};

// One 64-bit operation, so the cipher's next read of the chaining value is not held up
// by eight byte stores.
inline void xor8(uint8_t* dst, const uint8_t* src) {
    uint64_t a, b;
    std::memcpy(&a, dst, sizeof a);
    std::memcpy(&b, src, sizeof b);
    a ^= b;
    std::memcpy(dst, &a, sizeof a);
}

// Bytes a decrypter reads for a plain length: whole blocks plus one padded block.
uint32_t blockBytesFor(uint32_t plain) {
    return (plain / kBlock) * kBlock + (plain % kBlock ? kBlock : 0);
}

int32_t setUp(int32_t id, const void* key, int32_t keyLength, const void* saltBytes,
              int32_t saltLength, int32_t hashKey, uint16_t maxKeyBits) {
    SetAlgorithm(id);
    Buffer_nAlgorithm = id;
    Buffer_IsStream = IsStreamAlgorithm(id) ? 1 : 0;
    int32_t rc = AlgorithmInit(key, keyLength, saltBytes, saltLength, hashKey, maxKeyBits);
    LockMem(Buffer_CurCBC, sizeof Buffer_CurCBC);
    return rc;
}

// Checks shared by the four transforms; returns 0 when the transform may proceed.
int32_t checkEncrypt(const void* out, const uint32_t* capacity, const void* in, uint32_t n) {
    // Only identifiers with a cipher have defined sizes and transforms.
    if (!IsImplementedAlgorithm(Buffer_nAlgorithm)) return kVxErrUnsupportedAlgorithm;
    if (out == nullptr || capacity == nullptr || (in == nullptr && n > 0))
        return kVxErrNullArgument;
    return GetEncryptedSize(Buffer_nAlgorithm, n) > *capacity ? kVxErrBufferSpace : kVxOK;
}

int32_t checkDecrypt(const void* out, const uint32_t* plainLength, const void* in,
                     uint32_t inLength) {
    if (!IsImplementedAlgorithm(Buffer_nAlgorithm)) return kVxErrUnsupportedAlgorithm;
    if (plainLength == nullptr || (out == nullptr && *plainLength > 0) ||
        (in == nullptr && inLength > 0))
        return kVxErrNullArgument;
    if (GetEncryptedSize(Buffer_nAlgorithm, *plainLength) < inLength) return kVxErrBufferSpace;
    // Never read past the input: it must hold every block the plain length needs.
    if (!Buffer_IsStream && inLength < blockBytesFor(*plainLength)) return kVxErrBufferSpace;
    return kVxOK;
}

// The short last block: the remaining plain bytes followed by generator bytes.
void padBlock(uint8_t block[kBlock], const uint8_t* rest, uint32_t r) {
    memrand(block, kBlock);
    std::memcpy(block, rest, r);
}

} // namespace

extern "C" {

uint32_t GetEncryptedSize(int32_t id, uint32_t n) {
    if (!IsBlockAlgorithm(id)) return n;
    if (n <= kBlock) return kBlock;
    return n % kBlock ? n + (kBlock - n % kBlock) : n;
}

int32_t BufferInit(int32_t id, const void* key, int32_t keyLength, const void* saltBytes,
                   int32_t saltLength, int32_t hashKey, uint16_t maxKeyBits) {
    return setUp(id, key, keyLength, saltBytes, saltLength, hashKey, maxKeyBits);
}

int32_t BufferInitCBC(int32_t id, const void* key, int32_t keyLength, const void* saltBytes,
                      int32_t saltLength, const void* iv, int32_t hashKey, uint16_t maxKeyBits) {
    int32_t rc = setUp(id, key, keyLength, saltBytes, saltLength, hashKey, maxKeyBits);
    if (iv != nullptr)
        std::memcpy(Buffer_CurCBC, iv, kBlock);
    else
        std::memset(Buffer_CurCBC, 0, kBlock);
    return rc;
}

int32_t BufferKill(void) {
    AlgorithmKill();
    ScrambleMemory(Buffer_CurCBC, sizeof Buffer_CurCBC);
    UnlockMem(Buffer_CurCBC, sizeof Buffer_CurCBC);
    return kVxOK;
}

int32_t BufferEncrypt(void* outp, const uint32_t* capacity, const void* inp, uint32_t n) {
    if (int32_t rc = checkEncrypt(outp, capacity, inp, n)) return rc;
    auto* out = static_cast<uint8_t*>(outp);
    const auto* in = static_cast<const uint8_t*>(inp);
    if (Buffer_IsStream) {
        if (n == 0) return kVxOK;
        std::memmove(out, in, n);
        StreamEncrypt(out, int32_t(n));
        return kVxOK;
    }
    const BlockOp encrypt(true);
    const uint32_t full = n / kBlock * kBlock, r = n - full;
    encrypt.blocks(in, out, full);
    if (r > 0) {
        uint8_t t[kBlock];
        padBlock(t, in + full, r);
        encrypt(t, out + full);
    }
    return kVxOK;
}

int32_t BufferDecrypt(void* outp, const uint32_t* plainLength, const void* inp, uint32_t inLength) {
    if (int32_t rc = checkDecrypt(outp, plainLength, inp, inLength)) return rc;
    auto* out = static_cast<uint8_t*>(outp);
    const auto* in = static_cast<const uint8_t*>(inp);
    if (Buffer_IsStream) {
        if (inLength == 0) return kVxOK;
        std::memmove(out, in, inLength);
        StreamDecrypt(out, int32_t(inLength));
        return kVxOK;
    }
    const BlockOp decrypt(false);
    const uint32_t p = *plainLength, full = p / kBlock * kBlock, r = p - full;
    decrypt.blocks(in, out, full);
    if (r > 0) {
        uint8_t x[kBlock];
        decrypt(in + full, x);
        std::memcpy(out + full, x, r);
        ScrambleMemory(x, sizeof x);
    }
    return kVxOK;
}

int32_t BufferEncryptCBC(void* outp, const uint32_t* capacity, const void* inp, uint32_t n) {
    if (int32_t rc = checkEncrypt(outp, capacity, inp, n)) return rc;
    if (Buffer_IsStream) return kVxErrBlockOnly;
    auto* out = static_cast<uint8_t*>(outp);
    const auto* in = static_cast<const uint8_t*>(inp);
    const BlockOp encrypt(true);
    uint8_t* v = Buffer_CurCBC;
    const uint32_t full = n / kBlock * kBlock, r = n - full;
    if (const vx::ChainFn chain = vx::chainEncryptFn(nCurAlgorithm)) {
        chain(in, out, full / kBlock, v);
    } else {
        for (uint32_t k = 0; k < full; k += kBlock) {
            xor8(v, in + k);
            encrypt(v, out + k);
            std::memcpy(v, out + k, kBlock);
        }
    }
    if (r > 0) {
        uint8_t t[kBlock];
        padBlock(t, in + full, r);
        xor8(v, t);
        encrypt(v, out + full); // v keeps the value that was encrypted
    }
    return kVxOK;
}

int32_t BufferDecryptCBC(void* outp, const uint32_t* plainLength, const void* inp,
                         uint32_t inLength) {
    if (int32_t rc = checkDecrypt(outp, plainLength, inp, inLength)) return rc;
    if (Buffer_IsStream) return kVxErrBlockOnly;
    auto* out = static_cast<uint8_t*>(outp);
    const auto* in = static_cast<const uint8_t*>(inp);
    const BlockOp decrypt(false);
    uint8_t* v = Buffer_CurCBC;
    const uint32_t p = *plainLength, full = p / kBlock * kBlock, r = p - full;
    if (full > 0 && (out + full <= in || in + full <= out)) {
        // Separate buffers: decrypt every block at once, then chain with the cipher text.
        decrypt.blocks(in, out, full);
        xor8(out, v);
        for (uint32_t k = kBlock; k < full; k += kBlock)
            xor8(out + k, in + k - kBlock);
        std::memcpy(v, in + full - kBlock, kBlock);
    } else {
        uint8_t c[kBlock];
        for (uint32_t k = 0; k < full; k += kBlock) {
            std::memcpy(c, in + k, kBlock);
            decrypt(c, out + k);
            xor8(out + k, v);
            std::memcpy(v, c, kBlock);
        }
    }
    if (r > 0) {
        uint8_t x[kBlock];
        decrypt(in + full, x);
        for (uint32_t i = 0; i < r; ++i)
            out[full + i] = uint8_t(x[i] ^ v[i]);
        std::memcpy(v, x, kBlock);
        ScrambleMemory(x, sizeof x);
    }
    return kVxOK;
}
}
