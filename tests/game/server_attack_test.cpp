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
    EXPECT_LT(f.peakBytes - f.idleBytes, 16ll << 20);
    EXPECT_LT(f.settledBytes - f.idleBytes, 8ll << 20);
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
    a->Send(kMsgSay, line.data(), unsigned(line.size()));
    b->Send(kMsgSay, line.data(), unsigned(line.size()));
    c->Send(kMsgSay, line.data(), unsigned(line.size()));
    EXPECT_EQ(RefusalOf(c->Sync(), kMsgSay), kWhyRateLimited);
    EXPECT_EQ(ChatLines(a->Sync()), 2u);
    clock.now += 1000;
    c->Send(kMsgSay, line.data(), unsigned(line.size()));
    const auto got = c->Sync();
    EXPECT_EQ(RefusalOf(got, kMsgSay), 0u);
    EXPECT_EQ(ChatLines(got), 1u);
}
