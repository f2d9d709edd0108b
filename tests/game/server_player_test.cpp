// Handicap tables and undo requests end to end over loopback: raw peers that ask for them
// at hello, beside clients of the seed protocol, which see exactly what they saw before.
#include "game_net_util.h"
#include "vexo/game/handicap.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;

namespace {

constexpr uint32_t kPlayerExt = kExtAll | kExtPlayerFeatures;

// A raw peer that said hello and asked for `features`.
class Peer : public RawPeer {
  public:
    Peer(int port, const char* name, uint32_t features = kPlayerExt) : RawPeer(port) {
        Hello(name);
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, features});
        Ev w;
        inbox.Until(kMsgExtWelcome, &w);
        features_ = w.As<EXT_WELCOME_T>().features;
    }
    Ev Next(unsigned type) {
        Ev e;
        inbox.Until(type, &e);
        return e;
    }
    uint32_t features_ = 0;
};

// owner creates a table with `handicap` stones (message 150) as black, or an even table
// with 105 when handicap is negative; joiner asks and the owner accepts. The table id.
unsigned StartHandicap(RawPeer& owner, RawPeer& joiner, unsigned size, int handicap,
                       int32_t komi = 5) {
    if (handicap >= 0) {
        owner.SendRecord(kMsgCreateHandicap,
                         EXT_CREATE_HANDICAP_T{kMsgCreateHandicap, size, GO_SIDE_BLACK, komi, 0, 0,
                                               0, unsigned(handicap)});
    } else {
        owner.SendRecord(kMsgCreateGameExt,
                         EXT_CREATE_GAME_T{kMsgCreateGameExt, size, GO_SIDE_BLACK, komi, 0, 0, 0});
    }
    Ev r;
    owner.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned id = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    JoinAndAccept(owner, joiner, id, "joiner");
    return id;
}

void Play(RawPeer& p, unsigned game, unsigned side, unsigned x, unsigned y) {
    p.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
    p.Sync();
}
// Sends an undo record; returns what came back before the round trip's end.
std::vector<Ev> Undo(RawPeer& p, unsigned type, unsigned game, uint32_t move, uint32_t answer) {
    p.SendRecord(type, EXT_UNDO_T{type, game, move, answer});
    return p.Sync();
}
uint32_t Refusal(const std::vector<Ev>& evs, unsigned request) {
    for (const Ev& e : evs) {
        if (e.type == kMsgExtRefused && e.As<EXT_REFUSED_T>().request == request)
            return e.As<EXT_REFUSED_T>().reason;
    }
    return 0;
}
const Ev* Find(const std::vector<Ev>& evs, unsigned type) {
    for (const Ev& e : evs) {
        if (e.type == type)
            return &e;
    }
    return nullptr;
}
std::string Diagram(const EXT_SNAPSHOT_T& s) {
    std::string out;
    for (unsigned y = 0; y < s.size; ++y) {
        for (unsigned x = 0; x < s.size; ++x) {
            const uint8_t v = s.board[x + y * s.size];
            out += v == GO_SIDE_BLACK ? 'X' : v == GO_SIDE_WHITE ? 'O' : '.';
        }
        out += '\n';
    }
    return out;
}

}  // namespace

