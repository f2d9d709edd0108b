// An attacker on loopback beside an honest pair of players: connections that never read,
// frames that announce far more than they bring, floods of refused moves, a flood of
// hellos, idle connections, and join requests that go stale or pile up. In each case the
// honest game completes with no move lost and the attacker is refused or dropped; the
// honest pair's figures (largest gap between a move and its message 13 at both players,
// and the 99th percentile) are printed, and held only to a loose bound.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "game_net_util.h"

using namespace gametest;
using vexo::testing::Frame;
using vexo::testing::RawClient;
using vexo::testing::WaitUntil;

namespace {

constexpr unsigned kHonestMoves = 60;

// Resident memory of this process (the server runs in it), bytes.
long long ResidentBytes() {
    long long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

struct Figures {
    double maxGapMs = 0, p99Ms = 0;
    unsigned moves = 0;
};

// Black and white play kHonestMoves moves on 19 lines (rows that never touch, so nothing
// is captured); each move waits for its message 13 at both players.
Figures PlayHonestGame(Player& black, Player& white, unsigned game, const char* what) {
    std::vector<double> ms;
    for (unsigned i = 0; i < kHonestMoves; ++i) {
        const bool blackMoves = i % 2 == 0;
        const unsigned n = i / 2;
        const unsigned x = n % 19, y = blackMoves ? 3 + 2 * (n / 19) : 15 - 2 * (n / 19);
        const auto t0 = std::chrono::steady_clock::now();
        (blackMoves ? black : white).Move(game, blackMoves ? GO_SIDE_BLACK : GO_SIDE_WHITE, x, y);
        black.ui.inbox.Until(kMsgMoveChessMade, nullptr, 10000ms);
        white.ui.inbox.Until(kMsgMoveChessMade, nullptr, 10000ms);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    Figures f{ms.back(), ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))],
              unsigned(ms.size())};
    std::printf("[ figures  ] %s: honest pair %u moves, largest gap %.1f ms, p99 %.1f ms\n", what,
                f.moves, f.maxGapMs, f.p99Ms);
    return f;
}

// Loose bounds: the goals (gap under 2 s, p99 under 50 ms) with room for a loaded machine.
void ExpectHonestPlayedOn(const Figures& f) {
    EXPECT_EQ(f.moves, kHonestMoves);
    EXPECT_LT(f.maxGapMs, 2000.0);
    EXPECT_LT(f.p99Ms, 1000.0);
}

struct Honest {
    explicit Honest(TestServer& ts) : black(ts.port, "alice"), white(ts.port, "bob") {
        game = StartGame(black, white, 19);
    }
    Player black, white;
    unsigned game = 0;
};

