// The parts of vexo-board that need no server: where points lie on the board, the area
// shown while scoring, what a repaint must cover, and the script reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_geometry.h"
#include "board/board_picture.h"
#include "board/board_script.h"
#include "board/script_target.h"

using namespace vexo::board;

namespace {

TEST(BoardGeometry, PixelsAndPointsAgreeAtEverySize) {
    for (unsigned n : {9u, 13u, 19u}) {
        for (const WRect& area : {WRect(0, 0, 400, 400), WRect(37, 90, 1000, 700)}) {
            const BoardGeometry g(area, n);
            ASSERT_GE(g.Cell(), 2);
            // The grid and its margin fit in the area.
            EXPECT_GE(g.PixelX(0) - g.Cell(), area.x);
            EXPECT_LE(g.PixelX(n - 1) + g.Cell(), area.x + area.w);
            EXPECT_LE(g.PixelY(n - 1) + g.Cell(), area.y + area.h);
            for (unsigned y = 0; y < n; ++y) {
                for (unsigned x = 0; x < n; ++x) {
                    unsigned px = 99, py = 99;
                    // The point itself and a pixel just short of half a cell away.
                    const int near = g.Cell() / 2 - 1;
                    ASSERT_TRUE(g.PointAt(g.PixelX(x), g.PixelY(y), px, py));
                    EXPECT_EQ(px, x);
                    EXPECT_EQ(py, y);
                    ASSERT_TRUE(g.PointAt(g.PixelX(x) + near, g.PixelY(y) - near, px, py));
                    EXPECT_EQ(px, x);
                    EXPECT_EQ(py, y);
                }
            }
            unsigned px = 0, py = 0;
            EXPECT_FALSE(g.PointAt(g.PixelX(0) - g.Cell(), g.PixelY(0), px, py));
            EXPECT_FALSE(g.PointAt(g.PixelX(n - 1) + g.Cell(), g.PixelY(0), px, py));
        }
    }
}

TEST(BoardGeometry, StarPoints) {
    struct Case {
        unsigned n;
        int count;
        unsigned firstLine;
    };
    const Case cases[] = {{19, 9, 3}, {13, 9, 3}, {9, 5, 2}, {10, 4, 2}, {5, 0, 0}};
    for (const Case& c : cases) {
        const BoardGeometry g(WRect(0, 0, 500, 500), c.n);
        unsigned xs[9], ys[9];
        ASSERT_EQ(g.StarPoints(xs, ys), c.count) << c.n;
        if (c.count > 0) {
            EXPECT_EQ(xs[0], c.firstLine);
            EXPECT_EQ(ys[0], c.firstLine);
        }
    }
}

// A position from rows of X (black), O (white), x / o (marked dead) and . (empty).
struct Position {
    unsigned n = 0;
    std::vector<uint8_t> stones, dead;
};
Position Parse(const std::vector<std::string>& rows) {
    Position p;
    p.n = unsigned(rows.size());
    for (const std::string& row : rows) {
        for (char c : row) {
            p.stones.push_back(c == 'X' || c == 'x' ? 2 : c == 'O' || c == 'o' ? 1 : 0);
            p.dead.push_back(c == 'x' || c == 'o');
        }
    }
    return p;
}
std::string Draw(unsigned n, const std::vector<uint8_t>& area) {
    std::string s;
    for (unsigned i = 0; i < area.size(); ++i) {
        s += area[i] == 2 ? 'b' : area[i] == 1 ? 'w' : '-';
        if (i % n == n - 1) {
            s += '\n';
        }
    }
    return s;
}

TEST(BoardArea, RegionsTouchingOneSideOnly) {
    // Black walls off the left, white the right; the dead white stone inside black's
    // area counts for black; the middle column of empties touches both.
    const Position p = Parse({
        "..X.O",
        ".oX.O",
        "..X.O",
        "XXX.O",
        ".....",
    });
    EXPECT_EQ(Draw(p.n, AreaOf(p.n, p.stones, p.dead)),
              "bb---\n"
              "bb---\n"
              "bb---\n"
              "-----\n"
              "-----\n");
    const Position q = Parse({
        "..X..",
        ".XOO.",
        "..X..",
        "XXX..",
        "....O",
    });
    // No dead stones: the corner inside black's wall is black's; the rest touches both.
    EXPECT_EQ(Draw(q.n, AreaOf(q.n, q.stones, q.dead)),
              "bb---\n"
              "b----\n"
              "bb---\n"
              "-----\n"
              "-----\n");
}

TEST(BoardPicture, ChangedPointsAreWhatARepaintCovers) {
    BoardPicture a;
    a.n = 3;
    a.stones.assign(9, 0);
    a.dead.assign(9, 0);
    BoardPicture b = a;
    EXPECT_TRUE(ChangedPoints(a, b).empty());
    b.stones[4] = 2;  // a stone at the centre, which becomes the last move
    b.lastX = b.lastY = 1;
    a.lastX = 0;
    a.lastY = 2;  // the ring leaves (0, 2)
    b.ghostX = 2;
    b.ghostY = 0;
    b.ghostSide = 1;
    EXPECT_EQ(ChangedPoints(a, b), (std::vector<unsigned>{2, 4, 6}));
}

TEST(BoardScript, ReadsStepsAndRefusesBadLines) {
    std::vector<BoardStep> steps;
    std::string error;
    ASSERT_TRUE(
        ParseBoardScript("# a comment\n\nclick 10 20\nkey P\nkey Return\ntick 250\nshot end_1\n"
                         "wait-event turn\nwait-event end 30000\nmove 1 2\n",
                         steps, error))
        << error;
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[0].kind, BoardStep::Kind::kInput);
    EXPECT_EQ(steps[0].events.size(), 3u);  // there, down, up
    EXPECT_EQ(steps[1].events[0].key, uint32_t('P'));
    EXPECT_EQ(steps[3].kind, BoardStep::Kind::kTick);
    EXPECT_EQ(steps[3].ms, 250u);
    EXPECT_EQ(steps[4].name, "end_1");
    EXPECT_EQ(steps[5].name, "turn");
    EXPECT_EQ(steps[5].ms, 10000u);
    EXPECT_EQ(steps[6].ms, 30000u);

