// The threaded endpoint over loopback: reassembly, order, broken connections, pacing,
// limits and shutdown.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "support/frames.h"
#include "support/wait.h"
#include "vexo/net/event_socket.h"

namespace {

using namespace std::chrono_literals;
using nettest::Recorder;
using vexo::testing::Bytes;
using vexo::testing::Frame;
using vexo::testing::RawClient;
using vexo::testing::StartOnFreePort;
using vexo::testing::WaitUntil;

// ---- dispatch (no sockets) -------------------------------------------------------

struct Calls {
    static inline std::vector<std::string> log;
};
int H(const char* name) {
    Calls::log.push_back(name);
    return 1;
}
int DefaultA(CSocketStateMachine*, winSocketEx*, CMsg*) {
    return H("defaultA");
}
int DefaultB(CSocketStateMachine*, winSocketEx*, CMsg*) {
    return H("defaultB");
}
int StateOne(CSocketStateMachine*, winSocketEx*, CMsg*) {
    return H("state1");
}

struct Machine : CSocketStateMachine {
    const STATE_MACHINE_T* table = nullptr;
    const STATE_MACHINE_T* GetStateMachineTable() override { return table; }
};

TEST(Dispatch, RowsOfTheCurrentStateThenTheDefaultRow) {
    static const STATE_MACHINE_ENTRY_T defaults[] = {
        {5, &DefaultA}, {6, &DefaultA}, {5, &DefaultB}, {0, nullptr}};
    static const STATE_MACHINE_ENTRY_T one[] = {{5, &StateOne}, {0, nullptr}};
    static const STATE_MACHINE_T table[] = {
        {STATE_MACHINE_DEFAULT_STATE, defaults}, {1, one}, {0, nullptr}};
    struct Case {
        unsigned state, type;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 5, {"defaultA", "defaultB"}},  // every default entry of the type, in order
        {1, 5, {"state1"}},                // the state's row wins over the default row
        {1, 6, {"defaultA"}},              // nothing in the state's row: default row
        {0, 7, {}},                        // unknown type: dropped
    };
    Machine m;
    m.table = table;
    for (const Case& c : cases) {
        Calls::log.clear();
        m.currentState = c.state;
        CMsg msg(c.type, 0, nullptr);
        EXPECT_EQ(m.HandleMsg(nullptr, &msg), static_cast<int>(c.calls.size()));
        EXPECT_EQ(Calls::log, c.calls) << c.state << "/" << c.type;
    }
    m.table = nullptr;
    CMsg msg(5, 0, nullptr);
    EXPECT_EQ(m.HandleMsg(nullptr, &msg), 0);
}

TEST(Dispatch, ThreadList) {
    Recorder ep;
    CSocketThread a, b;
    ep.AddThread(&a);
    ep.AddThread(&b);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(ep.RemoveThread(&a), 1);
    EXPECT_EQ(ep.RemoveThread(&a), 0);
    EXPECT_EQ(ep.RemoveThread(&b), 1);
}

// ---- server ----------------------------------------------------------------------

TEST(EventSocket, Defaults) {
    Recorder ep;  // Recorder sets interval 0; a bare endpoint has the defaults
    struct Bare : CEventSocket {
        const STATE_MACHINE_T* GetStateMachineTable() override { return nullptr; }
    } bare;
    EXPECT_EQ(bare.GetHandleInterval(), 50u);
    EXPECT_EQ(bare.GetMaxPayload(), 1u << 20);
    EXPECT_EQ(bare.GetSocket(), nullptr);
    EXPECT_EQ(bare.GetConnectionCount(), 0);
    bare.SetMaxPayload(0xFFFFFFFFu);
    EXPECT_EQ(bare.GetMaxPayload(), 0x7FFFFFFFu);
}

