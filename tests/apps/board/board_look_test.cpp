// vexo-board's look and layout: the game view with clocks running and chat open at four
// window sizes against golden pictures (pinned test font), the layout's use of the window
// (no part clipped, no part outside it, nothing overlapping), --scale growing the text,
// and the contrast of every text colour the view draws against its background.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <string>
#include <vector>

#include "board/board_app.h"
#include "board/board_screen.h"
#include "child_process.h"
#include "support/png_compare.h"
#include "support/test_font.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/theme.h"

using namespace vexo::board;
using namespace vexo::game;
using vexo::app::ServerMessage;
using vexo::testing::Image;

namespace {

const std::string kGolden = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/golden/";
const std::string kData = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/";

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_look_" + std::to_string(getpid()) + "_" + name;
}

// Rows of the window's top band (the status line) with dark ink in its left half.
int InkRows(const Image& img, int y0, int y1) {
    int rows = 0;
    for (int y = y0; y < y1 && y < img.height; ++y) {
        bool ink = false;
        for (int x = 0; x < img.width / 2 && !ink; ++x) {
            ink = (img.At(x, y) & 0xFF) < 0x60;
        }
        rows += ink;
    }
    return rows;
}

// Ten minutes main time, 3 periods of 30 s; black to move with 4:12 left.
EXT_CLOCK_STATE_T Clock() {
    EXT_CLOCK_STATE_T c{};
    c.mainTimeS = 600;
    c.periodS = 30;
    c.periods = 3;
    c.blackMainMs = 252000;
    c.blackPeriodMs = 30000;
    c.blackPeriods = 3;
    c.whiteMainMs = 307000;
    c.whitePeriodMs = 30000;
    c.whitePeriods = 3;
    return c;
}

ServerMessage Chat(const char* from, const char* text) {
    EXT_CHAT_T c;
    c.gameId = 2;  // the table the game's start names
    c.fromId = 1;
    std::snprintf(c.fromName, sizeof c.fromName, "%s", from);
    c.text = text;
    ServerMessage m;
    m.type = kMsgChat;
    m.data = EncodeChat(c);
    return m;
}

// A game of 9 lines seen by its white player: a few moves, the clocks running, chat.
//
//     A B C D E F G H J
//   9 . . . . . . . . .
//   8 . . . . . . . . .
//   7 . . X . . . O . .
//   6 . . . . . . . . .
//   5 . . . . X O . . .
//   4 . . . . O X . . .
//   3 . . O . . . X . .
//   2 . . . . . . . . .
//   1 . . . . . . . . .
struct Game {
    explicit Game(int w, int h, float scale = 1.0f) : window(w, h) {
        AppOptions o;
        o.host = "localhost";
        o.name = "bob";
        o.scale = scale;
        app = std::make_unique<BoardApp>(&loop, &window, o);
        app->Session().Connected();
        app->Session().Hello("bob");
        app->Receive(ServerMessage::Of(
            kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_WHITE, 9}));
        const unsigned moves[][2] = {{2, 2}, {6, 2}, {6, 6}, {2, 6},
                                     {4, 4}, {5, 4}, {5, 5}, {4, 5}};
        unsigned side = GO_SIDE_BLACK;
        for (const auto& m : moves) {
            app->Receive(ServerMessage::Of(
                kMsgMoveChessMade,
                EVENT_MOVE_CHESS_T{kMsgMoveChessMade, side, m[0], m[1], 0, 2, 0}));
            side = side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
            app->Receive(ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, side}));
        }
        app->Receive(
            ServerMessage::Of(kMsgClock, EXT_CLOCK_T{kMsgClock, 2, GO_SIDE_BLACK, Clock()}));
        app->Receive(Chat("alice", "good luck, have fun"));
        app->Receive(Chat("bob", "you too"));
        app->Receive(Chat("alice", "that corner is mine"));
        loop.RunUntilIdle();
    }
    Image Shot() { return vexo::testing::ImageOf(window.Framebuffer()); }

    vexo::platform::CManualClock clock{1000};
    vexo::platform::CHostLoop loop;
    vexo::platform::CHeadlessWindow window;
    std::unique_ptr<BoardApp> app;
};

