// A whole game over loopback: captures (33 before 34 before 13, to both players, with the
// captured group's bitmap), refused moves that produce nothing, ko, passes and the count.
#include "game_net_util.h"
#include "vexo/rules/logic_go.h"

using namespace gametest;

namespace {

struct Step {
    char who;  // 'B' black (alice), 'W' white (bob)
    unsigned x, y;
    // Captured groups expected, each as its side and points; empty for a plain move.
    std::vector<std::pair<unsigned, std::vector<std::pair<unsigned, unsigned>>>> captures;
    bool refused = false;
};

uint32_t Bit(const EVENT_DRAGON_DEAD_T& d, unsigned x, unsigned y, unsigned n) {
    unsigned b = x + y * n;
    return (d.bitmap[b / 32] >> (b % 32)) & 1u;
}

unsigned Points(const uint32_t* words, unsigned n) {
    unsigned c = 0;
    for (unsigned b = 0; b < n * n; ++b)
        c += (words[b / 32] >> (b % 32)) & 1u;
    return c;
}

}  // namespace

TEST(GamePlay, CapturesKoPassesAndCount) {
    constexpr unsigned n = 9;
    TestServer ts;
    Player black(ts.port, "alice");
    Player white(ts.port, "bob");
    unsigned t = StartGame(black, white, n);

    // Top left, the ko:          Bottom edge, a double capture:
    //   0 1 2 3                       3 4 5 6 7
    // 0 . X O .                     7 . X . X .
    // 1 X O . O    black takes      8 X O . O X   black 5,8 takes both
    // 2 . X O .    at 2,1
    const std::vector<Step> game = {
        {'B', 1, 0, {}},
        {'W', 2, 0, {}},
        {'B', 0, 1, {}},
        {'W', 3, 1, {}},
        {'B', 1, 2, {}},
        {'W', 2, 2, {}},
        {'B', 8, 0, {}},
        {'W', 1, 1, {}},
        {'B', 2, 1, {{GO_SIDE_WHITE, {{1, 1}}}}},
        {'W', 1, 1, {}, true},  // immediate recapture of the ko
        {'W', 1, 0, {}, true},  // occupied
        {'W', 8, 4, {}},
        {'B', 8, 3, {}},
        {'W', 1, 1, {{GO_SIDE_BLACK, {{2, 1}}}}},  // the ko may be taken back now
        {'W', 4, 8, {}, true},                     // out of turn
        {'B', 0, 4, {}},
        {'W', 4, 8, {}},
        {'B', 3, 8, {}},
        {'W', 6, 8, {}},
        {'B', 7, 8, {}},
        {'W', 8, 6, {}},
        {'B', 4, 7, {}},
        {'W', 8, 5, {}},
        {'B', 6, 7, {}},
        {'W', 0, 6, {}},
        {'B', 5, 8, {{GO_SIDE_WHITE, {{4, 8}}}, {GO_SIDE_WHITE, {{6, 8}}}}},
        {'B', 0, 0, {}, true},  // black twice in a row
    };
    CLogicGo reference(n);
    reference.StartGame(n);
    for (const Step& s : game) {
        SCOPED_TRACE(std::string(1, s.who) + " " + std::to_string(s.x) + "," + std::to_string(s.y));
        Player& mover = s.who == 'B' ? black : white;
        Player& other = s.who == 'B' ? white : black;
        unsigned side = s.who == 'B' ? GO_SIDE_BLACK : GO_SIDE_WHITE;
        mover.Move(t, side, s.x, s.y);
        auto m = mover.Sync();
        auto o = other.Sync();
        if (s.refused) {
            EXPECT_TRUE(m.empty());
            EXPECT_TRUE(o.empty());
            continue;
        }
        reference.Move(s.x, s.y, side);
        for (auto* evs : {&m, &o}) {
            std::vector<unsigned> want(s.captures.size(), kMsgDragonDead);
            want.push_back(kMsgNextTurn);
            want.push_back(kMsgMoveChessMade);
            ASSERT_EQ(Types(*evs), want);
            for (size_t i = 0; i < s.captures.size(); ++i) {
                auto dead = (*evs)[i].As<EVENT_DRAGON_DEAD_T>();
                EXPECT_EQ(dead.side, s.captures[i].first);
                EXPECT_EQ(Points(dead.bitmap, n), s.captures[i].second.size());
                for (auto [x, y] : s.captures[i].second)
                    EXPECT_EQ(Bit(dead, x, y, n), 1u);
                for (unsigned w = BitmapWordCount(n); w < kBitmapWords; ++w) {
                    EXPECT_EQ(dead.bitmap[w], 0u);
                }
            }
            auto turn = (*evs)[s.captures.size()].As<EVENT_NEXT_TURN_T>();
            EXPECT_EQ(turn.side, side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK);
            auto made = evs->back().As<EVENT_MOVE_CHESS_T>();
            EXPECT_EQ(made.type, 11u);  // relayed unchanged
            EXPECT_EQ(made.x, s.x);
            EXPECT_EQ(made.y, s.y);
            EXPECT_EQ(made.side, side);
            EXPECT_EQ(made.gameId, t);
        }
    }

    // A move for the other side's stones is not the sender's: ignored.
    black.Move(t, GO_SIDE_WHITE, 7, 7);
    EXPECT_TRUE(black.Sync().empty());
    EXPECT_TRUE(white.Sync().empty());

    // Black moved last: black passing is out of turn, white's pass is relayed byte for byte.
    black.Pass(t, GO_SIDE_BLACK);
    EXPECT_TRUE(black.Sync().empty());
    EXPECT_TRUE(white.Sync().empty());
    EVENT_PLAYER_PASS_T pass{0xA1, 0xB2, GO_SIDE_WHITE, t};
    white.client->HandleUIPlayerPass(&pass);
    auto w = white.Sync();
    auto b = black.Sync();
    EXPECT_EQ(Types(w), std::vector<unsigned>{kMsgNextTurn});
    ASSERT_EQ(Types(b), (std::vector<unsigned>{kMsgNextTurn, kMsgPlayerPass}));
    EXPECT_EQ(b[0].As<EVENT_NEXT_TURN_T>().side, GO_SIDE_BLACK);
    auto relayed = b[1].As<EVENT_PLAYER_PASS_T>();
    EXPECT_EQ(std::memcmp(&relayed, &pass, sizeof pass), 0);
    black.Pass(t, GO_SIDE_BLACK);
    EXPECT_EQ(Types(black.Sync()), std::vector<unsigned>{kMsgNextTurn});
    EXPECT_EQ(Types(white.Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgPlayerPass}));

    // The count: both players, white first, the same bitmaps as the engine's own count.
    white.Count(t);
    Ev rb, rw;
    white.ui.inbox.Until(kMsgDianMuResult, &rw);
    black.ui.inbox.Until(kMsgDianMuResult, &rb);
    EXPECT_EQ(rb.bytes, rw.bytes);
    auto result = rb.As<EVENT_DIANMU_RESULT_T>();
    EXPECT_EQ(result.zero, 0u);
    EXPECT_EQ(result.gameId, t);
    CDragon eb(GO_SIDE_BLACK, n), ew(GO_SIDE_WHITE, n);
    reference.DianMu(&eb, &ew);
    for (unsigned i = 0; i < BitmapWordCount(n); ++i) {
        EXPECT_EQ(result.black[i], eb.GetBitmap()[i]) << i;
        EXPECT_EQ(result.white[i], ew.GetBitmap()[i]) << i;
    }
    EXPECT_EQ(Points(result.black, n), eb.GetSize());
    EXPECT_EQ(Points(result.white, n), ew.GetSize());
    // A few points by hand: black's stone at 1,0, white's at 1,1.
    EXPECT_EQ((result.black[0] >> 1) & 1u, 1u);
    EXPECT_EQ((result.white[0] >> 10) & 1u, 1u);
    // Play may go on after a count, with white to move after the two passes.
    white.Move(t, GO_SIDE_WHITE, 5, 5);
    EXPECT_EQ(Types(white.Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));
}

