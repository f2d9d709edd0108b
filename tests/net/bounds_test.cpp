// What one connection may hold on the endpoint, and who it may keep waiting: queued input
// (with the handler held back), output a peer does not read, connections per address,
// connections that never register, and the start-up limits.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "support/frames.h"
#include "support/raw_peers.h"
#include "support/wait.h"
#include "vexo/net/event_socket.h"

namespace {

using nettest::Recorder;
using vexo::testing::Frame;
using vexo::testing::Latch;
using vexo::testing::RawClient;
using vexo::testing::StartOnFreePort;
using vexo::testing::WaitUntil;

// A flood from one connection while the handler is held back: the endpoint stops reading
// that connection at its bound (its peer's sends back up in the kernel, nothing is lost)
// but goes on reading the others on the same reader, and once the handler goes on, a
// message of another connection comes after at most one message of the flood: one
// connection cannot take more than its turn.
TEST(Bounds, AFloodIsHeldAtItsBoundAndOthersTakeTheirTurn) {
    Recorder ep;
    ep.SetMaxQueued(16, 1u << 20);
    ep.SetReadWorkers(1);  // the flood and the honest connection share one reader
    Latch release;
    std::atomic<bool> held{false};
    ep.onMessage = [&](winSocketEx*, CMsg* msg) {
        if (msg->GetMessageType() == 1 && !held.exchange(true))
            release.Wait();
    };
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    constexpr int kFlood = 20000;  // 2.2 MB: more than the loopback buffers take at once
    RawClient flooder, honest;
    ASSERT_TRUE(flooder.Open(port));
    ASSERT_TRUE(honest.Open(port));
    std::thread send([&] {
        std::vector<unsigned char> all;
        for (int i = 0; i < kFlood; ++i) {
            const auto f = Frame(i == 0 ? 1 : 2, {});
            all.insert(all.end(), f.begin(), f.end());
        }
        flooder.Put(all);
    });
    ASSERT_TRUE(WaitUntil([&] { return ep.GetQueuedMessages() >= 16; }));
    // The reader stays at the bound while the handler is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(ep.GetQueuedMessages(), 16u);
    ASSERT_TRUE(honest.Put(Frame(3, {})));
    ASSERT_TRUE(WaitUntil([&] { return ep.GetQueuedMessages() >= 17; }));
    EXPECT_TRUE(ep.CheckInvariants());  // the ring and the resume lists while held
    release.Set();
    send.join();
    ASSERT_TRUE(ep.WaitSeen(kFlood + 1, 30000));
    CLockGuard lock(ep.mutex);
    size_t honestAt = 0;
    for (size_t i = 0; i < ep.seen.size(); ++i) {
        if (ep.seen[i].type == 3)
            honestAt = i;
    }
    EXPECT_LE(honestAt, 3u) << "the honest message waited behind the flood";
    EXPECT_EQ(ep.seen.size(), size_t(kFlood) + 1);  // nothing of the flood was lost
}

// Output waits in the connection's buffer instead of blocking the handler. A peer that
// reads nothing is dropped once no byte went out for the no-progress time, although its
// waiting output is far below the byte bound; the others are handled meanwhile.
TEST(Bounds, AReaderThatMakesNoProgressIsDroppedAndNobodyWaitsForIt) {
    Recorder ep;
    ep.SetSendTimeout(300);
    ep.SetMaxPendingOutput(64u << 20);
    winSocketEx* slow = nullptr;
    ep.onMessage = [&](winSocketEx* socket, CMsg* msg) {
        if (msg->GetMessageType() != 7)
            return;
        slow = socket;
        // More than the loopback buffers of a peer that does not read can take.
        const std::vector<unsigned char> part(256 * 1024, 0x5A);
        for (int i = 0; i < 40; ++i)
            ep.SendMsgToClient(socket, 9, part.data(), int(part.size()));
    };
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient silent, other;
    ASSERT_TRUE(silent.Open(port));
    ASSERT_TRUE(other.Open(port));
    // A small receive buffer so that the output surely waits.
    int small = 4096;
    setsockopt(int(silent.s.socketHandle), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(silent.Put(Frame(7, {})));
    ASSERT_TRUE(ep.WaitSeen(1));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(other.Put(Frame(8, {})));
    ASSERT_TRUE(ep.WaitSeen(2));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    ASSERT_TRUE(ep.WaitDowns(1, 20000));
    CLockGuard lock(ep.mutex);
    EXPECT_EQ(ep.downs[0], slow);
    EXPECT_EQ(ep.downs.size(), 1u);
}

// Output larger than the peer's buffers, written over several turns while the peer reads
// slowly: it arrives whole and in order (what could not be sent goes back before what was
// added meanwhile, and only one thread sends a connection at a time).
TEST(Bounds, ASlowReaderGetsAllItsOutputInOrder) {
    Recorder ep;
    ep.SetMaxPendingOutput(64u << 20);
    constexpr uint32_t kAsks = 10, kFramesPerAsk = 200;
    uint32_t next = 0;  // handling thread only
    ep.onMessage = [&](winSocketEx* socket, CMsg* msg) {
        if (msg->GetMessageType() != 7)
            return;
        std::vector<unsigned char> part(4096, 0x33);
        for (uint32_t i = 0; i < kFramesPerAsk; ++i, ++next) {
            std::memcpy(part.data(), &next, sizeof next);
            ep.SendMsgToClient(socket, 9, part.data(), int(part.size()));
        }
    };
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient slow;
    ASSERT_TRUE(slow.Open(port));
    const int fd = int(slow.s.socketHandle);
    // Small enough that the output waits, large enough that the retries (every 10 ms)
    // take it in a second or two.
    int small = 64 << 10;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Plain system calls on both threads: the socket object is not shared.
    std::thread asker([fd] {
        const auto ask = Frame(7, {});
        for (uint32_t k = 0; k < kAsks; ++k) {
            ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    CMsgAssembler assembler;
    unsigned char chunk[MSG_CHUNK_SIZE];
    uint32_t expected = 0;
    bool inOrder = true;
    bool linked = true;  // the output lists agree with the links while output waits
    for (int chunks = 1; expected < kAsks * kFramesPerAsk; ++chunks) {
        if (::recv(fd, chunk, sizeof chunk, MSG_WAITALL) != ssize_t(sizeof chunk))
            break;
        if (chunks % 4096 == 0) {
            linked = linked && ep.CheckInvariants();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a slow reader
        }
        if (assembler.PutChunk(chunk) != CMsgAssembler::kComplete)
            continue;
        CMsg* m = assembler.TakeMessage();
        unsigned char* d = nullptr;
        const int n = m->GetMessageData(d);
        uint32_t index = ~0u;
        if (n >= 4)
            std::memcpy(&index, d, sizeof index);
        inOrder = inOrder && m->GetMessageType() == 9 && index == expected;
        VEXO_FREE(d);
        delete m;
        ++expected;
    }
    asker.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(linked);
    EXPECT_EQ(expected, kAsks * kFramesPerAsk);
}

// Connections from one address beyond the limit are closed at once; another address
// still gets in. Connections that never register are closed at their deadline; one that
// did stays.
TEST(Bounds, PerAddressLimitAndRegistrationDeadline) {
    Recorder ep;
    ep.SetMaxPerAddress(2);
    ep.SetRegisterDeadline(300);
    ep.onMessage = [&](winSocketEx* socket, CMsg* msg) {
        if (msg->GetMessageType() == 5)
            ep.MarkRegistered(socket);
    };
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    RawClient a, b, c, elsewhere;
    ASSERT_TRUE(a.Open(port));
    ASSERT_TRUE(b.Open(port));
    ASSERT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 2; }));
    ASSERT_TRUE(c.Open(port));  // the kernel accepts; the endpoint closes it
    EXPECT_TRUE(c.ClosedByPeer());
    ASSERT_TRUE(elsewhere.OpenFrom("127.0.0.2", port));
    ASSERT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 3; }));
    ASSERT_TRUE(a.Put(Frame(5, {})));  // a registers; b and elsewhere never do
    ASSERT_TRUE(ep.WaitSeen(1));
    EXPECT_TRUE(b.ClosedByPeer());
    EXPECT_TRUE(elsewhere.ClosedByPeer());
    ASSERT_TRUE(ep.WaitDowns(2));
    EXPECT_TRUE(WaitUntil([&] { return ep.GetConnectionCount() == 1; }));
    ASSERT_TRUE(a.Put(Frame(6, {})));
    ASSERT_TRUE(ep.WaitSeen(2));
    // With room again, the address may connect once more.
    RawClient again;
    ASSERT_TRUE(again.Open(port));
    ASSERT_TRUE(again.Put(Frame(5, {})));
    ASSERT_TRUE(ep.WaitSeen(3));
}