bool Inside(const WRect& in, const WRect& out) {
    return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
           in.y + in.h <= out.y + out.h;
}

bool Apart(const WRect& a, const WRect& b) {
    WRect both;
    return a.w == 0 || b.w == 0 || !IntersectRect(&both, &a, &b);
}

}  // namespace

// The game view at each window size as its golden picture has it: board, both cards
// with their clocks, the chat pane and the buttons.
TEST(BoardLook, GameViewAtFourSizes) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    for (auto [w, h] : {std::pair{800, 600}, {1024, 720}, {1280, 800}, {1920, 1080}}) {
        Game g(w, h);
        g.clock.Advance(3000);  // three seconds of black's clock
        g.loop.RunUntilIdle();
        ASSERT_TRUE(g.app->Screen().HasCards()) << w << "x" << h;
        ASSERT_TRUE(g.app->Screen().HasChat()) << w << "x" << h;
        EXPECT_EQ(g.app->Screen().CardClock(GO_SIDE_BLACK)->Text(), "<b>4:09 +3x30s</b>");
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        EXPECT_TRUE(
            vexo::testing::MatchesGolden(g.Shot(), kGolden + "look_game_" + size + ".png", 24))
            << size;
    }
}

// The buttons' looks follow the mouse and the keyboard: hovered under the mouse (not
// while disabled), pressed while held, Tab walks the enabled ones with the focus ring
// and Space presses the focused one.
TEST(BoardLook, ButtonsHoverPressAndTakeTheFocus) {
    namespace w = vexo::widgets;
    Game g(1024, 720);
    BoardScreen& screen = g.app->Screen();
    Button& pass = screen.ActionButton(Action::kPass);
    Button& resign = screen.ActionButton(Action::kResign);
    ASSERT_FALSE(pass.IsEnabled());  // black to move: not ours
    auto centre = [](Button& b) {
        WRect r;
        b.GetRectAsScreen(&r);
        return std::pair{r.x + r.w / 2, r.y + r.h / 2};
    };
    auto mouse = [&](vexo::platform::InputType type, std::pair<int, int> at) {
        vexo::platform::InputEvent e;
        e.type = type;
        e.x = at.first;
        e.y = at.second;
        e.button = vexo::platform::MouseButton::kLeft;
        g.app->Input(e);
        g.loop.RunUntilIdle();
    };
    auto key = [&](uint32_t k) {
        vexo::platform::InputEvent e;
        e.type = vexo::platform::InputType::kKeyDown;
        e.key = k;
        g.app->Input(e);
        g.loop.RunUntilIdle();
    };
    mouse(vexo::platform::InputType::kMouseMove, centre(pass));
    EXPECT_FALSE(pass.IsHover());
    EXPECT_EQ(pass.State(), w::ControlState::kDisabled);
    mouse(vexo::platform::InputType::kMouseMove, centre(resign));
    EXPECT_TRUE(resign.IsHover());
    EXPECT_EQ(resign.State(), w::ControlState::kHover);
    mouse(vexo::platform::InputType::kMouseDown, centre(resign));
    EXPECT_EQ(resign.State(), w::ControlState::kPressed);
    mouse(vexo::platform::InputType::kMouseMove, {5, 5});  // dragged off: no longer held
    EXPECT_FALSE(resign.IsHover());
    mouse(vexo::platform::InputType::kMouseUp, {5, 5});
    EXPECT_EQ(resign.State(), w::ControlState::kNormal);
    EXPECT_FALSE(screen.ActionButton(Action::kConfirm).IsVisible());  // nothing ran
    mouse(vexo::platform::InputType::kMouseMove, centre(resign));     // back: hovered, not held
    EXPECT_EQ(resign.State(), w::ControlState::kHover);

    // Tab skips the disabled Pass: Resign first, then Score; Space presses Leave.
    key(vexo::platform::kKeyTab);
    EXPECT_EQ(screen.FocusedButton(), &resign);
    EXPECT_TRUE(resign.IsFocused());
    key(vexo::platform::kKeyTab);
    EXPECT_EQ(screen.FocusedButton(), &screen.ActionButton(Action::kScore));
    EXPECT_FALSE(resign.IsFocused());
    for (int i = 0; i < 3; ++i) {
        key(vexo::platform::kKeyTab);  // Leave, Save, then off the row
    }
    EXPECT_EQ(screen.FocusedButton(), nullptr);
    for (int i = 0; i < 3; ++i) {
        key(vexo::platform::kKeyTab);  // round again to Leave
    }
    Button& leave = screen.ActionButton(Action::kLeave);
    EXPECT_EQ(screen.FocusedButton(), &leave);
    int ran = 0;
    leave.onClick = [&ran] { ++ran; };
    key(vexo::platform::kKeySpace);
    EXPECT_EQ(ran, 1);
}

