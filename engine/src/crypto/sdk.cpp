// Engine lifecycle, algorithm registry, key set-up, dispatch and error texts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "archive/prefetch.h"
#include "crypto/blowfish.h"
#include "crypto/key_material.h"
#include "crypto/schedule_ahead.h"
#include "engine_state.h"
#include "platform/page_locks.h"
#include "platform/work_pool.h"
#include "vornex/buffer.h"
#include "vornex/ciphers.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#ifndef VORNEX_WEBSITE
#define VORNEX_WEBSITE "https://www.vornexsoft.com/"
#endif

extern "C" {
int32_t nCurAlgorithm = 0;
char* pszNameBuffer = nullptr;
char* pszErrBuffer = nullptr;
char* pszVersion = nullptr;
char dir_seps[4] = {'\\', ':', '/', '\0'};
int32_t mapTagsToVornexAlgorithms[6] = {kVxBlowfish,   kVxRC4,           kVxCAST128,
                                        kVxSaferSK128, kVxUnimplemented, kVxNewDES};
uint8_t* Archive_buffer = nullptr;
uint8_t* Archive_newbuf = nullptr;
uint8_t* File_buffer = nullptr;
uint8_t* Wipe_buffer = nullptr;
}

namespace {

constexpr uint32_t kNameBufferSize = 50;
constexpr uint32_t kErrBufferSize = 300;
constexpr uint32_t kVersionSize = 100;

// A stream's key material, kept from one stream to the next: a secure block of its own for
// every stream cost a page lock and unlock each time, on thousands of small files.
uint8_t* g_material = nullptr;

// Null when memory is refused; the block held so far stays.
uint8_t* materialRoom(uint32_t n) {
    void* room = g_material ? srealloc(g_material, n) : smalloc(std::max(n, 64u));
    if (room != nullptr) g_material = static_cast<uint8_t*>(room);
    return static_cast<uint8_t*>(room);
}

enum class Kind { None, Block, Stream };

struct Algorithm {
    int32_t id;
    const char* name;
    Kind kind;
    int32_t minBits, maxBits; // -1: none
    bool readable, writable;
};

const Algorithm kRegistry[] = {
    {1, "Blowfish", Kind::Block, 0, 448, true, true},
    {2, "DES", Kind::Block, 64, 64, true, true},
    {3, "Unimplemented Algorithm", Kind::None, -1, -1, false, false},
    {4, "NewDES", Kind::Block, 128, 128, true, true},
    {5, "Safer SK-128", Kind::Block, 128, 128, true, true},
    {6, "RC4 (Vornex 2.21)", Kind::Stream, 0, 10000, true, false},
    {7, "CAST-128", Kind::Block, 128, 128, true, true},
    {8, "No encryption (for debugging)", Kind::None, -1, -1, false, false},
    {9, "RC4", Kind::Stream, 0, 10000, true, true},
};

const Algorithm* lookup(int32_t id) {
    if (id < 1 || id > int32_t(sizeof kRegistry / sizeof kRegistry[0])) return nullptr;
    return &kRegistry[id - 1];
}

// Each cipher's key schedule, block functions and scrubber.
struct Cipher {
    void (*init)(const uint8_t*, int32_t);
    void (*encrypt)(const uint8_t*, uint8_t*);
    void (*decrypt)(const uint8_t*, uint8_t*);
    void (*kill)();
    vx::BlocksFn encryptBlocks = nullptr;
    vx::BlocksFn decryptBlocks = nullptr;
    vx::ChainFn encryptChain = nullptr;
};

const Cipher* cipherFor(int32_t id) {
    static const Cipher kBlowfish{
        Blowfish_Init,           Blowfish_Encrypt,          Blowfish_Decrypt,
        Blowfish_Kill,           vx::blowfishEncryptBlocks, vx::blowfishDecryptBlocks,
        vx::blowfishEncryptChain};
    static const Cipher kDes{DES_Init, DES_Encrypt, DES_Decrypt, DES_Kill};
    static const Cipher kNewDes{NewDES_Init, NewDES_Encrypt, NewDES_Decrypt, NewDES_Kill};
    static const Cipher kSafer{Safer_Init, Safer_Encrypt, Safer_Decrypt, Safer_Kill};
    static const Cipher kCast{CAST_Init, CAST_Encrypt, CAST_Decrypt, CAST_Kill};
    static const Cipher kRc4{RC4_Init, nullptr, nullptr, RC4_Kill};
    static const Cipher kRc4v221{RC4_221_Init, nullptr, nullptr, RC4_221_Kill};
    switch (id) {
    case kVxBlowfish:
        return &kBlowfish;
    case kVxDES:
        return &kDes;
    case kVxNewDES:
        return &kNewDes;
    case kVxSaferSK128:
        return &kSafer;
    case kVxCAST128:
        return &kCast;
    case kVxRC4:
        return &kRc4;
    case kVxRC4_221:
        return &kRc4v221;
    default:
        return nullptr;
    }
}

const char* errorMessage(int32_t code) {
    static const char* const kMessages[] = {
        "The function has completed successfully",
        "Could not open one or more files when performing the previous option",
        "The passphrase was incorrect",
        "For this function to work properly, the encrypted archive must include a file index",
        "The returning function needs to perform an operation that involves block algorithms only "
        "(generally a CBC function)",
        "The file has been created with a newer version of Vornex. Please download the updated "
        "version from the VornexSoft web site at:\n\t" VORNEX_WEBSITE,
        "The filename specified was invalid. Filenames must be fully qualified.",
        "The specified volume was in an invalid format or the volume could not be accessed.",
        "The file could not be securely deleted.",
        "There was an error creating the file's destination directory.",
        "A null argument was passed when a non-null argument is required.",
        "An error was encountered resizing the file back to its original state. The file may have "
        "extra characters appended to it.",
        "For this function to be called, the passphrase validation feature must be turned on.",
        "The function was aborted because the ContinueCallback function returned false (the user "
        "most likely pressed escape).",
        "The specified file was most likely not created by Vornex and does not contain the \"VNX\" "
        "marker.",
        "Insufficient memory to complete task",
        "The encrypted archive has been corrupted and cannot be opened.\n\nIf you have downloaded "
        "this file, you should try downloading it again.",
        "Vornex could not write the file. Check that there is enough available disk space and that "
        "the disk is not write protected.",
        "Insufficient buffer space",
        "Bad file index passed to Archive Functions",
        "Internal error",
        "Insufficient key material was provided (enable hashing or provide a larger key)",
        nullptr, // 22 is reserved
        "The algorithm used in this file is not supported by Vornex. The algorithm is either "
        "disabled in the current version of Vornex or the file was encrypted with a newer version "
        "of Vornex that implements an algorithm not implemented in this version.",
        "Filename exceeds %d characters",
        "The file is in use by another program; it was left as it was.",
        "The file could not be held against other programs' writes (only its owner or the "
        "superuser may, on a file system that can); it was left as it was.",
    };
    if (code < 0 || code >= int32_t(sizeof kMessages / sizeof kMessages[0])) return nullptr;
    return kMessages[code];
}

// The build date as "Mmm d yyyy": the compiler pads one-digit days with a space.
void formatVersion(char* out, size_t size) {
    const char* date = __DATE__; // "Mmm dd yyyy"
    char day[3] = {date[4] == ' ' ? date[5] : date[4], date[4] == ' ' ? '\0' : date[5], '\0'};
    std::snprintf(out, size, "Vornex SDK Version " VORNEX_VERSION " compiled on %.3s %s %.4s at %s", date, day,
                  date + 7, __TIME__);
}

} // namespace

