// The protocol extensions end to end over loopback: raw peers that ask for them at hello,
// beside clients of the base protocol, which must see exactly the base protocol's bytes.
// Deadlines (grace periods, clocks, chat allowance) run on a manual clock.
#include <algorithm>
#include <atomic>

#include "game_net_util.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;

namespace {

class ManualClock : public CGameClock {
  public:
    int64_t NowMs() override { return now.load(); }
    void Advance(int64_t ms) { now.fetch_add(ms); }
    std::atomic<int64_t> now{1000000};
};

// A raw peer that said hello and asked for `features`.
class ExtPeer : public RawPeer {
  public:
    ExtPeer(int port, const char* name, uint32_t features = kExtAll) : RawPeer(port) {
        Hello(name);
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, features});
        Ev w;
        inbox.Until(kMsgExtWelcome, &w);
        welcome = w.As<EXT_WELCOME_T>();
        id = welcome.playerId;
    }
    // The messages up to the next of `type` (consumed into the result's last element).
    Ev Next(unsigned type) {
        Ev e;
        inbox.Until(type, &e);
        return e;
    }
    EXT_WELCOME_T welcome{};
    unsigned id = 0;
};

// owner creates a table of `size` lines as black (with terms when it speaks them), joiner
// asks and the owner accepts; returns the table id once both have heard the start.
unsigned Start(RawPeer& owner, RawPeer& joiner, unsigned size, bool ext = true, int32_t komi = 75,
               uint32_t mainS = 0, uint32_t periodS = 0, uint32_t periods = 0) {
    if (ext) {
        owner.SendRecord(kMsgCreateGameExt,
                         EXT_CREATE_GAME_T{kMsgCreateGameExt, size, GO_SIDE_BLACK, komi, mainS,
                                           periodS, periods});
    } else {
        owner.SendRecord(kMsgCreateGame,
                         EVENT_CREATE_GAME_T{kMsgCreateGame, size, GO_SIDE_BLACK, {}});
    }
    Ev r;
    owner.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned id = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    JoinAndAccept(owner, joiner, id, "joiner");
    return id;
}

void Move(RawPeer& p, unsigned game, unsigned side, unsigned x, unsigned y) {
    p.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
}
void Pass(RawPeer& p, unsigned game, unsigned side) {
    p.SendRecord(kMsgPlayerPass, EVENT_PLAYER_PASS_T{0, 0, side, game});
}
// A move or pass that is handled before anything the test sends next on another
// connection (connections are handled in arrival order, not in the order sent).
void Play(RawPeer& p, unsigned game, unsigned side, unsigned x, unsigned y) {
    Move(p, game, side, x, y);
    p.Sync();
}
void PassNow(RawPeer& p, unsigned game, unsigned side) {
    Pass(p, game, side);
    p.Sync();
}
void Ask(RawPeer& p, unsigned type, unsigned game) {
    p.SendRecord(type, EXT_GAME_REQ_T{type, game});
}
uint32_t Refusal(const std::vector<Ev>& evs, unsigned request) {
    for (const Ev& e : evs) {
        if (e.type == kMsgExtRefused && e.As<EXT_REFUSED_T>().request == request)
            return e.As<EXT_REFUSED_T>().reason;
    }
    return 0;
}
bool Bit(const uint32_t* words, unsigned b) {
    return ((words[b / 32] >> (b % 32)) & 1u) != 0;
}

}  // namespace

// A client of the base protocol receives the same messages, byte for byte, whether its
// opponent speaks the extensions (and uses them) or not.
TEST(GameExt, SeedClientSeesTheSameBytesBesideAnExtensionClient) {
    auto run = [](bool ext) {
        TestServer ts;
        RawPeer base(ts.port);
        base.Hello("alice");
        base.Sync();  // registered first in both runs: the same ids
        std::unique_ptr<RawPeer> other =
            ext ? std::make_unique<ExtPeer>(ts.port, "bob") : std::make_unique<RawPeer>(ts.port);
        if (!ext)
            other->Hello("bob");
        base.Sync();
        std::vector<Ev> seen;
        // Everything both have sent is handled, and all the base client got is kept.
        auto take = [&] {
            other->Sync();
            auto evs = base.Sync();
            seen.insert(seen.end(), evs.begin(), evs.end());
            other->Sync();
        };
        unsigned t = Start(base, *other, 9, false);
        take();
        Move(base, t, GO_SIDE_BLACK, 2, 2);
        take();
        if (ext) {  // everything the extension client may do without ending the game
            other->Send(kMsgSay, EncodeSay(0, "hello").data(), 17);
            other->Send(kMsgSay, EncodeSay(t, "at the table").data(), 24);
            Ask(*other, kMsgListExt, 0);
            Ask(*other, kMsgObserve, t);
            other->SendRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, t, 2, 2, 1});
            Move(*other, t, GO_SIDE_WHITE, 2, 2);  // refused with a reason, to it alone
        }
        Move(*other, t, GO_SIDE_WHITE, 3, 3);
        take();
        Pass(base, t, GO_SIDE_BLACK);
        take();
        Pass(*other, t, GO_SIDE_WHITE);  // two passes: no scoring with a base-protocol player
        take();
        base.SendRecord(kMsgReqDianMu, EVENT_REQ_DIANMU_T{0, t, 0});
        take();
        Move(base, t, GO_SIDE_BLACK, 4, 4);
        take();
        other->SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t, 0});
        take();
        return seen;
    };
    std::vector<Ev> plain = run(false), beside = run(true);
    ASSERT_EQ(Types(plain), Types(beside));
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(plain[i].bytes, beside[i].bytes) << "message " << i << " type " << plain[i].type;
    EXPECT_GT(plain.size(), 10u);
}