// Coalesced notices keep their place among everything else a connection is sent, and a
// lone one still goes out by itself.
TEST(Bounds, CoalescedFramesKeepTheirOrder) {
    Recorder ep;
    ep.onMessage = [&](winSocketEx* socket, CMsg* msg) {
        const unsigned char none = 0;
        if (msg->GetMessageType() == 4) {
            for (int i = 0; i < 3; ++i)
                ep.SendMsgCoalesced(socket, 5, &none, 1);
            ep.SendMsgToClient(socket, 6, &none, 1);
            ep.SendMsgCoalesced(socket, 7, &none, 1);
        } else if (msg->GetMessageType() == 3) {
            ep.SendMsgCoalesced(socket, 8, &none, 1);  // nothing else goes with it
        }
    };
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    vexo::testing::FramePeer peer(port);
    peer.Send(4, nullptr, 0);
    peer.Send(3, nullptr, 0);
    std::vector<unsigned> types;
    vexo::testing::Message m;
    for (int i = 0; i < 6 && peer.inbox.Next(m, std::chrono::milliseconds(5000)); ++i)
        types.push_back(m.type);
    EXPECT_EQ(types, (std::vector<unsigned>{5, 5, 5, 6, 7, 8}));
}

// At start the descriptor limit is raised to its hard maximum and the connection limit
// stays below it; the backlog is the system's maximum.
TEST(Bounds, DescriptorLimitAndBacklog) {
    Recorder ep;
    ep.SetMaxConnections(1 << 30);
    const unsigned port = StartOnFreePort(ep);
    ASSERT_NE(port, 0u);
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    EXPECT_EQ(lim.rlim_cur, lim.rlim_max);
    EXPECT_LT(static_cast<rlim_t>(ep.GetMaxConnections()), lim.rlim_cur);
    int system = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> system;
    EXPECT_EQ(CEventSocket::ListenBacklog(), std::max(system > 0 ? system : SOMAXCONN, 100));
}

}  // namespace
