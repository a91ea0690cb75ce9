// A short tour of the engine: the registry, then a sample text through every cipher.
#include <cstdio>
#include <cstring>
#include <vector>

#include "vornex/vornex.h"

namespace {

const char kSample[] =
    "Vornex keeps this sample text secret: 0123456789 abcdefghijklmnopqrstuvwxyz.";
const char kPassphrase[] = "demo passphrase";

void hexPrefix(const std::vector<uint8_t>& bytes) {
    print_hexarray(stdout, bytes.data(), uint32_t(bytes.size() < 16 ? bytes.size() : 16));
}

bool roundTrip(int32_t id, bool cbc) {
    const uint32_t n = sizeof kSample - 1;
    uint32_t capacity = GetEncryptedSize(id, n), plainLength = n;
    std::vector<uint8_t> saltBytes(8), iv(8), sealed(capacity), opened(n);
    memrand(saltBytes.data(), 8);
    memrand(iv.data(), 8);
    auto init = [&] {
        return cbc ? BufferInitCBC(id, kPassphrase, sizeof kPassphrase - 1, saltBytes.data(), 8,
                                   iv.data(), 1, 10000)
                   : BufferInit(id, kPassphrase, sizeof kPassphrase - 1, saltBytes.data(), 8, 1,
                                10000);
    };
    int32_t rc = init();
    if (rc == 0)
        rc = (cbc ? BufferEncryptCBC : BufferEncrypt)(sealed.data(), &capacity, kSample, n);
    BufferKill();
    if (rc == 0) rc = init();
    if (rc == 0)
        rc = (cbc ? BufferDecryptCBC : BufferDecrypt)(opened.data(), &plainLength, sealed.data(),
                                                      uint32_t(sealed.size()));
    BufferKill();
    bool ok = rc == 0 && std::memcmp(opened.data(), kSample, n) == 0;
    std::printf("  %-14s %-5s %3u -> %3u bytes  ", GetAlgorithmName(id), cbc ? "CBC" : "block", n,
                uint32_t(sealed.size()));
    hexPrefix(sealed);
    std::printf("...  %s\n", ok ? "restored" : GetErrorText(rc ? rc : 20));
    return ok;
}

} // namespace

int main() {
    InitVornexSDK();
    std::printf("%s (engine version %d)\n\nAlgorithms:\n", GetSDKDate(), GetSDKVersion());
    for (int32_t id = 1; id <= NumAlgorithms(); ++id) {
        std::printf("  %d  %-30s %-6s key %5d..%-5d bits  %s\n", id, GetAlgorithmName(id),
                    IsBlockAlgorithm(id)    ? "block"
                    : IsStreamAlgorithm(id) ? "stream"
                                            : "-",
                    GetMinKeyLength(id), GetMaxKeyLength(id),
                    IsImplementedEncryptionAlgorithm(id) ? "read/write"
                    : IsImplementedAlgorithm(id)         ? "read only"
                                                         : "unavailable");
    }
    std::printf("\nSample text (%zu bytes) with the passphrase \"%s\" and a random salt:\n",
                sizeof kSample - 1, kPassphrase);
    int failures = 0;
    for (int32_t id = 1; id <= NumAlgorithms(); ++id) {
        if (!IsImplementedEncryptionAlgorithm(id)) continue;
        failures += !roundTrip(id, false);
        if (IsBlockAlgorithm(id)) failures += !roundTrip(id, true);
    }
    std::printf("\n%s\n",
                failures ? "Some round trips FAILED" : "Every round trip restored the text.");
    KillVornexSDK();
    return failures ? 1 : 0;
}
