// OpenSSL's implementation of a cipher, used only by tests as an independent oracle.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace oracle {

// Loads the providers that hold the old ciphers; false when they are not available.
// They are unloaded at exit, so leak checkers see libcrypto's tables released.
inline bool legacyAvailable() {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    static const bool registered = [] {
        std::atexit([] {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (fallback) OSSL_PROVIDER_unload(fallback);
        });
        return true;
    }();
    (void)registered;
    return legacy != nullptr && fallback != nullptr;
}

// Runs name ("bf-ecb", "des-cbc", "cast5-ecb", "rc4", ...) over data without padding.
inline std::vector<uint8_t> run(const char* name, bool encrypt, const std::vector<uint8_t>& key,
                                const std::vector<uint8_t>& data,
                                const std::vector<uint8_t>& iv = {}) {
    std::vector<uint8_t> out(data.size() + 16);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    bool ok = cipher && ctx &&
              EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) &&
              EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                                -1) &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) &&
              EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size())) &&
              EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (!ok) return {};
    out.resize(size_t(n + tail));
    return out;
}

} // namespace oracle
