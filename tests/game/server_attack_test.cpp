// Attacks that multiply what the server sends, from raw peers beside an honest pair: a
// lobby chat spoken by many at once, and readers that pull the lobby list again and
// again. In each the honest pair plays on, a newcomer gets a game, and the server's memory
// stays bounded during the attack and comes back once the attackers have gone. The same
// attacks at full size are in bench/game/hostile_bench.cpp.
#include <algorithm>

#include "attack_rig.h"

using namespace gametest;

namespace {
constexpr unsigned kMoves = 40;
}  // namespace

// 300 connections from four addresses each say their 20 lobby lines at once and never
// read: what waits for them is bounded as a whole, not per listener.
TEST(ServerAttack, LobbyChatFanOutIsBoundedAsAWhole) {
    TestServer ts;
    const AttackFigures f = RunAttack(ts, "lobby chat from 300 connections", kMoves,
                                      [&] { return ChatFanOut(ts, 300, 20); });
    ExpectGoalsHeld(f, kMoves);
    if (kMemoryFiguresHold) {
        EXPECT_LT(f.peakBytes - f.idleBytes, 16ll << 20);
        EXPECT_LT(f.settledBytes - f.idleBytes, 8ll << 20);
    }
}

namespace {

class StepClock : public CGameClock {
  public:
    int64_t NowMs() override { return now.load(); }
    std::atomic<int64_t> now{1000000};
};

// A raw peer registered with the extensions in `features`.
std::unique_ptr<RawPeer> ExtPeer(int port, const char* name, uint32_t features) {
    auto p = std::make_unique<RawPeer>(port);
    p->Hello(name);
    p->SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, features});
    p->inbox.Until(kMsgExtWelcome);
    return p;
}

uint32_t RefusalOf(const std::vector<Ev>& evs, unsigned request) {
    for (const Ev& e : evs) {
        if (e.type == kMsgExtRefused && e.As<EXT_REFUSED_T>().request == request)
            return e.As<EXT_REFUSED_T>().reason;
    }
    return 0;
}

size_t ChatLines(const std::vector<Ev>& evs) {
    return size_t(
        std::count_if(evs.begin(), evs.end(), [](const Ev& e) { return e.type == kMsgChat; }));
}

}  // namespace

// Lobby chat shares one budget of bytes a second, every copy counted: with three
// listeners and room for about two lines' copies a second, the third line of a second is
// refused as too fast, whoever says it, and time brings the room back.
TEST(ServerAttack, LobbyChatSharesOneBudgetOfCopies) {
    StepClock clock;
    TestServer ts(true, [&](CWeiQiServer& s) {
        s.SetClock(&clock);
        s.SetLobbyChatBudget(1500);  // a line of 100 bytes costs 3 x 244
    });
    auto a = ExtPeer(ts.port, "ann", kExtAll);
    auto b = ExtPeer(ts.port, "ben", kExtAll);
    auto c = ExtPeer(ts.port, "cat", kExtAll);
    const auto line = EncodeSay(0, std::string(100, 'x'));
    // One after the other (each handled before the next is sent).
    a->Send(kMsgSay, line.data(), unsigned(line.size()));
    const auto heardFirst = a->Sync();
    b->Send(kMsgSay, line.data(), unsigned(line.size()));
    b->Sync();
    c->Send(kMsgSay, line.data(), unsigned(line.size()));
    EXPECT_EQ(RefusalOf(c->Sync(), kMsgSay), kWhyRateLimited);
    EXPECT_EQ(ChatLines(heardFirst) + ChatLines(a->Sync()), 2u);
    clock.now += 1000;
    c->Send(kMsgSay, line.data(), unsigned(line.size()));
    const auto got = c->Sync();
    EXPECT_EQ(RefusalOf(got, kMsgSay), 0u);
    EXPECT_EQ(ChatLines(got), 1u);
}