TEST(GameExt, NegotiationAtHello) {
    TestServer ts;
    // Before hello there is nobody to negotiate for.
    RawPeer early(ts.port);
    early.SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kExtAll});
    EXPECT_TRUE(early.Sync().empty());
    // Version 0 is no request.
    early.Hello("early");
    early.SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, 0, kExtAll});
    EXPECT_TRUE(early.Sync().empty());

    ExtPeer all(ts.port, "all", 0xFFFFFFFFu);
    EXPECT_EQ(all.welcome.version, kExtVersion);
    // What the server speaks, no more.
    EXPECT_EQ(all.welcome.features, uint32_t(kExtAll | kExtQuietSeated | kExtPlayerFeatures));
    EXPECT_NE(all.id, 0u);
    ExtPeer other(ts.port, "other");
    EXPECT_NE(std::memcmp(all.welcome.token, other.welcome.token, kSeatTokenBytes), 0);
    const uint8_t zero[kSeatTokenBytes] = {};
    EXPECT_NE(std::memcmp(all.welcome.token, zero, kSeatTokenBytes), 0);
    ExtPeer chatOnly(ts.port, "chatty", kExtChat);
    EXPECT_EQ(chatOnly.welcome.features, uint32_t(kExtChat));
    EXPECT_EQ(std::memcmp(chatOnly.welcome.token, zero, kSeatTokenBytes), 0);  // no reconnect
}

// Table updates (26) for the seated players that asked for quiet: their own table only,
// and every table again once they are back in the lobby; everybody else hears them all.
TEST(GameExt, QuietSeatedPlayersHearOnlyTheirOwnTable) {
    TestServer ts;
    auto updates = [](RawPeer& p) {
        std::vector<unsigned> tables;
        for (const Ev& e : p.Sync()) {
            if (e.type == kMsgGameUpdated)
                tables.push_back(e.As<EVENT_GAME_UPDATED_T>().gameId);
        }
        return tables;
    };
    ExtPeer q1(ts.port, "q1", kExtAll | kExtQuietSeated), q2(ts.port, "q2", kExtQuietSeated);
    ExtPeer idle(ts.port, "idle", kExtQuietSeated);  // quiet, but in the lobby
    RawPeer base(ts.port), a(ts.port), b(ts.port);
    base.Hello("seed");
    a.Hello("a");
    b.Hello("b");
    const unsigned t1 = Start(q1, q2, 9);
    for (RawPeer* p : std::initializer_list<RawPeer*>{&base, &a, &b, &idle})
        p->Sync();
    const unsigned t2 = Start(a, b, 9, false);
    EXPECT_TRUE(updates(q1).empty());
    EXPECT_TRUE(updates(q2).empty());
    const std::vector<unsigned> seedHeard = updates(base);
    EXPECT_NE(std::find(seedHeard.begin(), seedHeard.end(), t2), seedHeard.end());
    EXPECT_EQ(updates(idle), seedHeard);

    // q2 leaves: q1, still seated (waiting), hears its own table; q2 hears the lobby again.
    q2.SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t1, 0});
    q2.Sync();
    const std::vector<unsigned> own = updates(q1);
    ASSERT_FALSE(own.empty());
    for (unsigned t : own)
        EXPECT_EQ(t, t1);
    a.SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t2, 0});
    a.Sync();
    EXPECT_TRUE(updates(q1).empty());
    const std::vector<unsigned> heard = updates(q2);
    EXPECT_NE(std::find(heard.begin(), heard.end(), t2), heard.end());
}