TEST(EventSocket, ReassemblesAcrossArbitrarySplits) {
    Recorder ep;
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    const unsigned sizes[] = {0, 20, 21, 76, 77, 500};
    std::vector<unsigned char> stream;
    for (unsigned i = 0; i < 6; ++i) {
        const auto f = Frame(i + 1, Bytes(sizes[i], i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    RawClient c;
    ASSERT_TRUE(c.Open(port));
    // Pieces of 1 to 113 bytes, with pauses so the reader sees them apart.
    const size_t pieces[] = {1, 7, 28, 55, 57, 113, 3, 56};
    size_t at = 0;
    for (int i = 0; at < stream.size(); ++i) {
        const size_t n = std::min(pieces[i % 8], stream.size() - at);
        ASSERT_TRUE(
            c.Put(std::vector<unsigned char>(stream.begin() + at, stream.begin() + at + n)));
        at += n;
        if (i % 3 == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_TRUE(ep.WaitSeen(6));
    CLockGuard lock(ep.mutex);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(ep.seen[i].type, i + 1);
        EXPECT_EQ(ep.seen[i].payload, Bytes(sizes[i], i)) << sizes[i];
        EXPECT_EQ(ep.seen[i].senderText, "1.2.3.4:5");  // the header as received
        EXPECT_EQ(ep.seen[i].sender, ep.seen[0].sender);
    }
}

TEST(EventSocket, CloseMidFrameGivesOneDownAfterTheMessages) {
    Recorder ep;
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    {
        RawClient c;
        ASSERT_TRUE(c.Open(port));
        auto bytes = Frame(1, Bytes(10));
        const auto second = Frame(2, Bytes(100));
        bytes.insert(bytes.end(), second.begin(), second.begin() + 80);  // cut short
        ASSERT_TRUE(c.Put(bytes));
    }
    ASSERT_TRUE(ep.WaitDowns(1));
    ASSERT_TRUE(ep.Fence(port));  // nothing more comes of the cut connection
    CLockGuard lock(ep.mutex);
    ASSERT_EQ(ep.downs.size(), 1u);
    ASSERT_EQ(ep.seen.size(), 1u);
    EXPECT_EQ(ep.downAfter[0], 1u);  // the message came first
    EXPECT_EQ(ep.downs[0], ep.seen[0].sender);
    EXPECT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 0; }));
}

TEST(EventSocket, UnknownTypesAreDropped) {
    Recorder ep;
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient c;
    ASSERT_TRUE(c.Open(port));
    auto bytes = Frame(99, Bytes(5));
    const auto known = Frame(3, Bytes(5));
    bytes.insert(bytes.end(), known.begin(), known.end());
    ASSERT_TRUE(c.Put(bytes));
    ASSERT_TRUE(ep.WaitSeen(1));
    ASSERT_TRUE(ep.Fence(port));  // nothing more comes
    CLockGuard lock(ep.mutex);
    ASSERT_EQ(ep.seen.size(), 1u);
    EXPECT_EQ(ep.seen[0].type, 3u);
}

TEST(EventSocket, DefaultPacingSpacesMessages) {
    Recorder ep;
    ep.SetHandleInterval(EVENT_SOCKET_DEFAULT_INTERVAL_MS);
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient c;
    ASSERT_TRUE(c.Open(port));
    std::vector<unsigned char> five;
    for (unsigned i = 1; i <= 5; ++i) {
        const auto f = Frame(i, {});
        five.insert(five.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(c.Put(five));
    ASSERT_TRUE(ep.WaitSeen(5));
    CLockGuard lock(ep.mutex);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(ep.seen[i].type, i + 1);
    }
    EXPECT_GE(ep.seen[4].at - ep.seen[0].at, 200ms);
}

TEST(EventSocket, TakenPortIsRefusedAndStartsNothing) {
    Recorder first;
    const unsigned port = StartOnFreePort(first);
    ASSERT_NE(port, 0u);
    Recorder second;
    const int threads = nettest::ThreadBaseline();
    EXPECT_EQ(second.StartServer(static_cast<int>(port)), 0);
    EXPECT_EQ(nettest::ThreadCount(), threads);
    char text[WSOCK_ERROR_SIZE] = {};
    int code = 0;
    second.GetSocket()->get_LastError(text, &code);
    EXPECT_STREQ(text, "bind() failed");
    EXPECT_EQ(code, EADDRINUSE);
    // The refused endpoint may still start elsewhere.
    EXPECT_NE(StartOnFreePort(second), 0u);
    EXPECT_EQ(second.StartServer(static_cast<int>(vexo::testing::FreePort())), 0);  // started once
}

TEST(EventSocket, ConsoleBannerAndAcceptLine) {
    Recorder ep;
    testing::internal::CaptureStdout();
    const unsigned port = StartOnFreePort(ep);
    RawClient c;
    const bool opened = port != 0 && c.Open(port);
    const bool counted = WaitUntil([&] { return ep.GetConnectionCount() == 1; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened && counted);
    char ip[16] = {};
    winSocket::get_LocalIP(ip);
    const std::string banner = "Orvia! v0.1\nby the vexo authors\n==服务器工作在(" +
                               std::string(ip) + ")端口(" + std::to_string(port) + ")\n";
    EXPECT_NE(out.find(banner), std::string::npos) << out;
    EXPECT_NE(out.find("==接受到一个远程连接！\n"), std::string::npos) << out;
}

TEST(EventSocket, OversizedHeaderBreaksTheConnection) {
    Recorder ep;
    ep.SetMaxPayload(1000);
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient bad, good;
    ASSERT_TRUE(bad.Open(port));
    ASSERT_TRUE(good.Open(port));
    ASSERT_TRUE(bad.Put(Frame(1, Bytes(1001))));
    ASSERT_TRUE(ep.WaitDowns(1));
    char b;
    // Closed by the endpoint: an orderly end, or a reset for the bytes it left unread.
    const int end = bad.s.Receive(bad.s.socketHandle, &b, 1);
    EXPECT_TRUE(end == 0 || end == WSOCK_FAILED) << end;
    ASSERT_TRUE(good.Put(Frame(2, Bytes(1000))));  // others go on
    ASSERT_TRUE(ep.WaitSeen(1));
    CLockGuard lock(ep.mutex);
    EXPECT_EQ(ep.seen.size(), 1u);
    EXPECT_EQ(ep.seen[0].type, 2u);
    EXPECT_EQ(ep.downs.size(), 1u);
}

TEST(EventSocket, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    Recorder ep;
    ep.SetMaxConnections(2);
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient a, b, c;
    ASSERT_TRUE(a.Open(port));
    ASSERT_TRUE(b.Open(port));
    ASSERT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 2; }));
    ASSERT_TRUE(c.Open(port));  // accepted by the kernel, then closed by the endpoint
    char byte;
    EXPECT_EQ(c.s.Receive(c.s.socketHandle, &byte, 1), 0);
    EXPECT_EQ(ep.GetConnectionCount(), 2);
    ASSERT_TRUE(a.Put(Frame(1, {})));
    ASSERT_TRUE(ep.WaitSeen(1));
    // A place frees up once a connection's clean-up ran.
    a.s.Close();
    ASSERT_TRUE(ep.WaitDowns(1));
    ASSERT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 1; }));
    RawClient d;
    ASSERT_TRUE(d.Open(port));
    ASSERT_TRUE(d.Put(Frame(4, {})));
    ASSERT_TRUE(ep.WaitSeen(2));
}