    const char* bad[] = {"click 10",
                         "click 10 20 30",
                         "key",
                         "key Hyper",
                         "tick -1",
                         "tick 600001",
                         "shot ../x",
                         "shot",
                         "wait-event",
                         "wait-event nap",
                         "wait-event turn 0",
                         "jump 1 2",
                         "click-point",
                         "click-point D4 D5",
                         "move-point D1234",
                         "click-button"};
    for (const char* line : bad) {
        EXPECT_FALSE(ParseBoardScript(std::string("shot ok\n") + line + "\n", steps, error))
            << line;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
        EXPECT_TRUE(steps.empty());
    }
}

// The steps that name a point or a button, and the point names themselves.
TEST(BoardScript, NamedPointsAndButtons) {
    std::vector<BoardStep> steps;
    std::string error;
    ASSERT_TRUE(
        ParseBoardScript("click-point D4\nmove-point q16\nclick-button Keep playing\n"
                         "click-button Komi right\nclick-button 9 lines left\n",
                         steps, error))
        << error;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].kind, BoardStep::Kind::kPoint);
    EXPECT_TRUE(steps[0].click);
    EXPECT_FALSE(steps[1].click);
    EXPECT_EQ(steps[2].kind, BoardStep::Kind::kButton);
    EXPECT_EQ(steps[2].name, "Keep playing");
    EXPECT_EQ(steps[2].part, 0);
    EXPECT_EQ(steps[3].name, "Komi");
    EXPECT_EQ(steps[3].part, 1);
    EXPECT_EQ(steps[4].name, "9 lines");
    EXPECT_EQ(steps[4].part, -1);

    // Column letters skip I; rows count from the bottom.
    const struct {
        const char* name;
        unsigned n;
        bool ok;
        unsigned x, y;
    } cases[] = {{"A1", 9, true, 0, 8},   {"J9", 9, true, 8, 0},    {"j9", 9, true, 8, 0},
                 {"D4", 19, true, 3, 15}, {"T19", 19, true, 18, 0}, {"I5", 9, false, 0, 0},
                 {"K5", 9, false, 0, 0},  {"A10", 9, false, 0, 0},  {"A0", 9, false, 0, 0},
                 {"5A", 9, false, 0, 0},  {"A", 9, false, 0, 0},    {"D4", 0, false, 0, 0}};
    for (const auto& c : cases) {
        unsigned x = 99, y = 99;
        EXPECT_EQ(vexo::board::ParsePointName(c.name, c.n, x, y), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(x, c.x) << c.name;
            EXPECT_EQ(y, c.y) << c.name;
        }
    }
}

}  // namespace
