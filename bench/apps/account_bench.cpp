// Password checks as vexo-server makes them (Argon2id, libsodium's interactive limits):
// one check's time, and checks per second with one thread per core in use.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>
#include <string>

namespace {

const std::string& StoredHash() {
    static const std::string hash = [] {
        if (sodium_init() < 0)
            return std::string();
        char out[crypto_pwhash_STRBYTES];
        const char* pw = "correct horse battery";
        if (crypto_pwhash_str(out, pw, std::strlen(pw), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            return std::string();
        return std::string(out);
    }();
    return hash;
}

void BM_Argon2idLogin(benchmark::State& state) {
    const std::string& hash = StoredHash();
    if (hash.empty()) {
        state.SkipWithError("no hash");
        return;
    }
    const char* pw = "correct horse battery";
    for (auto _ : state) {
        const int ok = crypto_pwhash_str_verify(hash.c_str(), pw, std::strlen(pw));
        benchmark::DoNotOptimize(ok);
    }
    state.counters["logins_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Argon2idLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, 4);

}  // namespace

BENCHMARK_MAIN();
