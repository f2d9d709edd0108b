// vexo-go-replay: the speed of the rules engine on recorded games.
//
//   vexo-go-replay FILE [REPEATS=5] [LINES=19] [nocallback|anyorder]
//
// Reads a game file (one game a line, see go_game_file.h), then replays every game on a
// fresh engine through CLogicGo::Move (passes through UserPass) with a callback installed
// that counts captured stones and turns (with "nocallback", none; with "anyorder", the same
// callback, which lets one move's captures come in any order), REPEATS times over. Prints the
// moves per second of the fastest and of the median round. Every move of the file must be accepted:
// the files come from the reference rules, so a refusal is a fault, reported with its place.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "go_game_file.h"
#include "vexo/rules/logic_go.h"

using vexo::bench::GoFileGame;
using vexo::bench::GoFileMove;

namespace {

struct CountingCallback : CGoCallBackInterface {
    uint64_t killed = 0, turns = 0;
    void OnDragonKilled(CDragon* d) override { killed += d->GetSize(); }
    void OnNextTurn(unsigned) override { ++turns; }
};

// One round over every game; false (with the place printed) on a refused move.
bool ReplayAll(const std::vector<GoFileGame>& games, unsigned n, CountingCallback* cb,
               bool anyOrder) {
    for (size_t g = 0; g < games.size(); ++g) {
        CLogicGo go;
        go.init(n, cb, 1);
        go.SetAnyReportOrder(anyOrder);
        const GoFileGame& game = games[g];
        for (size_t i = 0; i < game.size(); ++i) {
            const GoFileMove& m = game[i];
            int accepted = m.pass ? (go.GetSideToMove() == 0 ? 1 : go.UserPass(m.side))
                                  : go.Move(m.x, m.y, m.side);
            if (!accepted) {
                std::fprintf(stderr, "vexo-go-replay: game %zu move %zu (%s) refused\n", g + 1,
                             i + 1, m.pass ? "pass" : "stone");
                return false;
            }
        }
    }
    return true;
}

bool ParseCount(const char* text, unsigned long long& out) {
    std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long repeats = 5, lines = 19;
    const std::string_view mode = argc > 4 ? argv[4] : "";
    const bool withCallback = mode != "nocallback", anyOrder = mode == "anyorder";
    if (argc < 2 || argc > 5 || (argc > 2 && !ParseCount(argv[2], repeats)) ||
        (argc > 3 && !ParseCount(argv[3], lines)) ||
        (argc > 4 && mode != "nocallback" && mode != "anyorder") || repeats == 0 ||
        repeats > 1000 || lines < 2 || lines > GO_MAX_GAME_SIZE) {
        std::fprintf(stderr,
                     "usage: vexo-go-replay FILE [REPEATS=5] [LINES=19] [nocallback|anyorder]\n");
        return 2;
    }
    const unsigned n = static_cast<unsigned>(lines);
    std::vector<GoFileGame> games;
    std::string error;
    if (!vexo::bench::ReadGoGameFile(argv[1], n, games, error)) {
        std::fprintf(stderr, "vexo-go-replay: %s\n", error.c_str());
        return 1;
    }
    uint64_t moves = 0, passes = 0;
    for (const GoFileGame& game : games) {
        moves += game.size();
        passes += static_cast<uint64_t>(
            std::count_if(game.begin(), game.end(), [](const GoFileMove& m) { return m.pass; }));
    }
    std::vector<double> seconds;
    CountingCallback cb;
    for (unsigned long long r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        if (!ReplayAll(games, n, withCallback ? &cb : nullptr, anyOrder)) {
            return 1;
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    double best = seconds.front(), median = seconds[seconds.size() / 2];
    std::printf("%s; games %zu, moves %llu (passes %llu), captured stones %llu per round\n",
                !withCallback ? "without callback"
                : anyOrder    ? "with a callback, captures in any order"
                              : "with a callback",
                games.size(), static_cast<unsigned long long>(moves),
                static_cast<unsigned long long>(passes),
                static_cast<unsigned long long>(cb.killed / repeats));
    std::printf("best %.2f M moves/s, median %.2f M moves/s (%llu rounds)\n",
                static_cast<double>(moves) / best / 1e6, static_cast<double>(moves) / median / 1e6,
                repeats);
    return 0;
}
