// TLS filters in memory: full handshakes (with the server's share of the time, which is
// what a server core spends per connection), the heap an established server connection
// keeps, and protocol frames through a pair of filters beside the same bytes copied plain.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/test_ca.h"
#include "vexo/net/tls_filter.h"

namespace {

using vexo::net::FilterResult;
using vexo::net::StreamFilter;
using vexo::net::TlsClientContext;
using vexo::net::TlsServerContext;
using Clock = std::chrono::steady_clock;

// Holds the CA and both contexts. The CA is declared first, so it is destroyed last, after the
// contexts made from its files.
struct Site {
    vexo::testing::TestCa ca;
    std::unique_ptr<TlsServerContext> server;
    std::unique_ptr<TlsClientContext> client;
    Site() {
        const auto cert = ca.Issue("bench", {"localhost"}, {});
        std::string error;
        server = TlsServerContext::Create(cert.certFile, cert.keyFile, error);
        client = TlsClientContext::Create(ca.caFile(), error);
    }
};

// The static is built on the first call and shared by the benchmarks. They call this ahead of
// their timed loops, so issuing the certificate stays out of the figures.
Site& TheSite() {
    static Site site;
    return site;
}

// Runs one handshake; adds the time spent inside the server filter to `serverTime`.
bool Handshake(StreamFilter& c, StreamFilter& s, Clock::duration& serverTime) {
    std::string toServer, toClient, plain;
    // With no input, this yields the client's opening handshake bytes, which the first round hands
    // to the server.
    if (c.ToPeer(nullptr, 0, toServer) != FilterResult::kOk)
        return false;
    // One round is a pass through the server and then the client. The cap of 10 ends an exchange
    // that keeps trading bytes without both sides becoming ready.
    for (int round = 0; round < 10 && !(c.Ready() && s.Ready()); ++round) {
        toClient.clear();
        // Both filters run on this thread, so the clock brackets the server's call alone and
        // leaves the client's work out.
        const auto t0 = Clock::now();
        const FilterResult rs = s.FromPeer(reinterpret_cast<const uint8_t*>(toServer.data()),
                                           toServer.size(), plain, toClient);
        serverTime += Clock::now() - t0;
        toServer.clear();
        if (rs != FilterResult::kOk ||
            c.FromPeer(reinterpret_cast<const uint8_t*>(toClient.data()), toClient.size(), plain,
                       toServer) != FilterResult::kOk)
            return false;
        // With nothing left to send to an unfinished server, another round could not advance it,
        // so fail at once.
        if (toServer.empty() && !s.Ready())
            return false;
    }
    return c.Ready() && s.Ready();
}

// Each iteration makes a fresh pair of filters from the shared contexts. The reported time covers
// both sides, the counter only the server's.
void BM_TlsHandshake(benchmark::State& state) {
    Site& site = TheSite();
    Clock::duration serverTime{};
    int64_t done = 0;
    for (auto _ : state) {
        auto c = site.client->Make("localhost");
        auto s = site.server->Make();
        if (!Handshake(*c, *s, serverTime)) {
            state.SkipWithError("handshake failed");
            break;
        }
        ++done;
    }
    const double serverS = std::chrono::duration<double>(serverTime).count();
    // For example, 1000 handshakes with 0.5 s spent in the server give 2000 per second. The test
    // avoids dividing by zero when no server time was recorded.
    state.counters["server_handshakes_per_core_s"] = serverS > 0 ? double(done) / serverS : 0;
}
BENCHMARK(BM_TlsHandshake)->Unit(benchmark::kMicrosecond);

// Heap held by established, idle server connections (the clients are gone).
void BM_TlsMemoryPerConnection(benchmark::State& state) {
    Site& site = TheSite();
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<StreamFilter>> servers;
        // Reserved before the first heap reading, so the pointer array is not counted as
        // connection memory.
        servers.reserve(size_t(n));
        Clock::duration unused{};
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < n; ++i) {
            // The client filter dies at the end of each pass, while the server filter lives on in
            // the vector until after the second reading.
            auto c = site.client->Make("localhost");
            servers.push_back(site.server->Make());
            Handshake(*c, *servers.back(), unused);
        }
        const size_t after = mallinfo2().uordblks;
        // Growth of 50,000,000 bytes over 1000 connections would show as 50,000.
        state.counters["bytes_per_connection"] = double(after - before) / n;
    }
}
BENCHMARK(BM_TlsMemoryPerConnection)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// 112-byte protocol frames, client to server: encrypted and decrypted, against a copy.
void BM_TlsFrames(benchmark::State& state) {
    Site& site = TheSite();
    auto c = site.client->Make("localhost");
    auto s = site.server->Make();
    Clock::duration unused{};
    // The handshake is done once, outside the loop, so only the frame traffic is timed.
    if (!Handshake(*c, *s, unused)) {
        state.SkipWithError("handshake failed");
        return;
    }
    const std::vector<uint8_t> frame(112, 0x55);
    std::string wire, plain, back;
    for (auto _ : state) {
        wire.clear();
        plain.clear();
        c->ToPeer(frame.data(), frame.size(), wire);
        // Each encrypted frame is fed to the server once and in order, as TLS requires: its
        // records are numbered implicitly, and a skipped or repeated one fails to decrypt.
        s->FromPeer(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), plain, back);
        benchmark::DoNotOptimize(plain.data());
    }
    // Counts the 112 plain bytes, not the larger encrypted size, so the rate compares directly
    // with BM_PlainFrames.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_TlsFrames);

// Two copies, into `wire` and then `plain`, stand in for encrypting and decrypting.
void BM_PlainFrames(benchmark::State& state) {
    const std::vector<uint8_t> frame(112, 0x55);
    std::string wire, plain;
    for (auto _ : state) {
        wire.assign(reinterpret_cast<const char*>(frame.data()), frame.size());
        plain.assign(wire);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_PlainFrames);

}  // namespace

BENCHMARK_MAIN();
