// Throughput of the engine's buffer encryption for every writable algorithm, block by block and
// CBC, over the archive's 1,000,000-byte blocks, beside OpenSSL's EVP implementation of the same
// cipher. Ends with a table of MB/s and the ratio ours / OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vornex/vornex.h"

namespace {

constexpr uint32_t kBlock = 1000000; // one archive data block

struct Algorithm {
    int32_t id;
    const char* name;
    uint16_t maxKeyBits;
    const char* evpEcb; // null: OpenSSL has no such cipher
    const char* evpCbc;
    int evpKeyBytes; // the key length our key set-up ends with for a hashed passphrase
};

const Algorithm kAlgorithms[] = {
    {kVxBlowfish, "Blowfish", 448, "bf-ecb", "bf-cbc", 20},
    {kVxDES, "DES", 64, "des-ecb", "des-cbc", 8},
    {kVxNewDES, "NewDES", 128, nullptr, nullptr, 0},
    {kVxSaferSK128, "Safer SK-128", 128, nullptr, nullptr, 0},
    {kVxCAST128, "CAST-128", 128, "cast5-ecb", "cast5-cbc", 16},
    {kVxRC4, "RC4", 10000, "rc4", nullptr, 20},
};

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

void ours(benchmark::State& state, const Algorithm* a, bool cbc) {
    static const char passphrase[] = "benchmark passphrase";
    const std::vector<uint8_t> salt = randomBytes(8, 1), iv = randomBytes(8, 2);
    const std::vector<uint8_t> in = randomBytes(kBlock, 3);
    std::vector<uint8_t> out(kBlock + 8);
    InitVornexSDK();
    const int32_t rc = cbc ? BufferInitCBC(a->id, passphrase, int32_t(sizeof passphrase - 1),
                                           salt.data(), 8, iv.data(), 1, a->maxKeyBits)
                           : BufferInit(a->id, passphrase, int32_t(sizeof passphrase - 1),
                                        salt.data(), 8, 1, a->maxKeyBits);
    if (rc != 0) state.SkipWithError("key set-up failed");
    for (auto _ : state) {
        const uint32_t capacity = uint32_t(out.size());
        const int32_t result = cbc ? BufferEncryptCBC(out.data(), &capacity, in.data(), kBlock)
                                   : BufferEncrypt(out.data(), &capacity, in.data(), kBlock);
        if (result != 0) {
            state.SkipWithError("encryption failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    BufferKill();
    KillVornexSDK();
}

void openssl(benchmark::State& state, const Algorithm* a, bool cbc) {
    const std::vector<uint8_t> key = randomBytes(size_t(a->evpKeyBytes), 4), iv = randomBytes(8, 2);
    const std::vector<uint8_t> in = randomBytes(kBlock, 3);
    std::vector<uint8_t> out(kBlock + 16);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cbc ? a->evpCbc : a->evpEcb, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const bool ok =
        cipher && ctx && EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) &&
        EVP_CIPHER_CTX_set_key_length(ctx, a->evpKeyBytes) &&
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), cbc ? iv.data() : nullptr) &&
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (!ok) state.SkipWithError("OpenSSL refused the cipher (legacy provider missing?)");
    for (auto _ : state) {
        if (!ok) break;
        int n = 0;
        if (!EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(kBlock))) {
            state.SkipWithError("OpenSSL encryption failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

// Console output as usual, and each benchmark's throughput kept for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            if (median || !m_fromMedian[name]) m_mbPerSecond[name] = it->second.value / 1e6;
            if (median) m_fromMedian[name] = true;
        }
    }
    double get(const std::string& name) const {
        auto it = m_mbPerSecond.find(name);
        return it == m_mbPerSecond.end() ? 0 : it->second;
    }

  private:
    std::map<std::string, double> m_mbPerSecond;
    std::map<std::string, bool> m_fromMedian;
};

std::string benchName(const Algorithm& a, const char* mode, const char* impl) {
    return std::string(a.name) + "/" + mode + "/" + impl;
}

} // namespace

int main(int argc, char** argv) {
    const bool legacy = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                        OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    if (!legacy) std::fprintf(stderr, "OpenSSL legacy provider not available: no peer figures\n");

    for (const Algorithm& a : kAlgorithms) {
        const bool stream = a.id == kVxRC4;
        const char* modes[] = {stream ? "stream" : "ECB", "CBC"};
        for (int cbc = 0; cbc < (stream ? 1 : 2); ++cbc) {
            benchmark::RegisterBenchmark(benchName(a, modes[cbc], "ours").c_str(), ours, &a,
                                         cbc != 0)
                ->Unit(benchmark::kMillisecond);
            if ((cbc ? a.evpCbc : a.evpEcb) != nullptr && legacy)
                benchmark::RegisterBenchmark(benchName(a, modes[cbc], "openssl").c_str(), openssl,
                                             &a, cbc != 0)
                    ->Unit(benchmark::kMillisecond);
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-14s %-7s %12s %12s %8s\n", "algorithm", "mode", "ours MB/s", "OpenSSL MB/s",
                "ratio");
    for (const Algorithm& a : kAlgorithms) {
        const bool stream = a.id == kVxRC4;
        for (const char* mode : {stream ? "stream" : "ECB", "CBC"}) {
            if (stream && std::strcmp(mode, "CBC") == 0) continue;
            const double mine = reporter.get(benchName(a, mode, "ours"));
            const double peer = reporter.get(benchName(a, mode, "openssl"));
            if (mine == 0 && peer == 0) continue;
            if (peer > 0)
                std::printf("%-14s %-7s %12.1f %12.1f %8.2f\n", a.name, mode, mine, peer,
                            mine / peer);
            else
                std::printf("%-14s %-7s %12.1f %12s %8s\n", a.name, mode, mine, "-", "-");
        }
    }
    return 0;
}