// Observers get the whole table, then every move; a newcomer at a game in progress gets
// the snapshot too; the lobby list counts the observers.
TEST(GameExt, SnapshotForObserversAndForAJoinerOfAGameInProgress) {
    TestServer ts;
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob");
    unsigned t = Start(a, b, 9);
    // Black takes the white stone in the corner:   0 1
    //                                             0 . X
    //                                             1 X .
    Play(a, t, GO_SIDE_BLACK, 1, 0);
    Play(b, t, GO_SIDE_WHITE, 0, 0);
    Play(a, t, GO_SIDE_BLACK, 0, 1);
    Play(b, t, GO_SIDE_WHITE, 4, 4);
    a.Sync();
    b.Sync();

    ExtPeer c(ts.port, "carol");
    Ask(c, kMsgObserve, t);
    Ev snap = c.Next(kMsgSnapshot);
    EXT_SNAPSHOT_T s;
    ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
    EXPECT_EQ(s.gameId, t);
    EXPECT_EQ(s.size, 9u);
    EXPECT_EQ(s.status, unsigned(kGamePlaying));
    EXPECT_EQ(s.sideToMove, unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(s.prisonersBlack, 1u);
    EXPECT_EQ(s.prisonersWhite, 0u);
    EXPECT_EQ(s.komi, 75);
    EXPECT_STREQ(s.blackName, "alice");
    EXPECT_STREQ(s.whiteName, "bob");
    EXPECT_EQ(s.observers, 1u);
    EXPECT_EQ(s.board[1], GO_SIDE_BLACK);
    EXPECT_EQ(s.board[9], GO_SIDE_BLACK);
    EXPECT_EQ(s.board[0], GO_SIDE_NONE);
    EXPECT_EQ(s.board[4 + 4 * 9], GO_SIDE_WHITE);
    ASSERT_EQ(s.moves.size(), 4u);
    EXPECT_EQ(s.moves[1].side, GO_SIDE_WHITE);
    EXPECT_EQ(s.moves[1].x, 0);

    Move(a, t, GO_SIDE_BLACK, 5, 5);
    auto n = c.Next(kMsgMoveNotice).As<EXT_MOVE_NOTICE_T>();
    EXPECT_EQ(n.moveNumber, 5u);
    EXPECT_EQ(n.side, unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(n.x, 5u);
    EXPECT_EQ(n.sideToMove, unsigned(GO_SIDE_WHITE));
    EXPECT_EQ(n.prisonersBlack, 1u);

    Ask(c, kMsgListExt, 0);
    Ev list = c.Next(kMsgListExtRsp);
    uint32_t total = 0;
    std::vector<EXT_LOBBY_ENTRY_T> entries;
    ASSERT_TRUE(DecodeLobby(list.bytes.data(), list.bytes.size(), total, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].observers, 1u);
    EXPECT_STREQ(entries[0].blackName, "alice");
    EXPECT_EQ(entries[0].komi, 75);

    // Bob leaves the game in progress: that is his resignation (alice and the watcher
    // hear it). Dave, who sits down next, starts a fresh game: black to move, no snapshot.
    b.SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t, 0});
    for (ExtPeer* p : {&a, &c}) {
        auto r = p->Next(kMsgGameResult).As<EXT_RESULT_T>();
        EXPECT_EQ(r.winner, unsigned(GO_SIDE_BLACK));
        EXPECT_EQ(r.reason, unsigned(kEndResign));
    }
    // The watcher is shown the empty board the table starts afresh from.
    Ev fresh = c.Next(kMsgSnapshot);
    ASSERT_TRUE(DecodeSnapshot(fresh.bytes.data(), fresh.bytes.size(), s));
    EXPECT_TRUE(s.moves.empty());
    EXPECT_EQ(std::count(s.board.begin(), s.board.end(), 0), 81);
    a.Sync();
    ExtPeer d(ts.port, "dave");
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    SetName(j.name, "dave");
    j.gameId = t;
    d.SendRecord(kMsgJoinGame, j);
    auto offer = a.Next(kMsgJoinGame).As<EVENT_JOIN_GAME_T>();
    EVENT_JOIN_GAME_RSP_T yes{};
    yes.joinerSide = offer.joinerSide;
    yes.ownerSide = offer.ownerSide;
    yes.gameId = t;
    yes.joinerId = offer.joinerId;
    yes.ownerId = offer.ownerId;
    yes.answer = 1;
    a.SendRecord(kMsgJoinGameRsp, yes);
    Ev turn;
    auto before = d.inbox.Until(kMsgNextTurn, &turn);
    EXPECT_EQ(Types(before), (std::vector<unsigned>{kMsgJoinPending, kMsgStartGame}));
    EXPECT_EQ(turn.As<EVENT_NEXT_TURN_T>().side, unsigned(GO_SIDE_BLACK));
    for (const Ev& e : d.Sync())
        EXPECT_NE(e.type, unsigned(kMsgSnapshot));
    Move(a, t, GO_SIDE_BLACK, 5, 5);  // the point black took before is free again
    EXPECT_EQ(c.Next(kMsgMoveNotice).As<EXT_MOVE_NOTICE_T>().moveNumber, 1u);

    // Stop watching: no more notices.
    Ask(c, kMsgUnobserve, t);
    c.Sync();
    Move(d, t, GO_SIDE_WHITE, 6, 6);
    d.Sync();
    EXPECT_TRUE(c.Sync().empty());
}