// At every size from 800 x 600 up, each part lies inside the window, apart from the
// others, the board square as large as the height allows, and the column of cards and
// chat taking the width the board leaves.
TEST(BoardLook, LayoutUsesTheWindow) {
    for (auto [w, h] :
         {std::pair{800, 600}, {1024, 720}, {1280, 800}, {1920, 1080}, {1600, 900}, {800, 720}}) {
        const ScreenLayout l = ScreenLayout::For(w, h);
        const WRect all(0, 0, w, h);
        const std::string at = std::to_string(w) + "x" + std::to_string(h);
        for (const WRect& r : {l.status, l.message, l.board, l.bar, l.black, l.white, l.chat}) {
            EXPECT_TRUE(Inside(r, all)) << at;
        }
        ASSERT_GT(l.cards.w, 0) << at;
        ASSERT_GT(l.chat.w, 0) << at;
        const std::vector<WRect> parts = {l.board, l.black, l.white, l.chat, l.bar, l.message};
        for (size_t i = 0; i < parts.size(); ++i) {
            for (size_t j = i + 1; j < parts.size(); ++j) {
                EXPECT_TRUE(Apart(parts[i], parts[j])) << at << ": parts " << i << " and " << j;
            }
        }
        // No empty band: the board fills the height between message and bar, the
        // column reaches the window's right edge and the bar.
        if (w * 10 >= h * 12) {  // (a window nearly square is short of width instead)
            EXPECT_GE(l.board.h, l.bar.y - (l.message.y + l.message.h) - 2 * l.gap) << at;
        }
        EXPECT_EQ(l.cards.x + l.cards.w, w - l.gap) << at;
        EXPECT_EQ(l.chat.y + l.chat.h, l.bar.y) << at;
        EXPECT_GE(l.black.w, l.text * 10) << at;  // a dozen characters a line
    }
}

// --scale grows the text and the lines that hold it; the window's size grows it too.
TEST(BoardLook, ScaleGrowsTheText) {
    EXPECT_EQ(ScreenLayout::TextPixels(1024, 720, 1.0f), 13);
    EXPECT_EQ(ScreenLayout::TextPixels(800, 600, 1.0f), 13);
    EXPECT_GT(ScreenLayout::TextPixels(1920, 1080, 1.0f),
              ScreenLayout::TextPixels(1280, 800, 1.0f));
    EXPECT_EQ(ScreenLayout::TextPixels(1024, 720, 1.5f), 20);
    EXPECT_EQ(ScreenLayout::For(1024, 720, 1.5f).line, 40);
    // Drawn: the status line's text takes more rows at 1.5 than at 1.
    ASSERT_TRUE(vexo::testing::PinTestFont());
    Game plain(1024, 720), big(1024, 720, 1.5f);
    const int small = InkRows(plain.Shot(), 0, ScreenLayout::For(1024, 720).line);
    const int large = InkRows(big.Shot(), 0, ScreenLayout::For(1024, 720, 1.5f).line);
    EXPECT_GT(small, 6);
    EXPECT_GE(large * 10, small * 14) << small << " rows of ink at 1, " << large << " at 1.5";
}

