// Handicap stones and taking moves back at a game table, without a network: the fixed
// points, the position a handicap game starts from, and undo against the positions that
// stood before each move of random games.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vexo/game/go_instance.h"
#include "vexo/game/handicap.h"
#include "vexo/game/sgf.h"

using namespace vexo::game;

namespace {

// The board of a table as rows of '.', 'X' (black) and 'O' (white), top row first.
std::string Diagram(const CGoInstance& t) {
    const EXT_SNAPSHOT_T s = t.BuildSnapshot(0);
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

// Everything a move changes: the board, the prisoners, the ko and the turn.
struct Position {
    std::string board;
    uint32_t prisonersBlack, prisonersWhite, koX, koY, sideToMove;
    bool operator==(const Position&) const = default;
};
Position PositionOf(const CGoInstance& t) {
    const EXT_SNAPSHOT_T s = t.BuildSnapshot(0);
    return {Diagram(t), s.prisonersBlack, s.prisonersWhite, s.koX, s.koY, s.sideToMove};
}

struct Table {
    explicit Table(unsigned size, unsigned handicap = 0) : t(int(size), 1) {
        t.Init();
        t.SetStatus(kGamePlaying);
        if (handicap != 0) {
            EXPECT_TRUE(t.SetHandicap(handicap));
        }
    }
    bool Play(unsigned x, unsigned y) {
        const unsigned side = t.GetSideToMove();
        EVENT_MOVE_CHESS_T m{kMsgMoveChess, side, x, y, 0, 1, 0};
        if (t.HandleSocketUIMoveChess(&m) == 0)
            return false;
        t.AfterPlay(side, x, y, false, 0);
        return true;
    }
    void Pass() {
        const unsigned side = t.GetSideToMove();
        EVENT_PLAYER_PASS_T p{0, 0, side, 1};
        ASSERT_EQ(t.HandleSocketPlayerPass(&p), 1);
        t.AfterPlay(side, 0, 0, true, 0);
    }
    // Asks to take back the last move for the side that played it; 0 when offered.
    uint32_t Ask(uint32_t* number = nullptr) {
        uint32_t n = 0;
        const unsigned last =
            t.GetRecord().empty() ? unsigned(GO_SIDE_BLACK) : t.GetRecord().back().side;
        const uint32_t why = t.AskUndo(last, n);
        if (number != nullptr)
            *number = n;
        return why;
    }
    CGoInstance t;
};

}  // namespace

// The points gnugo's fixed_handicap gives, in its own order (row by row from the top).
TEST(Handicap, FixedPointsAreThoseOfTheGoTextProtocol) {
    struct Case {
        unsigned size, stones;
        const char* points;
    };
    const Case cases[] = {
        {9, 2, "G7 C3"},
        {9, 5, "C7 G7 E5 C3 G3"},
        {9, 9, "C7 E7 G7 C5 E5 G5 C3 E3 G3"},
        {13, 3, "D10 K10 D4"},
        {13, 6, "D10 K10 D7 K7 D4 K4"},
        {13, 8, "D10 G10 K10 D7 K7 D4 G4 K4"},
        {19, 2, "Q16 D4"},
        {19, 3, "D16 Q16 D4"},
        {19, 4, "D16 Q16 D4 Q4"},
        {19, 5, "D16 Q16 K10 D4 Q4"},
        {19, 6, "D16 Q16 D10 Q10 D4 Q4"},
        {19, 7, "D16 Q16 D10 K10 Q10 D4 Q4"},
        {19, 8, "D16 K16 Q16 D10 Q10 D4 K4 Q4"},
        {19, 9, "D16 K16 Q16 D10 K10 Q10 D4 K4 Q4"},
    };
    for (const Case& c : cases) {
        std::vector<GoPoint> points = HandicapPoints(c.size, c.stones);
        ASSERT_EQ(points.size(), c.stones) << c.size << " " << c.stones;
        std::sort(points.begin(), points.end(),
                  [](GoPoint a, GoPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        std::string text;
        for (const GoPoint& p : points)
            text += (text.empty() ? "" : " ") + FormatGoPoint(p.x, p.y, c.size);
        EXPECT_EQ(text, c.points) << c.size << " lines, " << c.stones << " stones";
    }
    // The first two face each other; the first four are the corners.
    EXPECT_EQ(FormatGoPoint(HandicapPoints(19, 9)[0].x, HandicapPoints(19, 9)[0].y, 19), "Q16");
    for (auto [size, stones] : {std::pair{19u, 1u}, {19u, 10u}, {7u, 2u}, {15u, 4u}, {9u, 1u}})
        EXPECT_TRUE(HandicapPoints(size, stones).empty()) << size << " " << stones;
    EXPECT_TRUE(IsValidHandicap(5, 0));
    EXPECT_FALSE(IsValidHandicap(19, 1));
}

TEST(Handicap, StonesOnTheBoardAndWhiteToMove) {
    Table g(9, 4);
    EXPECT_EQ(Diagram(g.t),
              ".........\n"
              ".........\n"
              "..X...X..\n"
              ".........\n"
              ".........\n"
              ".........\n"
              "..X...X..\n"
              ".........\n"
              ".........\n");
    EXPECT_EQ(g.t.GetSideToMove(), unsigned(GO_SIDE_WHITE));
    EXPECT_EQ(g.t.GetHandicap(), 4u);
    EXPECT_FALSE(g.t.SetHandicap(2));  // once
    ASSERT_TRUE(g.Play(4, 4));
    EXPECT_EQ(g.t.GetSideToMove(), unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(g.t.GetMoveCount(), 1u);
    // Not after the first move, not a count the board does not take.
    Table even(9);
    ASSERT_TRUE(even.Play(0, 0));
    EXPECT_FALSE(even.t.SetHandicap(2));
    Table small(7);
    EXPECT_FALSE(small.t.SetHandicap(2));
}

TEST(Undo, TakesBackACaptureAndTheKo) {
    Table g(9);
    // Black takes the white stone at the ko.
    for (auto [x, y] :
         {std::pair{1u, 0u}, {2u, 0u}, {0u, 1u}, {3u, 1u}, {1u, 2u}, {2u, 2u}, {8u, 8u}, {1u, 1u}})
        ASSERT_TRUE(g.Play(x, y));
    const Position before = PositionOf(g.t);
    ASSERT_TRUE(g.Play(2u, 1u));  // takes the white stone at b2
    EXPECT_EQ(Diagram(g.t),
              ".XO......\n"
              "X.XO.....\n"
              ".XO......\n"
              ".........\n"
              ".........\n"
              ".........\n"
              ".........\n"
              ".........\n"
              "........X\n");
    EXPECT_EQ(PositionOf(g.t).prisonersBlack, 1u);
    EXPECT_FALSE(g.Play(1u, 1u));  // the ko
    uint32_t number = 0;
    ASSERT_EQ(g.Ask(&number), 0u);
    EXPECT_EQ(number, 9u);
    EXPECT_EQ(g.t.PendingUndo(9), unsigned(GO_SIDE_BLACK));
    EXPECT_EQ(g.t.PendingUndo(8), unsigned(GO_SIDE_NONE));
    EXPECT_NE(g.Ask(), 0u);  // one request at a time
    g.t.AnswerUndo(true, 0);
    EXPECT_EQ(PositionOf(g.t), before);
    EXPECT_EQ(g.t.GetMoveCount(), 8u);
    // Black may play elsewhere now, and white retake nothing.
    ASSERT_TRUE(g.Play(5u, 5u));
}

TEST(Undo, OncePerMoveOnlyTheLastMoverNotWhileScoring) {
    Table g(9);
    EXPECT_EQ(g.Ask(), uint32_t(kWhyBadRequest));  // nothing to take back
    ASSERT_TRUE(g.Play(2, 2));
    uint32_t n = 0;
    EXPECT_EQ(g.t.AskUndo(GO_SIDE_WHITE, n), uint32_t(kWhyBadRequest));  // not white's move
    ASSERT_EQ(g.Ask(), 0u);
    g.t.AnswerUndo(false, 0);
    EXPECT_EQ(g.t.GetMoveCount(), 1u);
    EXPECT_EQ(g.Ask(), uint32_t(kWhyBadRequest));  // declined once: not again for that move
    ASSERT_TRUE(g.Play(3, 3));
    ASSERT_EQ(g.Ask(), 0u);
    ASSERT_TRUE(g.Play(4, 4));  // black plays instead of answering: the request is void
    EXPECT_EQ(g.t.PendingUndo(2), unsigned(GO_SIDE_NONE));
    // A pass is taken back like a move.
    g.Pass();
    ASSERT_EQ(g.Ask(), 0u);
    g.t.AnswerUndo(true, 0);
    EXPECT_EQ(g.t.GetSideToMove(), unsigned(GO_SIDE_WHITE));
    EXPECT_EQ(g.t.GetMoveCount(), 3u);
    g.t.SetStatus(kGameWaiting);  // a seat is free
    EXPECT_EQ(g.Ask(), uint32_t(kWhyNotPlaying));
}

// Random games (with and without handicap): every undo gives back exactly the position
// that stood before the move, as the table had it then.
TEST(Undo, RandomGamesRewindToEachEarlierPosition) {
    std::mt19937 rng(27);
    for (int game = 0; game < 20; ++game) {
        const unsigned size = game % 2 == 0 ? 9 : 13;
        Table g(size, game % 3 == 0 ? 2 + unsigned(game) % 8 : 0);
        std::vector<Position> history;
        for (int move = 0; move < 120; ++move) {
            const Position now = PositionOf(g.t);
            bool played = false;
            for (int tries = 0; tries < 20 && !played; ++tries)
                played = g.Play(rng() % size, rng() % size);
            if (!played)
                g.Pass();
            history.push_back(now);
        }
        while (!history.empty()) {
            ASSERT_EQ(g.Ask(), 0u) << "game " << game << " move " << history.size();
            g.t.AnswerUndo(true, 0);
            ASSERT_EQ(PositionOf(g.t), history.back())
                << "game " << game << " move " << history.size();
            history.pop_back();
        }
        EXPECT_EQ(g.t.GetMoveCount(), 0u);
    }
}

// A restore from the handicap and the record reaches the same position as the game did.
TEST(Undo, RestoreFromTheRecord) {
    Table g(13, 3);
    for (auto [x, y] : {std::pair{6u, 6u}, {6u, 7u}, {7u, 7u}, {5u, 7u}})
        ASSERT_TRUE(g.Play(x, y));
    g.Pass();
    CGoInstance copy(13, 2);
    copy.Init();
    ASSERT_TRUE(copy.RestoreRecord(g.t.GetHandicap(), g.t.GetRecord()));
    EXPECT_EQ(PositionOf(copy), PositionOf(g.t));
    CGoInstance bad(13, 3);
    bad.Init();
    std::vector<EXT_MOVE_T> twice = {{GO_SIDE_BLACK, 1, 1, 0}, {GO_SIDE_WHITE, 1, 1, 0}};
    EXPECT_FALSE(bad.RestoreRecord(0, twice));  // a stone on a stone is no game
}

TEST(Handicap, SgfWritesHaAndAb) {
    CSgfRecord sgf(19);
    sgf.SetKomi(5);
    sgf.SetHandicap(3);
    sgf.AddMove(GO_SIDE_WHITE, 16, 16);
    const std::string text = sgf.ToString();
    EXPECT_NE(text.find("KM[0.5]"), std::string::npos) << text;
    EXPECT_NE(text.find("HA[3]AB[pd][dp][dd]"), std::string::npos) << text;
    EXPECT_NE(text.find(";W[qq]"), std::string::npos) << text;
    CSgfRecord even(19);
    even.SetHandicap(1);  // not a handicap: nothing written
    EXPECT_EQ(even.ToString().find("HA["), std::string::npos);
}

TEST(Handicap, LobbyListRoundTripAndRefusals) {
    const std::vector<EXT_LOBBY_HANDICAP_T> list = {{4, 2}, {9, 9}};
    const std::vector<uint8_t> wire = EncodeLobbyHandicaps(list);
    ASSERT_EQ(wire.size(), 24u);
    std::vector<EXT_LOBBY_HANDICAP_T> out;
    ASSERT_TRUE(DecodeLobbyHandicaps(wire.data(), wire.size(), out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].gameId, 9u);
    EXPECT_EQ(out[1].stones, 9u);
    auto broken = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> w = wire;
        w[at] = value;
        std::vector<EXT_LOBBY_HANDICAP_T> o;
        return DecodeLobbyHandicaps(w.data(), w.size(), o);
    };
    EXPECT_FALSE(broken(0, 151));  // another type
    EXPECT_FALSE(broken(4, 3));    // more entries than bytes
    EXPECT_FALSE(broken(8, 0));    // game id 0
    EXPECT_FALSE(broken(12, 1));   // one stone is no handicap
    EXPECT_FALSE(broken(20, 10));
    EXPECT_FALSE(DecodeLobbyHandicaps(wire.data(), wire.size() - 1, out));
    EXPECT_FALSE(DecodeLobbyHandicaps(nullptr, 0, out));
}