TEST(GamePlay, CountOnAnEmptyBoardIsAllZero) {
    TestServer ts;
    Player black(ts.port, "alice");
    Player white(ts.port, "bob");
    unsigned t = black.CreateAndWait(9, GO_SIDE_BLACK).gameId;
    black.Count(t);  // a seated player may count a waiting table
    Ev r;
    black.ui.inbox.Until(kMsgDianMuResult, &r);
    auto result = r.As<EVENT_DIANMU_RESULT_T>();
    EXPECT_EQ(Points(result.black, 9) + Points(result.white, 9), 0u);
    // Somebody not seated there may not.
    white.Sync();
    white.Count(t);
    EXPECT_TRUE(white.Sync().empty());
}

// The server takes moves and passes only from the side to move (black first), so a client
// cannot play twice in a row; a refusal sends nothing to anybody.
TEST(GamePlay, MovesAndPassesOutOfTurnAreRefused) {
    TestServer ts;
    Player black(ts.port, "alice");
    Player white(ts.port, "bob");
    unsigned t = StartGame(black, white, 9);
    const struct {
        char who, what;  // 'B'/'W'; 'm' move at (x, 0), 'p' pass
        unsigned x;
        bool accepted;
    } steps[] = {
        {'W', 'm', 0, false},                        // white may not open
        {'W', 'p', 0, false}, {'B', 'p', 0, true},   // black may open with a pass
        {'B', 'm', 1, false},                        // then it is white's turn
        {'W', 'm', 2, true},  {'W', 'm', 3, false},  // twice in a row
        {'W', 'p', 0, false}, {'B', 'm', 4, true},  {'B', 'p', 0, false}, {'W', 'p', 0, true},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(std::string(1, st.who) + st.what + std::to_string(st.x));
        Player& p = st.who == 'B' ? black : white;
        Player& q = st.who == 'B' ? white : black;
        unsigned side = st.who == 'B' ? GO_SIDE_BLACK : GO_SIDE_WHITE;
        if (st.what == 'm')
            p.Move(t, side, st.x, 0);
        else
            p.Pass(t, side);
        auto mine = Types(p.Sync());
        auto theirs = Types(q.Sync());
        if (!st.accepted) {
            EXPECT_TRUE(mine.empty());
            EXPECT_TRUE(theirs.empty());
        } else if (st.what == 'm') {
            EXPECT_EQ(mine, (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));
            EXPECT_EQ(theirs, mine);
        } else {
            EXPECT_EQ(mine, std::vector<unsigned>{kMsgNextTurn});
            EXPECT_EQ(theirs, (std::vector<unsigned>{kMsgNextTurn, kMsgPlayerPass}));
        }
    }
}