// ---- client and server together --------------------------------------------------

struct Client : Recorder {
    ~Client() override { Stop(); }  // before the derived part goes
    int connected = 0;              // written by Connect's thread before it returns
    void OnConnectSuccess(unsigned code) override { connected = code == 0 ? 1 : -1; }
};

TEST(EventSocket, ClientAndServerTalkBothWays) {
    Recorder server;
    // The server answers every message with type + 1 and the same payload.
    server.onMessage = [&](winSocketEx* s, CMsg* m) {
        unsigned char* data = nullptr;
        const int n = m->GetMessageData(data);
        server.SendMsgToClient(s, m->GetMessageType() + 1, data, n);
    };
    const unsigned port = StartOnFreePort(server);
    ASSERT_NE(port, 0u);
    Client client;
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    EXPECT_EQ(client.connected, 1);
    const auto p1 = Bytes(21, 1), p2 = Bytes(77, 2);
    ASSERT_EQ(client.SendMsgToServer(1, p1.data(), 21), WSOCK_SUCCESS);
    ASSERT_EQ(client.SendMsgToServer(3, p2.data(), 77), WSOCK_SUCCESS);
    ASSERT_TRUE(client.WaitSeen(2));
    {
        CLockGuard lock(server.mutex);
        ASSERT_EQ(server.seen.size(), 2u);
        EXPECT_EQ(server.seen[0].type, 1u);  // in the order sent
        EXPECT_EQ(server.seen[1].type, 3u);
        EXPECT_EQ(server.seen[0].senderText, client.GetSocket()->localEndpoint);
    }
    CLockGuard lock(client.mutex);
    EXPECT_EQ(client.seen[0].type, 2u);
    EXPECT_EQ(client.seen[0].payload, p1);
    EXPECT_EQ(client.seen[1].type, 4u);
    EXPECT_EQ(client.seen[1].payload, p2);
    EXPECT_EQ(client.seen[0].senderText, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(client.seen[0].sender, client.GetSocket());
}

// A peer that stops reading must not stall the handling thread: its blocked send times
// out, that connection alone is shut down and cleaned up, and the others go on.
TEST(EventSocket, APeerThatStopsReadingIsCutOffAndOthersGoOn) {
    Recorder ep;
    ep.SetSendTimeout(200);
    winSocketEx* stalled = nullptr;
    int failedSends = 0;
    ep.onMessage = [&](winSocketEx* socket, CMsg* msg) {
        if (msg->GetMessageType() != 7) {
            return;
        }
        stalled = socket;
        // Far more than the loopback buffers hold for a peer that reads nothing.
        const std::vector<unsigned char> big(512 * 1024, 0x5A);
        for (int i = 0; i < 64; ++i) {
            if (ep.SendMsgToClient(socket, 9, big.data(), static_cast<int>(big.size())) !=
                WSOCK_SUCCESS) {
                ++failedSends;
                break;
            }
        }
    };
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient silent, other;
    ASSERT_TRUE(silent.Open(port));
    ASSERT_TRUE(other.Open(port));
    ASSERT_TRUE(silent.Put(Frame(7, {})));
    ASSERT_TRUE(ep.WaitSeen(1));
    ASSERT_TRUE(other.Put(Frame(8, {})));
    ASSERT_TRUE(ep.WaitSeen(2, 20000));  // handled once the blocked send gave up
    ASSERT_TRUE(ep.WaitDowns(1, 20000));
    CLockGuard lock(ep.mutex);
    EXPECT_EQ(ep.seen[1].type, 8u);
    EXPECT_EQ(ep.downs[0], stalled);
    EXPECT_EQ(failedSends, 1);
}

TEST(EventSocket, ClientSeesTheServerGo) {
    auto server = std::make_unique<Recorder>();
    const unsigned port = StartOnFreePort(*server);
    ASSERT_NE(port, 0u);
    Client client;
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    ASSERT_TRUE(WaitUntil([&] { return server->GetConnectionCount() == 1; }));
    server.reset();  // Stop closes the connection
    ASSERT_TRUE(client.WaitDowns(1));
    {
        CLockGuard lock(client.mutex);
        EXPECT_EQ(client.downs[0], client.GetSocket());
    }
    // The connection object stays; sends on it fail cleanly.
    EXPECT_EQ(client.SendMsgToServer(1, nullptr, 0), WSOCK_FAILED);
}

TEST(EventSocket, FailedConnectStartsNothing) {
    Client client;
    const vexo::testing::RefusingPort refusing;
    ASSERT_NE(refusing.port, 0u);
    const int threads = nettest::ThreadBaseline();
    EXPECT_EQ(client.Connect("127.0.0.1", refusing.port), 0);
    EXPECT_EQ(client.connected, 0);
    EXPECT_EQ(nettest::ThreadCount(), threads);
    EXPECT_EQ(client.Connect("", 5), 0);
}

TEST(EventSocket, StopJoinsEveryThreadAndEmptiesTheQueue) {
    const int threads = nettest::ThreadBaseline();
    {
        Recorder ep;
        ep.SetHandleInterval(1000);  // messages pile up in the queue
        ep.SetReadWorkers(2);        // five connections share them
        const unsigned port = StartOnFreePort(ep);
        ASSERT_NE(port, 0u);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 5; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(clients.back()->Open(port));
            ASSERT_TRUE(clients.back()->Put(Frame(1, Bytes(100))));
        }
        ASSERT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 5; }));
        ASSERT_TRUE(ep.WaitSeen(1));
        // Listening, handling and read workers; connections add no thread.
        EXPECT_EQ(nettest::ThreadCount(), threads + 2 + 2);
        const auto before = std::chrono::steady_clock::now();
        ep.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms);  // the pause is cut short
        EXPECT_EQ(nettest::ThreadCount(), threads);
        EXPECT_EQ(ep.GetConnectionCount(), 0);
        {
            CLockGuard lock(ep.mutex);
            EXPECT_TRUE(ep.downs.empty());  // Stop gives no HandleClientDown
            EXPECT_LT(ep.seen.size(), 5u);
        }
        char b;
        EXPECT_EQ(clients[0]->s.Receive(clients[0]->s.socketHandle, &b, 1), 0);
        ep.Stop();  // again: nothing
        EXPECT_EQ(ep.StartServer(static_cast<int>(port)), 0);
    }
    EXPECT_EQ(nettest::ThreadCount(), threads);
}