// Four readers ask for the lobby list of 300 tables again as soon as each reply has come:
// each gets only a bounded number of bytes a second.
TEST(ServerAttack, LobbyListReadersGetABoundedShare) {
    TestServer ts;
    auto pulled = std::make_shared<std::atomic<long long>>(0);
    const auto t0 = std::chrono::steady_clock::now();
    double seconds = 0;
    const AttackFigures f = RunAttack(ts, "lobby list pulled by 4 readers", kMoves, [&] {
        auto stop = LobbyPull(ts, 300, 4, pulled);
        return [stop, &seconds, t0] {
            stop();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
    });
    ExpectGoalsHeld(f, kMoves);
    const double perReaderPerS = double(pulled->load()) / 4 / std::max(seconds, 0.1);
    std::printf("[ figures  ] lobby readers pulled %.1f MB in %.1f s (%.2f MB/s each)\n",
                double(pulled->load()) / 1e6, seconds, perReaderPerS / 1e6);
    EXPECT_LT(perReaderPerS, 2e6);
}

namespace {

// The next whole message on a plain descriptor; false when the connection ends first.
bool ReadFrame(int fd, Ev& out) {
    CMsgAssembler assembler;
    unsigned char chunk[MSG_CHUNK_SIZE];
    while (::recv(fd, chunk, sizeof chunk, MSG_WAITALL) == ssize_t(sizeof chunk)) {
        if (assembler.PutChunk(chunk) != CMsgAssembler::kComplete)
            continue;
        std::unique_ptr<CMsg> m(assembler.TakeMessage());
        unsigned char* d = nullptr;
        const int n = m->GetMessageData(d);
        out.type = m->GetMessageType();
        out.bytes.assign(d, d + std::max(n, 0));
        VEXO_FREE(d);
        return true;
    }
    return false;
}

// The lobby reply's tables.
std::vector<EXT_LOBBY_ENTRY_T> Entries(const Ev& e, uint32_t& total) {
    std::vector<EXT_LOBBY_ENTRY_T> out;
    EXPECT_TRUE(DecodeLobby(e.bytes.data(), e.bytes.size(), total, out));
    return out;
}

}  // namespace

// The lobby list comes in pages of kLobbyPageTables, each asked for after the last id of
// the one before; a peer that asks again while most of the last reply is still unread
// gets a refusal, not another copy.
TEST(ServerAttack, LobbyListComesInPagesAndNotTwiceUnread) {
    TestServer ts;
    AttackerSet owners(ts, 250, 2, 10);
    std::vector<unsigned char> own = HelloBytes("owner");
    Append(own, ExtHelloBytes(kExtQuietSeated));
    Append(own, CreateBytes(9));
    owners.SendAll(own);
    std::atomic<bool> opened{false};
    std::thread drain([&] {
        while (!opened.load())
            owners.DrainAll();
    });
    EXPECT_EQ(WaitForTables(ts.port, 250, 10000), 250u);
    opened.store(true);
    drain.join();
    auto reader = ExtPeer(ts.port, "rita", kExtLobby | kExtReasons);
    Ev e;
    reader->SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
    reader->inbox.Until(kMsgListExtRsp, &e);
    uint32_t total = 0;
    const auto first = Entries(e, total);
    EXPECT_EQ(total, 250u);
    ASSERT_EQ(first.size(), size_t(kLobbyPageTables));
    reader->SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, first.back().gameId});
    reader->inbox.Until(kMsgListExtRsp, &e);
    const auto second = Entries(e, total);
    ASSERT_EQ(second.size(), 50u);
    EXPECT_GT(second.front().gameId, first.back().gameId);

    // A peer that does not read: its second request finds the first reply still waiting.
    AttackerSet slow(ts, 1, 1, 9, 4096);
    std::vector<unsigned char> hello = HelloBytes("sid");
    Append(hello, ExtHelloBytes(kExtLobby | kExtReasons));
    Append(hello, ListExtBytes());
    slow.SendAll(hello);
    std::this_thread::sleep_for(200ms);
    slow.SendAll(ListExtBytes());
    std::this_thread::sleep_for(200ms);
    // Read it all now: one reply, then the refusal.
    std::vector<unsigned> types;
    for (Ev m; types.size() < 2 && ReadFrame(slow.Fd(0), m);) {
        if (m.type == kMsgListExtRsp || m.type == kMsgExtRefused)
            types.push_back(m.type);
        if (m.type == kMsgExtRefused) {
            EXPECT_EQ(m.As<EXT_REFUSED_T>().reason, kWhyRateLimited);
        }
    }
    EXPECT_EQ(types, (std::vector<unsigned>{kMsgListExtRsp, kMsgExtRefused}));
}