// A game with moves is never handed on: when white leaves it, the newcomer and the player
// who stayed start afresh (black to move on an empty board; the old stone's point is free).
TEST(GamePlay, ANewcomerAfterALeaveStartsAFreshGame) {
    TestServer ts;
    Player black(ts.port, "alice");
    auto white = std::make_unique<Player>(ts.port, "bob");
    unsigned t = StartGame(black, *white, 9);
    black.Move(t, GO_SIDE_BLACK, 4, 4);
    black.Sync();
    white->Leave(t);
    white->Sync();
    white.reset();
    Player carol(ts.port, "carol");
    black.Sync();
    carol.Join(t);
    Ev offer;
    black.ui.inbox.Until(kMsgJoinGame, &offer);
    black.Answer(offer.As<EVENT_JOIN_GAME_T>(), 1);
    for (Player* p : {&black, &carol}) {
        Ev turn;
        auto before = p->ui.inbox.Until(kMsgNextTurn, &turn);
        EXPECT_EQ(Types(before), std::vector<unsigned>{kMsgStartGame});
        EXPECT_EQ(turn.As<EVENT_NEXT_TURN_T>().side, GO_SIDE_BLACK);
    }
    carol.Sync();
    black.Sync();
    black.Move(t, GO_SIDE_BLACK, 4, 4);
    EXPECT_EQ(Types(black.Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));
}