TEST(EventSocket, ConnectionPointerIsValidThroughHandleClientDown) {
    // Handlers answer on the connection; the connection goes; its clean-up sees the same
    // pointer the handlers saw, and the endpoint releases it afterwards.
    struct Server : Recorder {
        ~Server() override { Stop(); }
        std::vector<std::string> endpoints;  // handling thread only
        void HandleClientDown(winSocketEx* s) override {
            endpoints.push_back(s->localEndpoint);
            Recorder::HandleClientDown(s);
        }
    } server;
    server.onMessage = [&](winSocketEx* s, CMsg*) { server.SendMsgToClient(s, 9, nullptr, 0); };
    const unsigned port = StartOnFreePort(server);
    ASSERT_NE(port, 0u);
    for (int i = 0; i < 20; ++i) {
        RawClient c;
        ASSERT_TRUE(c.Open(port));
        ASSERT_TRUE(c.Put(Frame(1, {})));
    }
    ASSERT_TRUE(server.WaitDowns(20));
    server.Stop();
    EXPECT_EQ(server.endpoints.size(), 20u);
    for (const auto& e : server.endpoints) {
        EXPECT_EQ(e, "127.0.0.1:" + std::to_string(port));
    }
    CLockGuard lock(server.mutex);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_GE(server.downAfter[i], 1u);
    }
}

}  // namespace