// vexo-board --scale as a user gives it: the review's status line in taller text at 2,
// and factors out of range refused.
TEST(BoardLook, ScaleFlagGrowsTheProgramsText) {
    std::ofstream(Temp("shot.script")) << "tick 100\nshot start\n";
    int rows[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string out = Temp("scale" + std::to_string(i));
        std::vector<std::string> args = {"--review",
                                         kData + "review.sgf",
                                         "--headless",
                                         "--script",
                                         Temp("shot.script"),
                                         "--out",
                                         out,
                                         "--font",
                                         vexo::testing::kTestFontPath,
                                         "--size",
                                         "1024x720"};
        if (i == 1) {
            args.insert(args.end(), {"--scale", "2"});
        }
        vexo::testing::ChildProcess board(VEXO_BOARD_PATH, args, Temp("scale.log"));
        ASSERT_EQ(board.Wait(), 0);
        Image img;
        ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/start.png", &img));
        rows[i] = InkRows(img, 0, ScreenLayout::For(1024, 720, i == 1 ? 2.0f : 1.0f).line);
    }
    EXPECT_GE(rows[1] * 10, rows[0] * 17) << rows[0] << " rows of ink at 1, " << rows[1] << " at 2";
    for (const char* bad : {"0.2", "5", "big", ""}) {
        vexo::testing::ChildProcess board(
            VEXO_BOARD_PATH, {"--review", kData + "review.sgf", "--scale", bad}, Temp("bad.log"));
        EXPECT_EQ(board.Wait(), 2) << bad;
    }
}

// The window's own scale with no --scale: the desktop's (GDK_SCALE) where SDL tells no
// density (its offscreen driver tells none); --scale overrides it.
TEST(BoardLook, TheWindowTakesTheDesktopsScaleUnlessToldOtherwise) {
    auto layoutOf = [](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--review", kData + "review.sgf", "--report",
                                         "--size",   "1024x720",           "--mute"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string log = Temp("window.log");
        vexo::testing::ChildProcess board(
            VEXO_BOARD_PATH, args, log, "/dev/null",
            {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "GDK_SCALE=2"});
        std::string line;
        for (int i = 0; i < 200 && line.empty(); ++i) {
            std::ifstream in(log);
            std::getline(in, line);
            if (line.rfind("layout ", 0) != 0) {
                line.clear();
                usleep(20000);
            }
        }
        board.Signal(SIGTERM);
        board.Wait();
        return line;
    };
    auto expected = [](float scale) {
        const ScreenLayout l = ScreenLayout::For(1024, 720, scale);
        const WRect b = l.board;
        return "layout 1024 720 board " + std::to_string(b.x) + " " + std::to_string(b.y) + " " +
               std::to_string(b.w) + " text " + std::to_string(l.text);
    };
    ASSERT_NE(expected(2.0f), expected(1.0f));
    EXPECT_EQ(layoutOf({}), expected(2.0f));
    EXPECT_EQ(layoutOf({"--scale", "1"}), expected(1.0f));
}

// Every text colour of the theme and of the board's own parts reads on its background
// at WCAG AA (4.5 : 1).
TEST(BoardLook, TextContrastIsAA) {
    namespace w = vexo::widgets;
    const w::Theme& t = w::DefaultTheme();
    std::vector<w::TextPair> pairs = w::ThemeTextPairs(t);
    pairs.push_back({"board coordinates on wood", 0x000000, 0xDCB35C});
    pairs.push_back({"clock warning on the black card", 0xFF9C94, t.dark});
    pairs.push_back({"bar caption on its floor", 0xE8E8E8, 0x202830});
    pairs.push_back({"disabled bar caption on its floor", 0x9A9A9A, 0x202830});
    pairs.push_back({"result on cream", t.text, 0xFFFAF0});
    for (const auto& p : pairs) {
        EXPECT_GE(w::ContrastRatio(p.text, p.background), 4.5)
            << p.use << ": " << w::MarkupColour(p.text) << " on " << w::MarkupColour(p.background);
    }
    // The arithmetic itself: black on white is 21, a colour on itself 1.
    EXPECT_NEAR(w::ContrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(w::ContrastRatio(0x777777, 0x777777), 1.0, 1e-9);
    EXPECT_NEAR(w::ContrastRatio(0x767676, 0xFFFFFF), 4.54, 0.01);
}
