// Speed of the rules engine on 19x19: replaying random games through CLogicGo::Move with a
// callback installed, and the group scan and territory count on a full position.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vexo/rules/logic_go.h"

namespace {

constexpr unsigned kLines = 19;

struct Attempt {
    uint16_t x, y;
    uint8_t side;  // 0: a pass by the side to move
};

struct Game {
    std::vector<Attempt> attempts;
    unsigned accepted = 0;
};

struct CountingCallback : CGoCallBackInterface {
    unsigned killed = 0, turns = 0;
    void OnDragonKilled(CDragon* d) override { killed += d->GetSize(); }
    void OnNextTurn(unsigned) override { ++turns; }
};

// Random games from a fixed seed: mostly random empty points for the side to move, some
// attempts on any point (often occupied) or by the wrong side, which the engine refuses.
// A game ends after two passes in a row or 1200 accepted moves.
std::vector<Game> MakeGames(unsigned count, uint32_t seed, CLogicGo* lastPosition = nullptr) {
    std::mt19937 rng(seed);
    std::vector<Game> games(count);
    for (Game& g : games) {
        CountingCallback cb;
        CLogicGo go(kLines);
        go.init(kLines, &cb, 1);
        unsigned passes = 0, failures = 0;
        while (passes < 2 && g.accepted < 1200) {
            unsigned side = go.GetSideToMove() ? go.GetSideToMove() : GO_SIDE_BLACK;
            if (failures > 60) {
                go.UserPass(side);
                g.attempts.push_back({0, 0, 0});
                ++passes;
                failures = 0;
                continue;
            }
            unsigned x = rng() % kLines, y = rng() % kLines;
            if (rng() % 16 != 0) {
                for (int t = 0; t < 40 && !go.GetModel()->IsNull(x, y); ++t) {
                    x = rng() % kLines;
                    y = rng() % kLines;
                }
            }
            if (rng() % 32 == 0)
                side = 3 - side;
            g.attempts.push_back(
                {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint8_t>(side)});
            if (go.Move(x, y, side)) {
                ++g.accepted;
                passes = 0;
                failures = 0;
            } else {
                ++failures;
            }
        }
        if (lastPosition && &g == &games.back()) {
            lastPosition->init(kLines, nullptr, 1);
            for (const Attempt& a : g.attempts) {
                if (a.side)
                    lastPosition->Move(a.x, a.y, a.side);
            }
        }
    }
    return games;
}

const std::vector<Game>& Games() {
    static const std::vector<Game> games = MakeGames(32, 20261222);
    return games;
}

void BM_ReplayMoves(benchmark::State& state) {
    const auto& games = Games();
    CountingCallback cb;
    uint64_t accepted = 0, attempts = 0;
    for (auto _ : state) {
        for (const Game& g : games) {
            CLogicGo go(kLines);
            go.init(kLines, &cb, 1);
            for (const Attempt& a : g.attempts) {
                if (a.side == 0) {
                    go.UserPass(go.GetSideToMove());
                } else {
                    accepted += static_cast<unsigned>(go.Move(a.x, a.y, a.side));
                }
            }
            attempts += g.attempts.size();
        }
    }
    benchmark::DoNotOptimize(cb.killed);
    state.counters["accepted_moves"] =
        benchmark::Counter(static_cast<double>(accepted), benchmark::Counter::kIsRate);
    state.counters["attempts"] =
        benchmark::Counter(static_cast<double>(attempts), benchmark::Counter::kIsRate);
    state.counters["moves_per_game"] =
        benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()) /
                           static_cast<double>(games.size()));
}
BENCHMARK(BM_ReplayMoves)->Unit(benchmark::kMillisecond);

// A full position: the end of a random game, most points taken.
CLogicGo& FullPosition() {
    static CLogicGo go;
    static bool made = false;
    if (!made) {
        MakeGames(1, 7, &go);
        made = true;
    }
    return go;
}

void BM_CalDragons(benchmark::State& state) {
    CWeiQiModel* m = FullPosition().GetModel();
    for (auto _ : state) {
        m->CalDragons();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalDragons);

void BM_CalNULLDragons(benchmark::State& state) {
    CWeiQiModel* m = FullPosition().GetModel();
    for (auto _ : state) {
        CDragon black(GO_SIDE_BLACK, kLines), white(GO_SIDE_WHITE, kLines);
        m->CalNULLDragons(&black, &white);
        benchmark::DoNotOptimize(black.GetSize() + white.GetSize());
    }
}
BENCHMARK(BM_CalNULLDragons);

}  // namespace

BENCHMARK_MAIN();