TEST(GameExt, ResignGoesToBothPlayersAndObservers) {
    TestServer ts;
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob"), c(ts.port, "carol");
    unsigned t = Start(a, b, 9);
    Ask(c, kMsgObserve, t);
    c.Next(kMsgSnapshot);
    Ask(b, kMsgResign, t);
    for (ExtPeer* p : {&a, &b, &c}) {
        auto r = p->Next(kMsgGameResult).As<EXT_RESULT_T>();
        EXPECT_EQ(r.gameId, t);
        EXPECT_EQ(r.winner, unsigned(GO_SIDE_BLACK));
        EXPECT_EQ(r.reason, unsigned(kEndResign));
    }
    // The game is over: moves and a second resignation are refused, with the reason.
    Move(a, t, GO_SIDE_BLACK, 1, 1);
    EXPECT_EQ(Refusal(a.Sync(), kMsgMoveChess), kWhyNotPlaying);
    Ask(a, kMsgResign, t);
    EXPECT_EQ(Refusal(a.Sync(), kMsgResign), kWhyNotPlaying);
    EXPECT_TRUE(b.Sync().empty());
    // An observer may not resign for anybody.
    Ask(c, kMsgResign, t);
    EXPECT_EQ(Refusal(c.Sync(), kMsgResign), kWhyBadRequest);
}

// Two passes start scoring; a disagreement over a dead stone resumes play; the second time
// both accept the marking and the area result with komi goes to both and the observer.
TEST(GameExt, ScoringWithDeadStonesAndADisagreementThatResumesPlay) {
    TestServer ts;
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob"), c(ts.port, "carol");
    unsigned t = Start(a, b, 9, true, 65);
    Ask(c, kMsgObserve, t);
    c.Next(kMsgSnapshot);
    //   0 1 2 3 4 5 6 7 8     a black wall on column 2, a white wall on column 4, and a
    // 0 . . X . O . . . .     black stone left alone in white's area at 6,6
    //  ...
    // 6 . . X . O . X . .
    for (unsigned y = 0; y < 9; ++y) {
        Play(a, t, GO_SIDE_BLACK, 2, y);
        Play(b, t, GO_SIDE_WHITE, 4, y);
    }
    Play(a, t, GO_SIDE_BLACK, 6, 6);
    PassNow(b, t, GO_SIDE_WHITE);
    c.Sync();
    b.Sync();
    Pass(a, t, GO_SIDE_BLACK);
    auto first = a.Next(kMsgScoring).As<EXT_SCORING_T>();
    EXPECT_EQ(first.phase, unsigned(kPhaseScoring));
    EXPECT_EQ(first.blackArea, 28u);  // the lone stone spoils white's area
    EXPECT_EQ(first.whiteArea, 9u);
    EXPECT_EQ(first.komi, 65);
    b.Next(kMsgScoring);
    c.Next(kMsgScoring);
    // Moves wait while scoring.
    Move(b, t, GO_SIDE_WHITE, 7, 7);
    EXPECT_EQ(Refusal(b.Sync(), kMsgMoveChess), kWhyNotPlaying);

    // White marks the stone dead, black says it lives, and resumes play.
    b.SendRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, t, 6, 6, 1});
    auto marked = b.Next(kMsgScoring).As<EXT_SCORING_T>();
    EXPECT_TRUE(Bit(marked.dead, 6 + 6 * 9));
    EXPECT_EQ(marked.whiteArea, 45u);
    a.Next(kMsgScoring);
    c.Next(kMsgScoring);
    a.SendRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, t, 6, 6, 0});
    auto alive = a.Next(kMsgScoring).As<EXT_SCORING_T>();
    EXPECT_FALSE(Bit(alive.dead, 6 + 6 * 9));
    // Accepting a marking that has changed since is refused.
    a.SendRecord(kMsgAcceptScore, EXT_ACCEPT_T{kMsgAcceptScore, t, marked.serial});
    EXPECT_EQ(Refusal(a.Sync(), kMsgAcceptScore), kWhyStaleMarking);
    Ask(a, kMsgResumePlay, t);
    auto resumed = a.Next(kMsgScoring).As<EXT_SCORING_T>();
    EXPECT_EQ(resumed.phase, unsigned(kPhasePlay));
    b.Sync();
    c.Sync();

    // White is to move after black's pass: it plays on, then both pass again.
    Play(b, t, GO_SIDE_WHITE, 7, 7);
    PassNow(a, t, GO_SIDE_BLACK);
    a.Sync();
    Pass(b, t, GO_SIDE_WHITE);
    a.Next(kMsgScoring);
    b.SendRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, t, 6, 6, 1});
    auto final = a.Next(kMsgScoring).As<EXT_SCORING_T>();
    a.SendRecord(kMsgAcceptScore, EXT_ACCEPT_T{kMsgAcceptScore, t, final.serial});
    b.SendRecord(kMsgAcceptScore, EXT_ACCEPT_T{kMsgAcceptScore, t, final.serial});
    for (ExtPeer* p : {&a, &b, &c}) {
        auto r = p->Next(kMsgGameResult).As<EXT_RESULT_T>();
        EXPECT_EQ(r.reason, unsigned(kEndScore));
        EXPECT_EQ(r.blackArea, 27u);
        EXPECT_EQ(r.whiteArea, 45u);  // 7,7 was white's area already
        EXPECT_EQ(r.komi, 65);
        EXPECT_EQ(r.margin, (27 - 45) * 10 - 65);
        EXPECT_EQ(r.winner, unsigned(GO_SIDE_WHITE));
    }
}