extern "C" {

int32_t InitVornexSDK(void) {
    pszNameBuffer = static_cast<char*>(smalloc(kNameBufferSize));
    pszErrBuffer = static_cast<char*>(smalloc(kErrBufferSize));
    pszVersion = static_cast<char*>(smalloc(kVersionSize));
    if (pszVersion) formatVersion(pszVersion, kVersionSize);
    std::memcpy(dir_seps, "\\:/", 4);
    vx::clearCallbackSlots();
    ClearFailureDetail();
    Wipe_buffer = Archive_buffer = Archive_newbuf = File_buffer = nullptr;
    Wipe_nMemPasses = 10;
    Wipe_nDiskPasses = 4;
    SDK_srand();
    return kVxOK;
}

void KillVornexSDK(void) {
    // Nothing is read ahead any more, and the helper threads end.
    vx::releasePrefetch();
    vx::releaseSchedules();
    vx::workPool().stop();
    sfree(g_material);
    g_material = nullptr;
    for (char** text : {&pszNameBuffer, &pszErrBuffer, &pszVersion}) {
        sfree(*text);
        *text = nullptr;
    }
    for (uint8_t** buffer : {&Wipe_buffer, &Archive_buffer, &Archive_newbuf, &File_buffer}) {
        sfree(*buffer);
        *buffer = nullptr;
    }
    // Leave no key schedule behind, whichever ciphers the operation used.
    for (int32_t id = 1; id <= NumAlgorithms(); ++id)
        if (const Cipher* c = cipherFor(id)) c->kill();
    BufferKill();
    // The pages of the engine's variables stayed locked through the operation; now they go.
    vx::pageLocks().releaseIdle();
}

int32_t GetSDKVersion(void) {
    return 14;
}

const char* GetSDKDate(void) {
    if (pszVersion) return pszVersion;
    static char fallback[kVersionSize];
    formatVersion(fallback, sizeof fallback);
    return fallback;
}

int32_t NumAlgorithms(void) {
    return 9;
}

const char* GetAlgorithmName(int32_t id) {
    const Algorithm* a = lookup(id);
    const char* name = a ? a->name : "Unimplemented Algorithm";
    if (pszNameBuffer == nullptr) return name;
    std::snprintf(pszNameBuffer, kNameBufferSize, "%s", name);
    return pszNameBuffer;
}

int32_t GetMaxKeyLength(int32_t id) {
    const Algorithm* a = lookup(id);
    return a ? a->maxBits : -1;
}

int32_t GetMinKeyLength(int32_t id) {
    const Algorithm* a = lookup(id);
    return a ? a->minBits : -1;
}

int32_t IsBlockAlgorithm(int32_t id) {
    const Algorithm* a = lookup(id);
    return a && a->kind == Kind::Block;
}

int32_t IsStreamAlgorithm(int32_t id) {
    const Algorithm* a = lookup(id);
    return a && a->kind == Kind::Stream;
}

int32_t IsImplementedAlgorithm(int32_t id) {
    const Algorithm* a = lookup(id);
    return a && a->readable;
}

int32_t IsImplementedEncryptionAlgorithm(int32_t id) {
    const Algorithm* a = lookup(id);
    return a && a->writable;
}

int32_t convertTagToVornexAlgorithm(int32_t tag) {
    if (tag < 0 || tag > 5) return -1;
    return mapTagsToVornexAlgorithms[tag];
}

int32_t convertVornexAlgorithmToTag(int32_t id) {
    for (int32_t tag = 0; tag < 6; ++tag)
        if (mapTagsToVornexAlgorithms[tag] == id) return tag;
    return -1;
}

void SetAlgorithm(int32_t id) {
    nCurAlgorithm = id;
}
int32_t GetAlgorithm(void) {
    return nCurAlgorithm;
}

int32_t AlgorithmInit(const void* key, int32_t keyLength, const void* saltBytes, int32_t saltLength,
                      int32_t hashKey, uint16_t maxKeyBits) {
    if (keyLength < 0 || (key == nullptr && keyLength > 0)) return kVxErrNullArgument;
    if (saltBytes == nullptr || saltLength < 0) saltLength = 0;

    const uint32_t filled = hashKey ? 20u : uint32_t(keyLength); // bytes of material written
    uint32_t length = filled; // of them, the bytes the cipher's key takes
    uint8_t* material = materialRoom(filled > 0 ? filled : 1);
    if (material == nullptr) return kVxErrMemory;
    if (hashKey) {
        length = vx::hashedKeyMaterial(key, uint32_t(keyLength), saltBytes, uint32_t(saltLength),
                                       maxKeyBits, material);
    } else if (length > 0) {
        std::memcpy(material, key, length);
        const auto* s = static_cast<const uint8_t*>(saltBytes);
        for (int32_t i = 0; i < saltLength; ++i)
            material[uint32_t(i) % length] ^= s[i];
        length = std::min(length, maxKeyBits / 8u);
    }

    int32_t result = kVxOK;
    const Cipher* cipher = cipherFor(nCurAlgorithm);
    int32_t minBits = GetMinKeyLength(nCurAlgorithm);
    // A schedule cycles through its key bytes, so it is never fed empty material.
    if ((minBits > 0 && uint32_t(minBits) > 8u * length) || (cipher && length == 0))
        result = kVxErrKeyMaterial;
    else if (cipher && !(nCurAlgorithm == kVxBlowfish && vx::takeSchedule(material, length)))
        cipher->init(material, int32_t(length)); // unless a helper set it up ahead
    ScrambleMemory(material, filled);
    return result;
}

void AlgorithmKill(void) {
    if (const Cipher* c = cipherFor(nCurAlgorithm)) c->kill();
}

void BlockEncrypt(const void* in, void* out) {
    const Cipher* c = cipherFor(nCurAlgorithm);
    if (in == nullptr || out == nullptr) return;
    if (c && c->encrypt)
        c->encrypt(static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
    else if (nCurAlgorithm == kVxNoEncryption)
        std::memmove(out, in, 8);
}

void BlockDecrypt(const void* in, void* out) {
    const Cipher* c = cipherFor(nCurAlgorithm);
    if (in == nullptr || out == nullptr) return;
    if (c && c->decrypt)
        c->decrypt(static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
    else if (nCurAlgorithm == kVxNoEncryption)
        std::memmove(out, in, 8);
}

void StreamEncrypt(void* data, int32_t length) {
    if (data == nullptr || length <= 0) return;
    if (nCurAlgorithm == kVxRC4) RC4_Encrypt(static_cast<uint8_t*>(data), length);
    if (nCurAlgorithm == kVxRC4_221) RC4_221_Encrypt(static_cast<uint8_t*>(data), length);
}

void StreamDecrypt(void* data, int32_t length) {
    if (data == nullptr || length <= 0) return;
    if (nCurAlgorithm == kVxRC4) RC4_Decrypt(static_cast<uint8_t*>(data), length);
    if (nCurAlgorithm == kVxRC4_221) RC4_221_Decrypt(static_cast<uint8_t*>(data), length);
}

const char* GetErrorText(int32_t code) {
    static char fallback[kErrBufferSize];
    char* out = pszErrBuffer ? pszErrBuffer : fallback;
    std::memset(out, 0, kErrBufferSize);
    const char* message = errorMessage(code);
    if (message == nullptr)
        std::snprintf(out, kErrBufferSize, "%s", "Unrecognized error code");
    else if (code == kVxErrNameTooLong)
        std::snprintf(out, kErrBufferSize, "Filename exceeds %d characters", VX_MAX_PATH);
    else
        std::snprintf(out, kErrBufferSize, "%s", message);
    return out;
}
}

namespace vx {

BlockFn blockEncryptFn(int32_t id) {
    const Cipher* c = cipherFor(id);
    return c ? c->encrypt : nullptr;
}

BlockFn blockDecryptFn(int32_t id) {
    const Cipher* c = cipherFor(id);
    return c ? c->decrypt : nullptr;
}

BlocksFn blocksEncryptFn(int32_t id) {
    const Cipher* c = cipherFor(id);
    return c ? c->encryptBlocks : nullptr;
}

BlocksFn blocksDecryptFn(int32_t id) {
    const Cipher* c = cipherFor(id);
    return c ? c->decryptBlocks : nullptr;
}

ChainFn chainEncryptFn(int32_t id) {
    const Cipher* c = cipherFor(id);
    return c ? c->encryptChain : nullptr;
}

uint32_t hashedKeyMaterial(const void* passphrase, uint32_t length, const void* salt,
                           uint32_t saltLength, uint16_t maxKeyBits, uint8_t material[20]) {
    SHA1Init();
    SHA1Update(passphrase, length);
    SHA1Update(salt, saltLength);
    SHA1Final(material);
    return std::min(20u, maxKeyBits / 8u);
}

} // namespace vx
