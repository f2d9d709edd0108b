// Loopback figures for the event socket with a handling interval of 0: frames per second
// through one endpoint (one connection, and 200 in parallel), the round trip of one frame,
// and the baseline: a plain ping-pong of 112-byte frames between two sockets.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "vexo/net/event_socket.h"

namespace {

// Counts the frames it handles; with `echo` it answers each on its connection.
class Endpoint : public CEventSocket {
  public:
    explicit Endpoint(bool echo = false) : echo_(echo) { SetHandleInterval(0); }
    ~Endpoint() override { Stop(); }
    const STATE_MACHINE_T* GetStateMachineTable() override {
        return nettest::OneHandlerTable<&OnFrame>();
    }
    static int OnFrame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
        auto* self = static_cast<Endpoint*>(m);
        if (self->echo_) {
            unsigned char* data = nullptr;
            const int n = msg->GetMessageData(data);
            self->SendMsgToClient(s, 1, data, n);
        }
        self->handled.fetch_add(1, std::memory_order_release);
        self->handled.notify_all();
        return 1;
    }
    unsigned Start() { return vexo::testing::StartOnFreePort(*this); }
    void WaitFor(long long n) {
        long long seen = handled.load(std::memory_order_acquire);
        while (seen < n) {
            handled.wait(seen);
            seen = handled.load(std::memory_order_acquire);
        }
    }
    std::atomic<long long> handled{0};

  private:
    bool echo_;
};

std::vector<unsigned char> FrameBytes(int copies) {
    const unsigned char payload[20] = {};
    CMsg msg(1, sizeof payload, payload);
    std::vector<unsigned char> one(112, 0);
    std::memcpy(one.data(), &msg.header, sizeof msg.header);
    std::memcpy(one.data() + 56, MSG_TOKEN, 56);
    std::vector<unsigned char> all;
    for (int i = 0; i < copies; ++i) {
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// Baseline: one 112-byte frame to an echoing thread and back, over plain sockets.
void BM_PlainPingPong112(benchmark::State& state) {
    nettest::LoopbackPair<winSocket> link;
    if (!link.Open()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    winSocket& client = link.client;
    winSocket& server = link.accepted;
    std::thread echo([&] {
        char buf[112];
        while (server.Receive(buf, 112) != WSOCK_FAILED && server.Send(buf, 112) == 0) {
        }
    });
    char frame[112] = {};
    for (auto _ : state) {
        client.Send(frame, 112);
        client.Receive(frame, 112);
    }
    client.Shutdown();
    server.Shutdown();
    echo.join();
    state.counters["round_trip"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainPingPong112)->UseRealTime();

// Ping-pong between a client endpoint and an echoing server endpoint: the client's
// handler sends the next frame when the answer to the last one comes in, as the game's
// handlers do. Per round trip: two socket hops and two queue hand-overs.
class PingClient : public Endpoint {
  public:
    ~PingClient() override { Stop(); }
    const STATE_MACHINE_T* GetStateMachineTable() override {
        return nettest::OneHandlerTable<&OnAnswer>();
    }
    static int OnAnswer(CSocketStateMachine* m, winSocketEx*, CMsg*) {
        auto* self = static_cast<PingClient*>(m);
        if (self->left.fetch_sub(1) > 1) {
            self->Ping();
        } else {
            self->handled.fetch_add(1, std::memory_order_release);
            self->handled.notify_all();
        }
        return 1;
    }
    void Ping() {
        static const unsigned char payload[20] = {};
        SendMsgToServer(1, payload, sizeof payload);
    }
    std::atomic<int> left{0};
};

void BM_EndpointRoundTrip(benchmark::State& state) {
    constexpr int kRounds = 100;
    Endpoint server(true);
    const unsigned port = server.Start();
    PingClient client;
    if (port == 0 || client.Connect("127.0.0.1", port) != 1) {
        state.SkipWithError("no loopback endpoint");
        return;
    }
    long long n = 0;
    for (auto _ : state) {
        client.left.store(kRounds);
        client.Ping();
        client.WaitFor(++n);
    }
    state.counters["round_trip"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kRounds),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EndpointRoundTrip)->UseRealTime();

// Frames per second handled by one endpoint, fed over `connections` connections by
// four sender threads, in batches of 100 frames per connection.
void BM_EndpointFrames(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    const int senders = connections < 4 ? connections : 4;
    constexpr int kBatch = 100;
    Endpoint server;
    server.SetMaxConnections(connections + 1);
    const unsigned port = server.Start();
    std::vector<std::unique_ptr<winSocket>> sockets;
    for (int i = 0; i < connections; ++i) {
        sockets.push_back(std::make_unique<winSocket>());
        sockets.back()->Create();
        if (sockets.back()->Connect("127.0.0.1", port) != WSOCK_SUCCESS) {
            state.SkipWithError("connect failed");
            return;
        }
    }
    const auto batch = FrameBytes(kBatch);
    long long expected = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < senders; ++t) {
            threads.emplace_back([&, t] {
                for (int c = t; c < connections; c += senders) {
                    sockets[c]->Send(reinterpret_cast<const char*>(batch.data()),
                                     static_cast<int>(batch.size()));
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        expected += static_cast<long long>(kBatch) * connections;
        server.WaitFor(expected);
    }
    for (auto& s : sockets) {
        s->Close();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(expected), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EndpointFrames)->Arg(1)->Arg(200)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
