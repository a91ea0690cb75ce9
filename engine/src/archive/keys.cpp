// The passphrase check: a plain random base, encrypted a fixed number of times under the
// unsalted passphrase key, then hashed together with the passphrase.
#include <cstring>

#include "archive/archive_state.h"
#include "vornex/archive.h"
#include "vornex/buffer.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

namespace {

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

extern "C" {

uint32_t ArchiveEncryptedSize(int32_t id, uint32_t n) {
    return GetEncryptedSize(id, n);
}

uint32_t ArchiveCalcBufSize(uint32_t lengthLow, uint32_t lengthHigh) {
    if (lengthHigh != 0) return VX_ARCHIVE_PIECE_MAX;
    if (lengthLow < 8) return 8;
    return lengthLow <= VX_ARCHIVE_PIECE_MAX - 1 ? lengthLow : VX_ARCHIVE_PIECE_MAX;
}

int32_t ArchiveGenerateBase(uint8_t* base, uint8_t* check, int32_t algorithm,
                            const void* passphrase, uint32_t passphraseLength,
                            uint16_t maxKeyBits) {
    if (base == nullptr || check == nullptr || (passphrase == nullptr && passphraseLength > 0))
        return kVxErrNullArgument;
    if (passphraseLength > uint32_t(INT32_MAX)) return kVxErrKeyMaterial;
    SetAlgorithm(algorithm);
    int32_t rc = AlgorithmInit(passphrase, int32_t(passphraseLength), nullptr, 0, 1, maxKeyBits);
    if (rc != 0) {
        // No key, no check: the caller reports the key set-up's failure.
        std::memset(check, 0, 20);
        return rc;
    }
    bool stream = IsStreamAlgorithm(algorithm) != 0;
    for (int i = 0; i < VX_CHECK_BASE_ENCRYPTIONS; ++i) {
        if (stream)
            StreamEncrypt(base, 8);
        else
            BlockEncrypt(base, base);
    }
    AlgorithmKill();
    SHA1Init();
    SHA1Update(base, 8);
    SHA1Update(passphrase, passphraseLength);
    SHA1Final(check);
    return kVxOK;
}

int32_t ArchiveValidateBase(const uint8_t* base, const uint8_t* check, const void* passphrase,
                            uint32_t passphraseLength) {
    if (base == nullptr || check == nullptr) return kVxErrNullArgument;
    uint8_t work[8] = {0}, value[20] = {0};
    LockMem(work, sizeof work);
    LockMem(value, sizeof value);
    std::memcpy(work, base, 8);
    int32_t rc = ArchiveGenerateBase(work, value, Archive_nAlgorithm, passphrase, passphraseLength,
                                     Archive_nMaxKeyLen);
    if (rc == 0 && !sameBytes(value, check, 20)) rc = kVxErrPassphrase;
    ScrambleMemory(work, sizeof work);
    ScrambleMemory(value, sizeof value);
    UnlockMem(work, sizeof work);
    UnlockMem(value, sizeof value);
    return rc;
}

int32_t ArchiveKeyIsValid(const void* passphrase, uint32_t passphraseLength) {
    if (!Archive_bValidateKey) return kVxErrNeedsCheck;
    return ArchiveValidateBase(Archive_ValBegin, Archive_ValHash, passphrase, passphraseLength);
}

int32_t ArchiveGetValidateData(uint8_t* base, uint8_t* check) {
    if (base) std::memcpy(base, Archive_ValBegin, 8);
    if (check) std::memcpy(check, Archive_ValHash, 20);
    return kVxOK;
}

} // extern "C"