TEST(GamePlayerExt, HandicapTableWhiteFirstNoticesAndLobby) {
    TestServer ts;
    Peer a(ts.port, "alice"), b(ts.port, "bob");
    EXPECT_EQ(a.features_ & kExtPlayerFeatures, uint32_t(kExtPlayerFeatures));
    a.SendRecord(kMsgCreateHandicap,
                 EXT_CREATE_HANDICAP_T{kMsgCreateHandicap, 9, GO_SIDE_BLACK, 5, 0, 0, 0, 5});
    Ev r;
    a.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned t = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    // The joiner hears the handicap with the terms and again when the game starts.
    b.Sync();
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    SetName(j.name, "bob");
    j.gameId = t;
    b.SendRecord(kMsgJoinGame, j);
    EXPECT_EQ(b.Next(kMsgJoinPending).As<EXT_JOIN_PENDING_T>().komi, 5);
    EXPECT_EQ(b.Next(kMsgHandicap).As<EXT_HANDICAP_T>().stones, 5u);
    const auto offer = a.Next(kMsgJoinGame).As<EVENT_JOIN_GAME_T>();
    EVENT_JOIN_GAME_RSP_T yes{};
    yes.joinerSide = offer.joinerSide;
    yes.ownerSide = offer.ownerSide;
    yes.gameId = t;
    yes.joinerId = offer.joinerId;
    yes.ownerId = offer.ownerId;
    yes.answer = 1;
    a.SendRecord(kMsgJoinGameRsp, yes);
    const auto started = b.inbox.Until(kMsgNextTurn);
    ASSERT_NE(Find(started, kMsgHandicap), nullptr);
    a.Sync();
    b.Sync();

    // White moves first.
    a.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, 0, 0, 0, t, 0});
    EXPECT_EQ(Refusal(a.Sync(), kMsgMoveChess), uint32_t(kWhyNotYourTurn));
    Play(b, t, GO_SIDE_WHITE, 3, 3);  // between the stones
    // An observer sees the stones and hears the handicap before the board.
    Peer c(ts.port, "carol");
    c.SendRecord(kMsgObserve, EXT_GAME_REQ_T{kMsgObserve, t});
    Ev snap;
    const auto before = c.inbox.Until(kMsgSnapshot, &snap);
    ASSERT_NE(Find(before, kMsgHandicap), nullptr);
    EXT_SNAPSHOT_T s;
    ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
    EXPECT_EQ(Diagram(s),
              ".........\n"
              ".........\n"
              "..X...X..\n"
              "...O.....\n"
              "....X....\n"
              ".........\n"
              "..X...X..\n"
              ".........\n"
              ".........\n");
    EXPECT_EQ(s.sideToMove, unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(s.komi, 5);
    ASSERT_EQ(s.moves.size(), 1u);  // the stones are no moves
    // The lobby: the handicap follows the list, for the tables that have one.
    Peer d(ts.port, "dave");
    StartHandicap(d, c, 19, -1);
    c.SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
    c.Next(kMsgListExtRsp);
    Ev h = c.Next(kMsgLobbyHandicaps);
    std::vector<EXT_LOBBY_HANDICAP_T> list;
    ASSERT_TRUE(DecodeLobbyHandicaps(h.bytes.data(), h.bytes.size(), list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].gameId, t);
    EXPECT_EQ(list[0].stones, 5u);
}

TEST(GamePlayerExt, HandicapRefusalsAndSeedJoiners) {
    TestServer ts;
    Peer a(ts.port, "alice");
    for (auto [size, stones] : {std::pair{9u, 1u}, {19u, 10u}, {7u, 2u}}) {
        a.SendRecord(kMsgCreateHandicap, EXT_CREATE_HANDICAP_T{kMsgCreateHandicap, size,
                                                               GO_SIDE_BLACK, 5, 0, 0, 0, stones});
        EXPECT_EQ(Refusal(a.Sync(), kMsgCreateHandicap), uint32_t(kWhyBadRequest)) << size;
    }
    // Without the handicap extension the request is not understood.
    Peer old(ts.port, "old", kExtAll);
    old.SendRecord(kMsgCreateHandicap,
                   EXT_CREATE_HANDICAP_T{kMsgCreateHandicap, 9, GO_SIDE_BLACK, 5, 0, 0, 0, 2});
    EXPECT_EQ(Find(old.Sync(), kMsgCreateGameRsp), nullptr);
    // A seed client, or one that does not speak handicap, cannot sit at a handicap table:
    // its request never reaches the owner.
    a.SendRecord(kMsgCreateHandicap,
                 EXT_CREATE_HANDICAP_T{kMsgCreateHandicap, 9, GO_SIDE_BLACK, 5, 0, 0, 0, 2});
    Ev r;
    a.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned t = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    RawPeer seed(ts.port);
    seed.Hello("seed");
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    SetName(j.name, "seed");
    j.gameId = t;
    seed.SendRecord(kMsgJoinGame, j);
    EXPECT_TRUE(seed.Sync().size() <= 1u);  // at most the table update of a's create
    old.SendRecord(kMsgJoinGame, j);
    EXPECT_EQ(Refusal(old.Sync(), kMsgJoinGame), uint32_t(kWhyBadRequest));
    EXPECT_EQ(Find(a.Sync(), kMsgJoinGame), nullptr);
}