std::vector<unsigned char> Repeat(const std::vector<unsigned char>& frame, int times) {
    std::vector<unsigned char> all;
    all.reserve(frame.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

std::vector<unsigned char> HelloFrame(const char* name) {
    EVENT_NAME_T h{};
    h.type = kMsgHello;
    SetName(h.name, name);
    std::vector<unsigned char> payload(EVENT_NAME_T::kWireSize);
    Encode(h, payload.data());
    return Frame(kMsgHello, payload);
}

}  // namespace

// Five clients ask for replies and read none of them: each is dropped once its waiting
// output passes the bound, and the honest game never waits for them.
TEST(ServerBounds, ClientsThatNeverReadAreDropped) {
    TestServer ts(true, [](CWeiQiServer& s) { s.SetMaxPendingOutput(256u << 10); });
    Honest h(ts);
    EVENT_INFO_GAME_T info{};
    info.type = kMsgInfoGame;
    info.gameId = h.game;
    std::vector<unsigned char> payload(EVENT_INFO_GAME_T::kWireSize);
    Encode(info, payload.data());
    // 20,000 requests of 112 bytes ask for 7.8 MB of replies, more than loopback buffers
    // and the output bound hold together.
    const auto flood = Repeat(Frame(kMsgInfoGame, payload), 20000);
    std::vector<std::unique_ptr<RawClient>> silent;
    std::vector<std::thread> senders;
    for (int i = 0; i < 5; ++i) {
        silent.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(silent.back()->Open(unsigned(ts.port)));
        int small = 4096;
        setsockopt(int(silent.back()->s.socketHandle), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // The thread gets the client itself: the vector moves its pointers as it grows.
        senders.emplace_back([c = silent.back().get(), &flood] { c->Put(flood); });
    }
    ExpectHonestPlayedOn(PlayHonestGame(h.black, h.white, h.game, "five non-readers"));
    for (auto& s : silent)
        EXPECT_TRUE(s->ClosedByPeer());  // dropped by the server
    for (auto& t : senders)
        t.join();
    EXPECT_TRUE(WaitUntil([&] { return ts.server.GetConnectionCount() == 2; }));
}

// Frames that announce 1 MiB and end at once: the server keeps what came (20 bytes), not
// what was announced, so 336 KB sent cannot become gigabytes.
TEST(ServerBounds, AnnouncedPayloadsAreNotAllocatedAhead) {
    TestServer ts;
    Honest h(ts);
    const long long before = ResidentBytes();
    std::vector<unsigned char> liar(56, 0);
    MSG_HDR hdr{};
    hdr.type = kMsgMoveChess;
    hdr.length = 1u << 20;
    std::memcpy(liar.data(), &hdr, sizeof hdr);
    liar.insert(liar.end(), MSG_TOKEN, MSG_TOKEN + MSG_TOKEN_SIZE);
    RawClient attacker;
    ASSERT_TRUE(attacker.Open(unsigned(ts.port)));
    std::thread send([&] { attacker.Put(Repeat(liar, 3000)); });
    ExpectHonestPlayedOn(PlayHonestGame(h.black, h.white, h.game, "1 MiB announcements"));
    send.join();
    const long long grown = ResidentBytes() - before;
    std::printf("[ figures  ] memory grew by %.1f MiB for 3000 frames announcing 1 MiB\n",
                double(grown) / (1 << 20));
    EXPECT_LT(grown, 64ll << 20);
}

// Eight clients flood refused moves (for a table that does not exist): each waits its
// turn like everyone else, and the honest pair's moves come through between them.
TEST(ServerBounds, FloodsOfRefusedMovesTakeOnlyTheirShare) {
    TestServer ts;
    Honest h(ts);
    EVENT_MOVE_CHESS_T bogus{kMsgMoveChess, GO_SIDE_BLACK, 1, 1, 0, 999, 0};
    std::vector<unsigned char> payload(EVENT_MOVE_CHESS_T::kWireSize);
    Encode(bogus, payload.data());
    const auto flood = Repeat(Frame(kMsgMoveChess, payload), 20000);
    std::vector<std::unique_ptr<RawClient>> attackers;
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i) {
        attackers.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(attackers.back()->Open(unsigned(ts.port)));
        senders.emplace_back([c = attackers.back().get(), &flood] { c->Put(flood); });
    }
    ExpectHonestPlayedOn(PlayHonestGame(h.black, h.white, h.game, "eight refused-move floods"));
    for (auto& t : senders)
        t.join();
}

// One connection says hello a thousand times: only the first few register, so broadcasts
// are not multiplied by the attacker.
TEST(ServerBounds, OneConnectionRegistersOnlyAFewPlayers) {
    TestServer ts;
    Honest h(ts);
    const unsigned registered = ts.server.GetRegisteredCount();
    RawPeer attacker(ts.port);
    // Names differ (one name is online once only): each hello would register a player.
    std::vector<unsigned char> hellos;
    for (int i = 0; i < 1000; ++i) {
        const auto one = HelloFrame(("mallory" + std::to_string(i)).c_str());
        hellos.insert(hellos.end(), one.begin(), one.end());
    }
    attacker.SendBytes(hellos.data(), int(hellos.size()));
    attacker.Sync();
    EXPECT_EQ(ts.server.GetRegisteredCount(), registered + GAME_DEFAULT_PLAYERS_PER_CONNECTION);
    ExpectHonestPlayedOn(PlayHonestGame(h.black, h.white, h.game, "a thousand hellos"));
}

// Idle connections from another address: beyond the per-address limit they are refused,
// the rest are closed at the registration deadline, and a newcomer registers and plays
// meanwhile.
TEST(ServerBounds, IdleConnectionsDoNotLockNewcomersOut) {
    TestServer ts(true, [](CWeiQiServer& s) {
        s.SetMaxPerAddress(64);
        s.SetRegisterDeadline(1500);
    });
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(idle.back()->OpenFrom("127.0.0.2", unsigned(ts.port)));
    }
    EXPECT_TRUE(WaitUntil([&] { return ts.server.GetConnectionCount() == 64; }));
    Honest h(ts);  // newcomers from 127.0.0.1
    ExpectHonestPlayedOn(PlayHonestGame(h.black, h.white, h.game, "100 idle connections"));
    EXPECT_TRUE(WaitUntil([&] { return ts.server.GetConnectionCount() == 2; }, 10000));
    for (auto& c : idle)
        EXPECT_TRUE(c->ClosedByPeer());
}

// A join answer for a joiner who meanwhile plays elsewhere is ignored (it would remove
// that other game); requests waiting at one table are bounded, and those of a player who
// goes are forgotten.
TEST(ServerBounds, StaleAndPilingJoinRequests) {
    TestServer ts;
    Player owner(ts.port, "olga"), joiner(ts.port, "jan"), other(ts.port, "otto");
    const unsigned first = owner.CreateAndWait(9, GO_SIDE_BLACK).gameId;
    joiner.Sync();
    joiner.Join(first);
    Ev staleOffer;
    owner.ui.inbox.Until(kMsgJoinGame, &staleOffer);
    // The joiner sits down at another table before the owner answers.
    const unsigned second = StartGame(other, joiner, 9);
    owner.Sync();
    owner.Answer(staleOffer.As<EVENT_JOIN_GAME_T>(), 1);
    owner.Sync();
    // Nothing started at the first table; the game at the second goes on.
    EXPECT_TRUE(joiner.Sync().empty());
    other.Move(second, GO_SIDE_BLACK, 2, 2);
    joiner.ui.inbox.Until(kMsgMoveChessMade);

    // Requests pile up to the bound, then stop reaching the owner.
    auto asker = std::make_unique<RawPeer>(ts.port);
    asker->Hello("pest");
    asker->Sync();
    EVENT_JOIN_GAME_T ask{};
    ask.type = kMsgJoinGame;
    SetName(ask.name, "pest");
    ask.gameId = first;
    for (int i = 0; i < 50; ++i)
        asker->SendRecord(kMsgJoinGame, ask);
    asker->Sync();
    unsigned offers = 0;
    for (const Ev& e : owner.Sync())
        offers += e.type == kMsgJoinGame ? 1 : 0;
    EXPECT_EQ(offers, GAME_DEFAULT_PENDING_JOINS);
    // Once that player goes, its requests go with it: a newcomer's request comes through.
    const unsigned registered = ts.server.GetRegisteredCount();
    asker.reset();
    ASSERT_TRUE(WaitUntil([&] { return ts.server.GetRegisteredCount() == registered - 1; }));
    Player late(ts.port, "lena");
    late.Join(first);
    owner.ui.inbox.Until(kMsgJoinGame);
}
