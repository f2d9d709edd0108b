// vexo-board's game view at 1280 x 800 with both clocks running and the chat pane open
// (lines arriving, the player typing, a move now and then): the time of each frame of 16
// ms on the manual clock (the work the UI thread does for it, drawn into the window, the
// animation engine running as in the window),
// summed up per second of the game's time as p50 and p99, and p50 and p99 of the frames
// that drew something; beside it the same view with no clock and no chat, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "board/board_app.h"
#include "board/board_screen.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/input.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"

using namespace vexo::game;
using vexo::app::ServerMessage;
using vexo::board::BoardApp;
using Clock = std::chrono::steady_clock;
namespace p = vexo::platform;

namespace {

constexpr int kWidth = 1280, kHeight = 800, kSeconds = 20, kFrameMs = 16;

EXT_CLOCK_STATE_T Clocks() {
    EXT_CLOCK_STATE_T c{};
    c.mainTimeS = 600;
    c.periodS = 30;
    c.periods = 3;
    c.blackMainMs = c.whiteMainMs = 600000;
    c.blackPeriodMs = c.whitePeriodMs = 30000;
    c.blackPeriods = c.whitePeriods = 3;
    return c;
}

ServerMessage Chat(unsigned i) {
    EXT_CHAT_T c;
    c.gameId = 2;
    c.fromId = 1;
    std::snprintf(c.fromName, sizeof c.fromName, "alice");
    c.text = "line " + std::to_string(i) + " of the table's chat, long enough to matter";
    ServerMessage m;
    m.type = kMsgChat;
    m.data = EncodeChat(c);
    return m;
}

p::InputEvent Mouse(p::InputType type, int x, int y) {
    p::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = p::MouseButton::kLeft;
    return e;
}

// The animation engine's widget work goes to the loop while this lives.
class UiLoop {
  public:
    explicit UiLoop(p::CHostLoop* loop) { vexo::animation::SetUiLoop(loop); }
    ~UiLoop() { vexo::animation::SetUiLoop(nullptr); }
    UiLoop(const UiLoop&) = delete;
    UiLoop& operator=(const UiLoop&) = delete;
};

// Per second of game time, p50 and p99 of its frames; then the median of the p50s and
// the largest p99.
void Report(benchmark::State& state, std::vector<std::vector<double>>& seconds,
            std::vector<double>& drawn) {
    std::vector<double> p50, p99;
    for (auto& frames : seconds) {
        std::sort(frames.begin(), frames.end());
        if (!frames.empty()) {
            p50.push_back(frames[frames.size() / 2]);
            p99.push_back(frames[std::min(frames.size() - 1, frames.size() * 99 / 100)]);
        }
    }
    std::sort(p50.begin(), p50.end());
    if (!p50.empty()) {
        state.counters["p50_us"] = p50[p50.size() / 2];
        state.counters["p99_us_worst_second"] = *std::max_element(p99.begin(), p99.end());
        state.counters["frames_per_second"] = double(seconds.front().size());
    }
    // The frames that drew something, over the whole run.
    std::sort(drawn.begin(), drawn.end());
    state.counters["drawn_per_second"] = double(drawn.size()) / double(seconds.size());
    if (!drawn.empty()) {
        state.counters["drawn_p50_us"] = drawn[drawn.size() / 2];
        state.counters["drawn_p99_us"] = drawn[std::min(drawn.size() - 1, drawn.size() * 99 / 100)];
    }
}

// busy: clocks running and chat open (typing, lines, moves); else a still game view.
void RunGame(benchmark::State& state, bool busy) {
    std::vector<std::vector<double>> seconds(kSeconds);
    std::vector<double> drawn;
    for (auto _ : state) {
        p::CManualClock clock(1000);
        p::CHostLoop loop;
        p::CHeadlessWindow window(kWidth, kHeight);
        // The animation engine as the window runs it: a stone's landing and a capture's
        // zoom step on the manual clock's ticks.
        UiLoop ui(&loop);
        vexo::board::AppOptions o;
        o.host = "localhost";
        o.name = "bob";
        o.animate = true;
        BoardApp app(&loop, &window, o);
        app.Session().Connected();
        app.Session().Hello("bob");
        app.Receive(ServerMessage::Of(
            kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_WHITE, 19}));
        app.Receive(ServerMessage::Of(kMsgNextTurn, EVENT_NEXT_TURN_T{0, GO_SIDE_BLACK}));
        if (busy) {
            app.Receive(
                ServerMessage::Of(kMsgClock, EXT_CLOCK_T{kMsgClock, 2, GO_SIDE_BLACK, Clocks()}));
            // Into the chat field: typing from now on.
            const WRect chat = vexo::board::ScreenLayout::For(kWidth, kHeight).chat;
            const int fx = chat.x + chat.w / 2, fy = chat.y + chat.h - 10;
            app.Input(Mouse(p::InputType::kMouseDown, fx, fy));
            app.Input(Mouse(p::InputType::kMouseUp, fx, fy));
        }
        loop.RunUntilIdle();
        (void)window.TakeChangedRects();
        unsigned moves = 0, lines = 0;
        for (int s = 0; s < kSeconds; ++s) {
            for (int ms = 0; ms < 1000; ms += kFrameMs) {
                const Clock::time_point start = Clock::now();
                if (busy && ms % 250 < kFrameMs) {
                    p::InputEvent key;
                    key.type = p::InputType::kText;
                    key.text[0] = char('a' + ms / 250);
                    app.Input(key);
                }
                if (busy && s % 2 == 0 && ms == 496) {
                    app.Receive(Chat(lines++));
                }
                if (busy && s % 3 == 1 && ms == 752) {
                    const unsigned side = moves % 2 == 0 ? GO_SIDE_BLACK : GO_SIDE_WHITE;
                    const unsigned point = (moves * 7 + 3) % 361;
                    app.Receive(ServerMessage::Of(
                        kMsgMoveChessMade, EVENT_MOVE_CHESS_T{kMsgMoveChessMade, side, point % 19,
                                                              point / 19, 0, 2, 0}));
                    app.Receive(ServerMessage::Of(
                        kMsgNextTurn, EVENT_NEXT_TURN_T{0, side == GO_SIDE_BLACK ? GO_SIDE_WHITE
                                                                                 : GO_SIDE_BLACK}));
                    ++moves;
                }
                clock.Advance(kFrameMs);
                loop.RunUntilIdle();
                const double us =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                seconds[size_t(s)].push_back(us);
                if (!window.TakeChangedRects().empty()) {
                    drawn.push_back(us);
                }
            }
        }
    }
    Report(state, seconds, drawn);
}

void BM_GameViewClocksAndChat(benchmark::State& state) {
    RunGame(state, true);
}
BENCHMARK(BM_GameViewClocksAndChat)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GameViewStill(benchmark::State& state) {
    RunGame(state, false);
}
BENCHMARK(BM_GameViewStill)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