// A joiner sees the table's terms before the owner answers, is told of a decline, and may
// cancel a request; an answer to a cancelled request is ignored.
TEST(GameExt, JoinTermsDeclineAndCancel) {
    TestServer ts;
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob");
    a.SendRecord(kMsgCreateGameExt,
                 EXT_CREATE_GAME_T{kMsgCreateGameExt, 13, GO_SIDE_WHITE, 65, 600, 30, 5});
    unsigned t = a.Next(kMsgCreateGameRsp).As<EVENT_CREATE_GAME_RSP_T>().gameId;
    b.Sync();
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    SetName(j.name, "bob");
    j.gameId = t;
    b.SendRecord(kMsgJoinGame, j);
    auto terms = b.Next(kMsgJoinPending).As<EXT_JOIN_PENDING_T>();
    EXPECT_EQ(terms.gameId, t);
    EXPECT_EQ(terms.ownerId, a.id);
    EXPECT_EQ(terms.size, 13u);
    EXPECT_EQ(terms.joinerSide, unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(terms.komi, 65);
    EXPECT_EQ(terms.mainTimeS, 600u);
    EXPECT_EQ(terms.periodS, 30u);
    EXPECT_EQ(terms.periods, 5u);
    auto offer = a.Next(kMsgJoinGame).As<EVENT_JOIN_GAME_T>();
    EVENT_JOIN_GAME_RSP_T no{};
    no.joinerSide = offer.joinerSide;
    no.ownerSide = offer.ownerSide;
    no.gameId = t;
    no.joinerId = offer.joinerId;
    no.ownerId = offer.ownerId;
    no.answer = 0;
    a.SendRecord(kMsgJoinGameRsp, no);
    auto declined = b.Next(kMsgJoinDeclined).As<EXT_JOIN_NOTICE_T>();
    EXPECT_EQ(declined.gameId, t);
    EXPECT_EQ(declined.playerId, a.id);

    b.SendRecord(kMsgJoinGame, j);
    b.Next(kMsgJoinPending);
    a.Next(kMsgJoinGame);
    Ask(b, kMsgJoinCancel, t);
    auto cancelled = a.Next(kMsgJoinCancelled).As<EXT_JOIN_NOTICE_T>();
    EXPECT_EQ(cancelled.playerId, b.id);
    EVENT_JOIN_GAME_RSP_T yes = no;
    yes.answer = 1;
    a.SendRecord(kMsgJoinGameRsp, yes);
    EXPECT_TRUE(a.Sync().empty());
    EXPECT_TRUE(b.Sync().empty());
    Ask(b, kMsgJoinCancel, t);  // nothing pending any more
    EXPECT_EQ(Refusal(b.Sync(), kMsgJoinCancel), kWhyBadRequest);
}

TEST(GameExt, ChatIsValidatedCappedAndRateLimited) {
    ManualClock clock;
    TestServer ts(true, [&](CWeiQiServer& s) {
        s.SetClock(&clock);
        s.SetChatRate(3);
    });
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob"), c(ts.port, "carol");
    RawPeer base(ts.port);
    base.Hello("sam");
    base.Sync();
    auto say = [](RawPeer& p, unsigned game, const std::string& text) {
        auto wire = EncodeSay(game, text);
        p.Send(kMsgSay, wire.data(), unsigned(wire.size()));
    };
    // The lobby hears a line from anyone; a base client hears nothing.
    say(a, 0, "hi all \xe2\x98\xba");
    for (ExtPeer* p : {&a, &b, &c}) {
        Ev e = p->Next(kMsgChat);
        EXT_CHAT_T line;
        ASSERT_TRUE(DecodeChat(e.bytes.data(), e.bytes.size(), line));
        EXPECT_EQ(line.text, "hi all \xe2\x98\xba");
        EXPECT_EQ(line.fromId, a.id);
        EXPECT_STREQ(line.fromName, "alice");
        EXPECT_EQ(line.gameId, 0u);
    }
    const struct {
        std::string text;
        uint32_t why;
    } bad[] = {
        {std::string(kMaxChatBytes + 1, 'x'), kWhyTooLong},
        {"bell\a", kWhyBadText},
        {"cut \xe2\x98", kWhyBadText},
        {"", kWhyBadText},
    };
    for (const auto& c2 : bad) {
        say(a, 0, c2.text);
        EXPECT_EQ(Refusal(a.Sync(), kMsgSay), c2.why) << c2.text;
    }
    // A length field that does not match the payload.
    auto wire = EncodeSay(0, "abc");
    a.Send(kMsgSay, wire.data(), unsigned(wire.size() - 1));
    EXPECT_EQ(Refusal(a.Sync(), kMsgSay), kWhyBadRequest);
    // Three lines a minute: two more pass, the fourth is refused until time passes.
    say(a, 0, "two");
    say(a, 0, "three");
    say(a, 0, "four");
    auto got = a.Sync();
    EXPECT_EQ(Refusal(got, kMsgSay), kWhyRateLimited);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Ev& e) { return e.type == kMsgChat; }),
              2);
    clock.Advance(20000);  // one line's worth
    say(a, 0, "five");
    got = a.Sync();
    EXPECT_EQ(Refusal(got, kMsgSay), 0u);
    b.Sync();
    c.Sync();
    auto noChat = [](const std::vector<Ev>& evs) {
        return std::none_of(evs.begin(), evs.end(), [](const Ev& e) { return e.type == kMsgChat; });
    };
    EXPECT_TRUE(noChat(base.Sync()));

    // At a table: the players and the observers, nobody else; outsiders may not speak.
    unsigned t = Start(a, b, 9);
    c.Sync();
    say(c, t, "may I?");
    EXPECT_EQ(Refusal(c.Sync(), kMsgSay), kWhyBadRequest);
    Ask(c, kMsgObserve, t);
    c.Next(kMsgSnapshot);
    say(b, t, "good luck");
    for (ExtPeer* p : {&a, &b, &c})
        EXPECT_EQ(p->Next(kMsgChat).As<EXT_GAME_REQ_T>().gameId, t);
    EXPECT_TRUE(noChat(base.Sync()));
}