TEST(GamePlayerExt, UndoAcceptedAndDeclined) {
    TestServer ts;
    Peer a(ts.port, "alice"), b(ts.port, "bob"), c(ts.port, "carol");
    const unsigned t = StartHandicap(a, b, 9, 0, 75);
    c.SendRecord(kMsgObserve, EXT_GAME_REQ_T{kMsgObserve, t});
    c.Next(kMsgSnapshot);
    // Black puts a stone in atari, white takes it, and asks to take the capture back.
    Play(a, t, GO_SIDE_BLACK, 0, 0);
    Play(b, t, GO_SIDE_WHITE, 1, 0);
    Play(a, t, GO_SIDE_BLACK, 5, 5);
    Play(b, t, GO_SIDE_WHITE, 0, 1);  // takes a1
    // Black may not ask for white's move; white asks for its own.
    EXPECT_EQ(Refusal(Undo(a, kMsgUndoRequest, t, 0, 0), kMsgUndoRequest),
              uint32_t(kWhyBadRequest));
    Undo(b, kMsgUndoRequest, t, 0, 0);
    const auto offer = a.Next(kMsgUndoOffer).As<EXT_UNDO_T>();
    EXPECT_EQ(offer.moveNumber, 4u);
    EXPECT_EQ(offer.gameId, t);
    // The asker cannot answer for the opponent, and a stale number is refused.
    EXPECT_EQ(Refusal(Undo(b, kMsgUndoAnswer, t, 4, 1), kMsgUndoAnswer), uint32_t(kWhyBadRequest));
    EXPECT_EQ(Refusal(Undo(a, kMsgUndoAnswer, t, 3, 1), kMsgUndoAnswer), uint32_t(kWhyBadRequest));
    a.SendRecord(kMsgUndoAnswer, EXT_UNDO_T{kMsgUndoAnswer, t, 4, 1});
    for (Peer* p : {&a, &b, &c}) {
        Ev snap;
        const auto before = p->inbox.Until(kMsgSnapshot, &snap);
        const Ev* result = Find(before, kMsgUndoResult);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->As<EXT_UNDO_T>().answer, 1u);
        EXT_SNAPSHOT_T s;
        ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
        EXPECT_EQ(Diagram(s).substr(0, 20),
                  "XO.......\n"
                  ".........\n");
        EXPECT_EQ(s.prisonersWhite, 0u);
        EXPECT_EQ(s.sideToMove, unsigned(GO_SIDE_WHITE));
        EXPECT_EQ(s.moves.size(), 3u);
    }
    // White plays elsewhere; black asks for its reply and white says no, once.
    Play(b, t, GO_SIDE_WHITE, 8, 8);
    Play(a, t, GO_SIDE_BLACK, 7, 7);
    Undo(a, kMsgUndoRequest, t, 0, 0);
    EXPECT_EQ(b.Next(kMsgUndoOffer).As<EXT_UNDO_T>().moveNumber, 5u);
    Undo(b, kMsgUndoAnswer, t, 5, 0);
    EXPECT_EQ(a.Next(kMsgUndoResult).As<EXT_UNDO_T>().answer, 0u);
    EXPECT_EQ(Refusal(Undo(a, kMsgUndoRequest, t, 0, 0), kMsgUndoRequest),
              uint32_t(kWhyBadRequest));
    // Not while scoring.
    for (auto [p, side] : {std::pair{&b, GO_SIDE_WHITE}, {&a, GO_SIDE_BLACK}}) {
        p->SendRecord(kMsgPlayerPass, EVENT_PLAYER_PASS_T{0, 0, unsigned(side), t});
        p->Sync();
    }
    EXPECT_EQ(Refusal(Undo(a, kMsgUndoRequest, t, 0, 0), kMsgUndoRequest),
              uint32_t(kWhyNotPlaying));
}

