// vexo-board's clocks: the server's record run down (main time, then periods), the text
// they show, and the window that redraws only the clocks' rectangle as they count down.
#include <gtest/gtest.h>

#include "board/board_app.h"
#include "board/clock_view.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"

using namespace vexo::board;
using namespace vexo::game;

namespace {

// 1 minute main time, 3 periods of 10 s; black has 5 s of main time left, white 40 s.
EXT_CLOCK_STATE_T Clock() {
    EXT_CLOCK_STATE_T c{};
    c.mainTimeS = 60;
    c.periodS = 10;
    c.periods = 3;
    c.blackMainMs = 5000;
    c.blackPeriodMs = 10000;
    c.blackPeriods = 3;
    c.whiteMainMs = 40000;
    c.whitePeriodMs = 10000;
    c.whitePeriods = 3;
    return c;
}

}  // namespace

TEST(BoardClock, MainTimeThenPeriodsForTheSideToMoveOnly) {
    const struct {
        int64_t elapsed;
        uint32_t main, period, periods;
        bool warning, out;
    } cases[] = {
        {0, 5000, 10000, 3, false, false}, {4000, 1000, 10000, 3, false, false},
        {5000, 0, 10000, 3, true, false},  {8000, 0, 7000, 3, true, false},
        {15000, 0, 10000, 2, true, false}, {34999, 0, 1, 1, true, false},
        {35000, 0, 0, 0, false, true},     {99000, 0, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        const SideClock s = ClockAfter(Clock(), GO_SIDE_BLACK, GO_SIDE_BLACK, c.elapsed);
        EXPECT_EQ(s.mainMs, c.main) << c.elapsed;
        EXPECT_EQ(s.periodMs, c.period) << c.elapsed;
        EXPECT_EQ(s.periods, c.periods) << c.elapsed;
        EXPECT_EQ(s.warning, c.warning) << c.elapsed;
        EXPECT_EQ(s.out, c.out) << c.elapsed;
    }
    // The side not to move keeps its time.
    EXPECT_EQ(ClockAfter(Clock(), GO_SIDE_WHITE, GO_SIDE_BLACK, 20000).mainMs, 40000u);
    // Without periods the last 10 s of the main time warn.
    EXPECT_TRUE(ClockAfter(EXT_CLOCK_STATE_T{60, 0, 0, 9000, 0, 0, 0, 0, 0}, GO_SIDE_BLACK,
                           GO_SIDE_BLACK, 0)
                    .warning);
}

TEST(BoardClock, Text) {
    EXPECT_EQ(ClockText(0), "0:00");
    EXPECT_EQ(ClockText(1), "0:01");  // a started second shows
    EXPECT_EQ(ClockText(59000), "0:59");
    EXPECT_EQ(ClockText(300000), "5:00");
    EXPECT_EQ(ClockText(3723000), "1:02:03");
    EXPECT_EQ(ClocksMarkup(Clock(), GO_SIDE_WHITE, 1000), "B 0:05 +3x10s  |  <b>W 0:39 +3x10s</b>");
    EXPECT_EQ(ClocksMarkup(Clock(), GO_SIDE_BLACK, 8000),
              "<b><font color=#B00000>B 0:07 (3 left)</font></b>  |  W 0:40 +3x10s");
}

// vexo-cli's words for both clocks (after each move and on `time`): main time, then the
// period under way, with the periods' number and length; the side to move marked.
TEST(BoardClock, ClocksInWords) {
    const struct {
        unsigned toMove;
        int64_t elapsed;
        const char* words;
    } kCases[] = {
        {GO_SIDE_BLACK, 0,
         "black 0:05 + 3 periods of 10 s (to move), white 0:40 + 3 periods of 10 s"},
        {GO_SIDE_BLACK, 8000,
         "black 0:07 of a 10 s period, 3 periods left (to move), white 0:40 + 3 periods of 10 s"},
        {GO_SIDE_BLACK, 26000,
         "black 0:09 of a 10 s period, 1 period left (to move), white 0:40 + 3 periods of 10 s"},
        {GO_SIDE_BLACK, 40000, "black out of time (to move), white 0:40 + 3 periods of 10 s"},
        {GO_SIDE_WHITE, 1000,
         "black 0:05 + 3 periods of 10 s, white 0:39 + 3 periods of 10 s (to move)"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(vexo::app::ClocksLine(Clock(), c.toMove, c.elapsed), c.words) << c.elapsed;
    }
    EXT_CLOCK_STATE_T plain{};  // main time only
    plain.mainTimeS = 300;
    plain.blackMainMs = plain.whiteMainMs = 300000;
    EXPECT_EQ(vexo::app::ClocksLine(plain, GO_SIDE_WHITE, 0), "black 5:00, white 5:00 (to move)");
}

// A timed game on a headless window: each second redraws the clock's rectangle on the
// card of the side to move and nothing else; the text counts down on the manual clock.
TEST(BoardClock, EachSecondRedrawsOnlyTheClocks) {
    vexo::platform::CManualClock clock(1000);
    ASSERT_TRUE(clock.IsInstalled());
    vexo::platform::CHostLoop loop;
    vexo::platform::CHeadlessWindow window(800, 720);
    AppOptions o;
    o.host = "localhost";
    o.name = "bob";
    BoardApp app(&loop, &window, o);
    app.Session().Connected();
    app.Session().Hello("bob");
    app.Receive(vexo::app::ServerMessage::Of(
        kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_WHITE, 9}));
    app.Receive(vexo::app::ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, GO_SIDE_BLACK}));
    app.Receive(
        vexo::app::ServerMessage::Of(kMsgClock, EXT_CLOCK_T{kMsgClock, 2, GO_SIDE_BLACK, Clock()}));
    loop.RunUntilIdle();
    // The window leaves room for the cards: each clock stands on its player's card.
    ASSERT_TRUE(app.Screen().HasCards());
    Label* clocks = app.Screen().CardClock(GO_SIDE_BLACK);
    Label* white = app.Screen().CardClock(GO_SIDE_WHITE);
    ASSERT_TRUE(clocks->IsVisible());
    EXPECT_FALSE(app.Screen().Clocks()->IsVisible());
    EXPECT_EQ(clocks->Text(), "<b>0:05 +3x10s</b>");
    EXPECT_EQ(white->Text(), "0:40 +3x10s");
    WRect r;
    clocks->GetRect(&r);
    for (int second = 1; second <= 3; ++second) {
        (void)window.TakeChangedRects();
        clock.Advance(1000);
        loop.RunUntilIdle();
        const auto changed = window.TakeChangedRects();
        ASSERT_FALSE(changed.empty()) << second;
        for (const auto& c : changed) {
            EXPECT_TRUE(c.left >= r.x && c.top >= r.y && c.right <= r.x + r.w &&
                        c.bottom <= r.y + r.h)
                << second << ": " << c.left << "," << c.top << " to " << c.right << "," << c.bottom;
        }
    }
    EXPECT_EQ(clocks->Text(), "<b>0:02 +3x10s</b>");
    // Once black's main time is gone its period runs, in the warning colour (a light red
    // that reads on the black card).
    clock.Advance(5000);
    loop.RunUntilIdle();
    EXPECT_EQ(clocks->Text(), "<b><font color=#FF9C94>0:07 (3 left)</font></b>");
    EXPECT_EQ(white->Text(), "0:40 +3x10s");
}

// A window too narrow for the cards: both clocks at the right of the message line.
TEST(BoardClock, ANarrowWindowShowsTheClocksOnTheMessageLine) {
    vexo::platform::CManualClock clock(1000);
    vexo::platform::CHostLoop loop;
    vexo::platform::CHeadlessWindow window(560, 720);
    AppOptions o;
    o.host = "localhost";
    o.name = "bob";
    BoardApp app(&loop, &window, o);
    app.Session().Connected();
    app.Session().Hello("bob");
    app.Receive(vexo::app::ServerMessage::Of(
        kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_WHITE, 9}));
    app.Receive(vexo::app::ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, GO_SIDE_BLACK}));
    app.Receive(
        vexo::app::ServerMessage::Of(kMsgClock, EXT_CLOCK_T{kMsgClock, 2, GO_SIDE_BLACK, Clock()}));
    loop.RunUntilIdle();
    ASSERT_FALSE(app.Screen().HasCards());
    ASSERT_TRUE(app.Screen().Clocks()->IsVisible());
    clock.Advance(1000);
    loop.RunUntilIdle();
    EXPECT_EQ(app.Screen().Clocks()->Text(), "<b>B 0:04 +3x10s</b>  |  W 0:40 +3x10s");
}