namespace {

// Peers that send one frame and leave at once: the frame and the end often reach the
// one read worker as a single event, and the end must not be missed after the frame
// was read (each connection gives its message, then exactly one clean-up).
TEST(EventSocket, PeersThatSendAndLeaveAtOnceAreEachCleanedUp) {
    Recorder ep;
    ep.SetReadWorkers(1);
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    constexpr size_t kPeers = 32;
    for (size_t i = 0; i < kPeers; ++i) {
        RawClient c;
        ASSERT_TRUE(c.Open(port));
        ASSERT_TRUE(c.Put(Frame(3, Bytes(20 + i, static_cast<unsigned>(i)))));
    }
    ASSERT_TRUE(ep.WaitDowns(kPeers));
    ASSERT_TRUE(ep.Fence(port));
    CLockGuard lock(ep.mutex);
    ASSERT_EQ(ep.downs.size(), kPeers);
    ASSERT_EQ(ep.seen.size(), kPeers);
    for (size_t d = 0; d < kPeers; ++d) {
        // The peer's message was handled before its clean-up.
        size_t at = kPeers;
        for (size_t m = 0; m < ep.downAfter[d]; ++m) {
            at = ep.seen[m].sender == ep.downs[d] ? m : at;
        }
        EXPECT_LT(at, kPeers) << "peer " << d;
    }
    EXPECT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 0; }));
}

TEST(EventSocket, FramesFromSeveralThreadsDoNotInterleave) {
    Recorder server;
    const unsigned port = StartOnFreePort(server);
    ASSERT_NE(port, 0u);
    Client client;
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    // Frames far larger than a small send buffer: each send waits for room many times,
    // and another thread's send could slip in between.
    int small = 4096;
    setsockopt(static_cast<int>(client.GetSocket()->socketHandle), SOL_SOCKET, SO_SNDBUF, &small,
               sizeof small);
    constexpr int kEach = 20;
    const auto a = Bytes(200000, 1), b = Bytes(200000, 2);
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i) {
            client.SendMsgToServer(2, b.data(), static_cast<int>(b.size()));
        }
    });
    for (int i = 0; i < kEach; ++i) {
        client.SendMsgToServer(1, a.data(), static_cast<int>(a.size()));
    }
    other.join();
    ASSERT_TRUE(server.WaitSeen(2 * kEach, 20000));
    CLockGuard lock(server.mutex);
    EXPECT_TRUE(server.downs.empty());
    for (const auto& s : server.seen) {
        ASSERT_TRUE(s.type == 1 || s.type == 2);
        EXPECT_EQ(s.payload, s.type == 1 ? a : b);
    }
}

}  // namespace
