// vexo-board's board animations on the manual clock, fed the server's messages of a game
// (no server): mid-way the new stone is on its way down to its point and, once it has
// landed, the stone it captured is shrinking; afterwards the window holds exactly the
// picture drawn without animation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_app.h"
#include "board/board_geometry.h"
#include "board/board_screen.h"
#include "board/stone_art.h"
#include "support/png_compare.h"
#include "support/test_font.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/game/protocol.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"

using namespace vexo::game;
using vexo::app::ServerMessage;
using vexo::board::BoardGeometry;
using vexo::testing::Image;

namespace {

constexpr int kWidth = 800, kHeight = 720;
constexpr int kTick = 16;

// Columns and rows of a 9-line board from the top left.
struct Point {
    unsigned x, y;
};
constexpr Point kD5{3, 4}, kE5{4, 4}, kF5{5, 4}, kE6{4, 3}, kE4{4, 5};

std::vector<ServerMessage> Opening() {
    std::vector<ServerMessage> m;
    m.push_back(ServerMessage::Of(kMsgStartGame,
                                  EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_WHITE, 9}));
    auto move = [&m](unsigned side, Point p) {
        m.push_back(ServerMessage::Of(
            kMsgMoveChessMade, EVENT_MOVE_CHESS_T{kMsgMoveChessMade, side, p.x, p.y, 0, 2, 0}));
        m.push_back(ServerMessage::Of(
            kMsgNextTurn,
            EVENT_NEXT_TURN_T{0, side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK}));
    };
    // White's E5 is surrounded on three sides by black.
    move(GO_SIDE_BLACK, kD5);
    move(GO_SIDE_WHITE, kE5);
    move(GO_SIDE_BLACK, kF5);
    move(GO_SIDE_WHITE, Point{0, 0});
    move(GO_SIDE_BLACK, kE6);
    move(GO_SIDE_WHITE, Point{8, 8});
    return m;
}

// Black's E4 takes E5, in the server's order: the dead group, the turn, the move.
std::vector<ServerMessage> Capture() {
    EVENT_DRAGON_DEAD_T dead{};
    dead.side = GO_SIDE_WHITE;
    const unsigned bit = kE5.x + kE5.y * 9;
    dead.bitmap[bit / 32] = 1u << (bit % 32);
    return {
        ServerMessage::Of(kMsgDragonDead, dead),
        ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, GO_SIDE_WHITE}),
        ServerMessage::Of(kMsgMoveChessMade, EVENT_MOVE_CHESS_T{kMsgMoveChessMade, GO_SIDE_BLACK,
                                                                kE4.x, kE4.y, 0, 2, 0})};
}

// A board app on a headless window, fed without a connection.
class Fed {
  public:
    explicit Fed(bool animate) : app_(&loop_, &window_, Options(animate)) {
        app_.Session().Connected();
        app_.Session().Hello("bob");
    }
    void Feed(const std::vector<ServerMessage>& messages) {
        for (const ServerMessage& m : messages) {
            app_.Receive(m);
        }
        loop_.RunUntilIdle();
    }
    // The engine's ticks, each one's widget work applied before the next, as vexo-board
    // runs them headless.
    void Ticks(vexo::platform::CManualClock& clock, int n) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(kTick);
            loop_.RunUntilIdle();
        }
    }
    Image Shot(const std::string& name) {
        const std::string path = ::testing::TempDir() + "vexo_board_motion_" + name + ".png";
        Image img;
        EXPECT_TRUE(window_.WritePng(path.c_str()));
        EXPECT_TRUE(vexo::testing::ReadPngFile(path, &img)) << path;
        return img;
    }
    vexo::board::BoardApp& App() { return app_; }
    vexo::platform::CHostLoop& Loop() { return loop_; }

  private:
    static vexo::board::AppOptions Options(bool animate) {
        vexo::board::AppOptions o;
        o.host = "localhost";
        o.name = "bob";
        o.animate = animate;
        return o;
    }
    vexo::platform::CHostLoop loop_;
    vexo::platform::CHeadlessWindow window_{kWidth, kHeight};
    vexo::board::BoardApp app_;
};