// Undo needs both players to speak it.
TEST(GamePlayerExt, UndoRefusedWhenTheOpponentDoesNotSpeakIt) {
    TestServer ts;
    Peer a(ts.port, "alice"), b(ts.port, "bob", kExtAll);
    const unsigned t = StartHandicap(a, b, 9, -1, 75);
    Play(a, t, GO_SIDE_BLACK, 2, 2);
    EXPECT_EQ(Refusal(Undo(a, kMsgUndoRequest, t, 0, 0), kMsgUndoRequest),
              uint32_t(kWhyBadRequest));
    EXPECT_EQ(Find(b.Sync(), kMsgUndoOffer), nullptr);
}

// A client of the seed protocol playing at its own table receives the same bytes whether
// two extension clients beside it play an even game or a handicap game with undo.
TEST(GamePlayerExt, SeedClientSeesTheSameBytesBesideHandicapAndUndo) {
    auto run = [](bool features) {
        TestServer ts;
        RawPeer seed(ts.port), seed2(ts.port);
        seed.Hello("alice");
        seed.Sync();
        seed2.Hello("bob");
        seed2.Sync();
        Peer a(ts.port, "carol"), b(ts.port, "dave");
        std::vector<Ev> seen;
        auto take = [&] {
            a.Sync();
            b.Sync();
            auto evs = seed.Sync();
            seen.insert(seen.end(), evs.begin(), evs.end());
        };
        // The seed players' table.
        seed.SendRecord(kMsgCreateGame, EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev created;
        seed.inbox.Until(kMsgCreateGameRsp, &created);
        const unsigned s = created.As<EVENT_CREATE_GAME_RSP_T>().gameId;
        JoinAndAccept(seed, seed2, s, "bob");
        take();
        const unsigned t = StartHandicap(a, b, 9, features ? 4 : -1);
        take();
        const unsigned first = features ? GO_SIDE_WHITE : GO_SIDE_BLACK;
        Play(first == GO_SIDE_WHITE ? b : a, t, first, 4, 4);
        Play(seed, s, GO_SIDE_BLACK, 2, 2);
        take();
        if (features) {
            Undo(b, kMsgUndoRequest, t, 0, 0);
            Undo(a, kMsgUndoAnswer, t, 1, 1);
            b.Sync();
            a.SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
        }
        Play(seed2, s, GO_SIDE_WHITE, 3, 3);
        take();
        seed.SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, s, 0});
        take();
        return seen;
    };
    const std::vector<Ev> plain = run(false), beside = run(true);
    ASSERT_EQ(Types(plain), Types(beside));
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(plain[i].bytes, beside[i].bytes) << "message " << i << " type " << plain[i].type;
    EXPECT_GT(plain.size(), 5u);
}

// At a timed table the clock goes back to the side that took its move back.
TEST(GamePlayerExt, UndoAtATimedTableSendsTheClock) {
    TestServer ts;
    Peer a(ts.port, "alice"), b(ts.port, "bob");
    a.SendRecord(kMsgCreateHandicap,
                 EXT_CREATE_HANDICAP_T{kMsgCreateHandicap, 9, GO_SIDE_BLACK, 75, 60, 10, 3, 0});
    Ev r;
    a.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned t = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    JoinAndAccept(a, b, t, "bob");
    Play(a, t, GO_SIDE_BLACK, 4, 4);
    Undo(a, kMsgUndoRequest, t, 0, 0);
    b.Next(kMsgUndoOffer);
    b.SendRecord(kMsgUndoAnswer, EXT_UNDO_T{kMsgUndoAnswer, t, 1, 1});
    a.Next(kMsgSnapshot);
    const auto clock = a.Next(kMsgClock).As<EXT_CLOCK_T>();
    EXPECT_EQ(clock.sideToMove, unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(clock.clock.mainTimeS, 60u);
    EXPECT_EQ(clock.clock.periods, 3u);
}