TEST(GameExt, ReconnectWithinAndAfterTheGracePeriod) {
    ManualClock clock;
    TestServer ts(true, [&](CWeiQiServer& s) {
        s.SetClock(&clock);
        s.SetGracePeriod(5000);
    });
    auto a = std::make_unique<ExtPeer>(ts.port, "alice");
    ExtPeer b(ts.port, "bob");
    unsigned t = Start(*a, b, 9);
    Move(*a, t, GO_SIDE_BLACK, 3, 3);
    a->Sync();
    b.Sync();
    EXT_WELCOME_T seat = a->welcome;
    a.reset();  // the connection drops
    auto away = b.Next(kMsgOpponentAway).As<EXT_AWAY_T>();
    EXPECT_EQ(away.gameId, t);
    EXPECT_EQ(away.playerId, seat.playerId);
    EXPECT_EQ(away.secondsLeft, 5u);
    // The seat is still taken, the game still playing.
    Move(b, t, GO_SIDE_WHITE, 5, 5);
    EXPECT_EQ(Types(b.Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));

    // A forged token gets nothing but the refusal.
    RawPeer forger(ts.port);
    EXT_RECLAIM_T forged{kMsgReclaim, {}};
    std::memcpy(forged.token, seat.token, kSeatTokenBytes);
    forged.token[0] ^= 1;
    forger.SendRecord(kMsgReclaim, forged);
    auto fevs = forger.Sync();
    ASSERT_EQ(Types(fevs), std::vector<unsigned>{kMsgExtRefused});
    EXPECT_EQ(fevs[0].As<EXT_REFUSED_T>().reason, unsigned(kWhyUnknownToken));

    // Within the grace period the token reclaims the seat on a new connection.
    clock.Advance(4000);
    RawPeer back(ts.port);
    EXT_RECLAIM_T reclaim{kMsgReclaim, {}};
    std::memcpy(reclaim.token, seat.token, kSeatTokenBytes);
    back.SendRecord(kMsgReclaim, reclaim);
    Ev w;
    back.inbox.Until(kMsgExtWelcome, &w);
    EXPECT_EQ(w.As<EXT_WELCOME_T>().playerId, seat.playerId);
    Ev snap;
    back.inbox.Until(kMsgSnapshot, &snap);
    EXT_SNAPSHOT_T s;
    ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
    EXPECT_EQ(s.moves.size(), 2u);
    EXPECT_EQ(s.sideToMove, unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(b.Next(kMsgOpponentBack).As<EXT_AWAY_T>().playerId, seat.playerId);
    Move(back, t, GO_SIDE_BLACK, 4, 4);
    EXPECT_EQ(Types(back.Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));
    b.Sync();

    // After the grace period the broken-connection rules apply (the game in progress is
    // lost by the absent player, as a leave would be), and the token is spent.
    back.Close();
    b.Next(kMsgOpponentAway);
    clock.Advance(5001);
    auto evs = b.Sync();
    ASSERT_EQ(Types(evs),
              (std::vector<unsigned>{kMsgGameResult, kMsgPlayerDisconnect, kMsgGameUpdated}));
    EXPECT_EQ(evs[0].As<EXT_RESULT_T>().reason, unsigned(kEndResign));
    EXPECT_EQ(evs[0].As<EXT_RESULT_T>().winner, unsigned(GO_SIDE_WHITE));
    EXPECT_EQ(evs[1].As<EVENT_GAME_NOTICE_T>().playerId, seat.playerId);
    RawPeer late(ts.port);
    late.SendRecord(kMsgReclaim, reclaim);
    EXPECT_EQ(Refusal(late.Sync(), kMsgReclaim), kWhyUnknownToken);
}

TEST(GameExt, LossOnTimeOnAManualClock) {
    ManualClock clock;
    TestServer ts(true, [&](CWeiQiServer& s) { s.SetClock(&clock); });
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob");
    // 10 s main time, then 3 periods of 5 s.
    unsigned t = Start(a, b, 9, true, 75, 10, 5, 3);
    clock.Advance(9000);
    Move(a, t, GO_SIDE_BLACK, 3, 3);
    auto c = a.Next(kMsgClock).As<EXT_CLOCK_T>();
    EXPECT_EQ(c.sideToMove, unsigned(GO_SIDE_WHITE));
    EXPECT_EQ(c.clock.blackMainMs, 1000u);
    EXPECT_EQ(c.clock.blackPeriods, 3u);
    EXPECT_EQ(c.clock.whiteMainMs, 10000u);
    b.Next(kMsgClock);
    // White uses its main time and two periods: still in the game.
    clock.Advance(10000 + 2 * 5000 + 1000);
    EXPECT_TRUE(a.Sync().empty());
    // The third period runs out: white loses on time, announced like a resignation.
    clock.Advance(4000);
    for (ExtPeer* p : {&a, &b}) {
        auto r = p->Next(kMsgGameResult).As<EXT_RESULT_T>();
        EXPECT_EQ(r.reason, unsigned(kEndTime));
        EXPECT_EQ(r.winner, unsigned(GO_SIDE_BLACK));
    }
    Move(b, t, GO_SIDE_WHITE, 4, 4);
    EXPECT_EQ(Refusal(b.Sync(), kMsgMoveChess), kWhyNotPlaying);
}

TEST(GameExt, RefusalReasonsTellKoFromSuicide) {
    TestServer ts;
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob");
    unsigned t = Start(a, b, 9);
    //   0 1 2 3      black takes at 2,1; white may not retake at 1,1 at once (ko);
    // 0 . X O .      black at 0,0 would be suicide
    // 1 X O . O
    // 2 . X O .
    const struct {
        unsigned x, y;
    } moves[] = {{1, 0}, {2, 0}, {0, 1}, {3, 1}, {1, 2}, {2, 2}, {8, 8}, {1, 1}, {2, 1}};
    unsigned side = GO_SIDE_BLACK;
    for (auto m : moves) {
        Play(side == GO_SIDE_BLACK ? a : b, t, side, m.x, m.y);
        side = side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
    }
    a.Sync();
    b.Sync();
    const struct {
        RawPeer* who;
        unsigned side, x, y;
        uint32_t why;
    } refused[] = {
        {&b, GO_SIDE_WHITE, 1, 1, kWhyKo},
        {&b, GO_SIDE_WHITE, 0, 0, kWhySuicide},
        {&b, GO_SIDE_WHITE, 1, 0, kWhyOccupied},
        {&a, GO_SIDE_BLACK, 5, 5, kWhyNotYourTurn},
        {&b, GO_SIDE_WHITE, 9, 0, kWhyOffBoard},
        {&b, GO_SIDE_BLACK, 5, 5, kWhyBadRequest},  // not its side
    };
    for (const auto& r : refused) {
        Move(*r.who, t, r.side, r.x, r.y);
        EXPECT_EQ(Refusal(r.who->Sync(), kMsgMoveChess), r.why) << r.x << "," << r.y;
    }
    // A client that did not ask for reasons hears nothing of its refusals.
    ExtPeer quiet(ts.port, "quiet", kExtAll & ~kExtReasons);
    EXPECT_TRUE(quiet.Sync().empty());
    b.Sync();
}

// Extension records from a connection that never asked for them change nothing and get
// no answer; malformed ones from one that asked are refused and harm nothing.
TEST(GameExt, HostileExtensionRecords) {
    TestServer ts;
    ExtPeer a(ts.port, "alice"), b(ts.port, "bob");
    unsigned t = Start(a, b, 9);
    RawPeer base(ts.port);
    base.Hello("sam");
    base.Sync();
    const unsigned types[] = {kMsgResign,      kMsgCreateGameExt, kMsgJoinCancel, kMsgMarkDead,
                              kMsgAcceptScore, kMsgResumePlay,    kMsgObserve,    kMsgUnobserve,
                              kMsgSay,         kMsgListExt,       kMsgReclaim};
    std::vector<uint8_t> junk(64, 0);
    PutU32LE(junk.data() + 4, t);
    PutU32LE(junk.data() + 8, 9);
    for (unsigned type : types) {
        base.Send(type, junk.data(), 64);
        a.Send(type, junk.data(), 3);  // short: dropped without a word
    }
    EXPECT_TRUE(Refusal(base.Sync(), kMsgReclaim) == kWhyUnknownToken);  // the one answer
    EXPECT_TRUE(a.Sync().empty());
    EXPECT_EQ(base.lastList.As<EVENT_LIST_GAMES_RSP_HDR_T>().count, 1u);

    const struct {
        EXT_CREATE_GAME_T create;
    } creates[] = {
        {{kMsgCreateGameExt, 9, GO_SIDE_BLACK, kMaxKomiTenths + 1, 0, 0, 0}},
        {{kMsgCreateGameExt, 9, GO_SIDE_BLACK, -kMaxKomiTenths - 1, 0, 0, 0}},
        {{kMsgCreateGameExt, 28, GO_SIDE_BLACK, 75, 0, 0, 0}},
        {{kMsgCreateGameExt, 9, 3, 75, 0, 0, 0}},
        {{kMsgCreateGameExt, 9, GO_SIDE_BLACK, 75, kMaxMainTimeS + 1, 0, 0}},
        {{kMsgCreateGameExt, 9, GO_SIDE_BLACK, 75, 60, 30, 0}},  // periods without count
        {{kMsgCreateGameExt, 9, GO_SIDE_BLACK, 75, 60, 0, 3}},
        {{kMsgCreateGameExt, 9, GO_SIDE_BLACK, 75, 60, 30, kMaxPeriods + 1}},
    };
    ExtPeer c(ts.port, "carol");
    for (const auto& k : creates) {
        c.SendRecord(kMsgCreateGameExt, k.create);
        EXPECT_EQ(Refusal(c.Sync(), kMsgCreateGameExt), kWhyBadRequest);
    }
    EXPECT_EQ(c.lastList.As<EVENT_LIST_GAMES_RSP_HDR_T>().count, 1u);
    // Scoring records outside scoring, off the board or for a table one does not sit at.
    a.SendRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, t, 0, 0, 1});
    EXPECT_EQ(Refusal(a.Sync(), kMsgMarkDead), kWhyNotPlaying);
    a.SendRecord(kMsgMarkDead, EXT_MARK_T{kMsgMarkDead, t, 0, 0, 7});
    EXPECT_EQ(Refusal(a.Sync(), kMsgMarkDead), kWhyBadRequest);
    c.SendRecord(kMsgAcceptScore, EXT_ACCEPT_T{kMsgAcceptScore, t, 0});
    EXPECT_EQ(Refusal(c.Sync(), kMsgAcceptScore), kWhyBadRequest);
    Ask(c, kMsgObserve, 999);
    EXPECT_EQ(Refusal(c.Sync(), kMsgObserve), kWhyBadRequest);
    Ask(a, kMsgObserve, t);  // a player does not watch its own table
    EXPECT_EQ(Refusal(a.Sync(), kMsgObserve), kWhyBadRequest);
    // A chat length far beyond the payload.
    std::vector<uint8_t> say = EncodeSay(0, "x");
    PutU32LE(say.data() + 8, 0xFFFFFFF0u);
    a.Send(kMsgSay, say.data(), unsigned(say.size()));
    EXPECT_EQ(Refusal(a.Sync(), kMsgSay), kWhyTooLong);
    // The game goes on unharmed.
    Move(a, t, GO_SIDE_BLACK, 4, 4);
    a.Sync();  // the move is handled before b's own request, which may arrive first
    EXPECT_EQ(Types(b.Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));
}