// The engine's widget work goes to the loop while this lives, as in vexo-board.
struct UiLoop {
    explicit UiLoop(vexo::platform::CHostLoop* loop) { vexo::animation::SetUiLoop(loop); }
    ~UiLoop() { vexo::animation::SetUiLoop(nullptr); }
};

TEST(BoardMotion, StoneDropsCaptureShrinksAndTheEndIsTheStillPicture) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    vexo::platform::CManualClock clock;
    const BoardGeometry g(vexo::board::ScreenLayout::For(kWidth, kHeight).board, 9);
    const int c = g.Cell();
    const uint32_t wood = 0xDCB35C;  // kWoodColour as a picture holds it
    auto dark = [](uint32_t v) { return (v >> 16 & 0xFF) < 0x60 && (v & 0xFF) < 0x60; };
    auto light = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xC0 && (v & 0xFF) > 0xC0; };

    Image still;
    {
        Fed plain(false);
        plain.Feed(Opening());
        plain.Feed(Capture());
        still = plain.Shot("still");
    }
    ASSERT_EQ(still.width, kWidth);
    // The still picture has the stone at E4 and E5 empty.
    EXPECT_EQ(still.At(g.PixelX(kE4.x), g.PixelY(kE4.y)), vexo::board::kBlackStoneCentre);
    EXPECT_EQ(still.At(g.PixelX(kE5.x) + c / 5, g.PixelY(kE5.y) + c / 5), wood);

    Fed moving(true);
    UiLoop ui(&moving.Loop());
    moving.Feed(Opening());
    moving.Ticks(clock, 60);  // the opening's stones have landed
    moving.Feed(Capture());

    // Three ticks in: E4 is still empty, the black stone is in the air between the two
    // rows, and the white stone at E5 has not begun to go.
    moving.Ticks(clock, 3);
    const Image falling = moving.Shot("falling");
    EXPECT_EQ(falling.At(g.PixelX(kE4.x) + c / 5, g.PixelY(kE4.y) + c / 5), wood);
    int stoneAbove = 0;
    for (int y = g.PixelY(kE5.y) + c / 2; y < g.PixelY(kE4.y) - c / 4; ++y) {
        stoneAbove += dark(falling.At(g.PixelX(kE4.x) + c / 5, y));
    }
    EXPECT_GT(stoneAbove, 0);
    EXPECT_TRUE(light(falling.At(g.PixelX(kE5.x), g.PixelY(kE5.y) - g.StoneRadius() * 3 / 4)));

    // Landed, and the captured stone zooms out: its middle is still white, its rim is
    // wood already.
    int shrinking = -1;
    for (int t = 0; t < 30 && shrinking < 0; ++t) {
        moving.Ticks(clock, 1);
        const Image img = moving.Shot("shrinking");
        const int x = g.PixelX(kE5.x), y = g.PixelY(kE5.y), r = g.StoneRadius();
        if (img.At(g.PixelX(kE4.x), g.PixelY(kE4.y)) == vexo::board::kBlackStoneCentre &&
            light(img.At(x + 2, y + 2)) && img.At(x + r * 3 / 4, y + 3) == wood) {
            shrinking = t;
        }
    }
    EXPECT_GE(shrinking, 0) << "no picture showed E5 shrinking";

    // Once everything has landed: the same pixels as without animation.
    moving.Ticks(clock, 60);
    EXPECT_FALSE(moving.App().Screen().Board().Animating());
    const Image end = moving.Shot("end");
    ASSERT_EQ(end.width, still.width);
    int differ = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            differ += end.At(x, y) != still.At(x, y);
        }
    }
    EXPECT_EQ(differ, 0);
}

}  // namespace
