// vexo-board's board view on a 19-line game with 200 stones in a 1024 x 768 window: a
// full redraw, the redraw after one move (only the changed points), and the time from a
// server's move message (posted to the UI thread as the server link posts it) to the
// stone in the window, p50 and p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <random>
#include <thread>
#include <vector>

#include "board/board_app.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/protocol.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/window.h"

using namespace vexo::game;
using vexo::app::ServerMessage;
using vexo::board::BoardApp;
using vexo::board::BoardPicture;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kLines = 19;
constexpr int kStones = 200;

// The points of a game in a fixed random order, black and white in turn.
std::vector<unsigned> Points() {
    std::vector<unsigned> p(kLines * kLines);
    for (unsigned i = 0; i < p.size(); ++i) {
        p[i] = i;
    }
    std::mt19937 rng(7);
    std::shuffle(p.begin(), p.end(), rng);
    return p;
}

ServerMessage MoveMessage(unsigned i, unsigned point) {
    const unsigned side = i % 2 == 0 ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    return ServerMessage::Of(
        kMsgMoveChessMade,
        EVENT_MOVE_CHESS_T{kMsgMoveChessMade, side, point % kLines, point / kLines, 0, 2, 0});
}
ServerMessage TurnMessage(unsigned i) {
    return ServerMessage::Of(kMsgNextTurn,
                             EVENT_NEXT_TURN_T{0, i % 2 == 0 ? GO_SIDE_WHITE : GO_SIDE_BLACK});
}

vexo::board::AppOptions Options() {
    vexo::board::AppOptions o;
    o.host = "localhost";
    o.name = "bench";
    return o;
}

// A board app without a connection, fed the messages of a game: watching as a third
// player would (it plays neither side's moves itself).
struct Game {
    vexo::platform::CHostLoop loop;
    vexo::platform::CHeadlessWindow window{1024, 768};
    BoardApp app{&loop, &window, Options()};
    std::vector<unsigned> points = Points();
    unsigned played = 0;

    void Begin() {
        app.Session().Connected();
        app.Session().Hello("bench");
        app.Receive(ServerMessage::Of(
            kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_WHITE, kLines}));
        played = 0;
    }
    // One move (13) and the turn after it (34).
    void Next() {
        app.Receive(MoveMessage(played, points[played]));
        app.Receive(TurnMessage(played));
        ++played;
    }
    int Stones() {
        int n = 0;
        for (uint8_t s : app.Screen().Board().Picture().stones) {
            n += s != 0;
        }
        return n;
    }
};

void BM_BoardFullRedraw(benchmark::State& state) {
    Game g;
    g.Begin();
    while (int(g.played) < kStones) {
        g.Next();
    }
    if (g.Stones() != kStones) {
        state.SkipWithError("the game did not reach 200 stones");
        return;
    }
    for (auto _ : state) {
        g.app.Screen().Board().RepaintAll();
    }
}
BENCHMARK(BM_BoardFullRedraw)->Unit(benchmark::kMicrosecond);

// One stone comes and goes at a free point, the last-move ring moving with it.
void BM_BoardRedrawAfterOneMove(benchmark::State& state) {
    Game g;
    g.Begin();
    while (int(g.played) < kStones) {
        g.Next();
    }
    const BoardPicture before = g.app.Screen().Board().Picture();
    BoardPicture after = before;
    const unsigned free = g.points[kStones];
    after.stones[free] = GO_SIDE_BLACK;
    after.lastX = free % kLines;
    after.lastY = free / kLines;
    bool on = false;
    for (auto _ : state) {
        on = !on;
        g.app.Screen().Board().Show(on ? after : before);
    }
}
BENCHMARK(BM_BoardRedrawAfterOneMove)->Unit(benchmark::kMicrosecond);

// A thread posts each move message to the loop as the server link's handling thread
// does; the loop (this thread) hands it to the app, which repaints into the window before
// the task returns. Samples moves 200 to 300 of several games.
void BM_MoveMessageToScreen(benchmark::State& state) {
    std::vector<double> us;
    for (auto _ : state) {
        state.PauseTiming();
        Game g;
        g.Begin();
        while (int(g.played) < kStones) {
            g.Next();
        }
        state.ResumeTiming();
        CMutex mu;
        std::condition_variable cv;
        unsigned done = 0;  // guarded by mu
        std::vector<double> times(100);
        std::thread feeder([&] {
            for (unsigned k = 0; k < 100; ++k) {
                const unsigned i = g.played + k;
                const Clock::time_point sent = Clock::now();
                g.loop.Post([&g, &times, &mu, &cv, &done, i, k, sent] {
                    g.app.Receive(MoveMessage(i, g.points[i]));
                    times[k] =
                        std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
                    g.app.Receive(TurnMessage(i));
                    {
                        CLockGuard l(mu);
                        ++done;
                    }
                    cv.notify_all();
                });
                // The next message after this one is on screen, as a peer's next move.
                CLockGuard l(mu);
                CCondWait(cv, mu, [&]() VEXO_REQUIRES(mu) { return done == k + 1; });
            }
            g.loop.Post([&g] { g.loop.Quit(); });
        });
        g.loop.Run();
        feeder.join();
        us.insert(us.end(), times.begin(), times.end());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}
BENCHMARK(BM_MoveMessageToScreen)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
