// vexo-go-games: writes random legal games of Go, one a line, for the rules benchmarks.
//
//   vexo-go-games FILE [GAMES=2000] [SEED=1] [LINES=19]
//
// Every move is judged by the step-by-step reference rules of the test suite, never by the
// library, so a replay that refuses one of these moves shows a fault of the library. Each
// player picks a random empty point that is not one of its own one-point eyes (all
// neighbours its stones) and that the rules accept; with none left it passes. A game ends
// after two passes in a row, when a whole-board position comes back (the rules know only
// the simple ko, so random play can otherwise cycle for ever) or after 4 * LINES * LINES
// moves. Games are made on several threads, each from its own seed, so the file depends
// only on the arguments.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "go_game_file.h"
#include "go_reference.h"

using vexo::bench::GoFileGame;
using vexo::bench::GoFileMove;

namespace {

bool OwnEye(const goref::Board& b, unsigned x, unsigned y, unsigned side) {
    const unsigned n = b.n;
    return (y == 0 || b.Side(x, y - 1) == side) && (y + 1 == n || b.Side(x, y + 1) == side) &&
           (x == 0 || b.Side(x - 1, y) == side) && (x + 1 == n || b.Side(x + 1, y) == side);
}

// A hash of the stones on the board (random words per point and side).
uint64_t PositionHash(const goref::Board& b, const std::vector<uint64_t>& keys) {
    uint64_t h = 0;
    for (unsigned p = 0; p < b.n * b.n; ++p) {
        unsigned side = b.Side(p % b.n, p / b.n);
        if (side != 0) {
            h ^= keys[p * 2 + side - 1];
        }
    }
    return h;
}

GoFileGame MakeGame(unsigned n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> keys(2 * n * n);
    for (uint64_t& k : keys) {
        k = rng();
    }
    std::unordered_set<uint64_t> seen{0};
    goref::Engine ref(n, 1);
    ref.reporting = false;
    GoFileGame game;
    unsigned side = 2, passes = 0;
    std::vector<unsigned> candidates;
    while (passes < 2 && game.size() < 4 * n * n) {
        candidates.clear();
        for (unsigned p = 0; p < n * n; ++p) {
            if (ref.board.Side(p % n, p / n) == 0 && !OwnEye(ref.board, p % n, p / n, side)) {
                candidates.push_back(p);
            }
        }
        GoFileMove move;
        move.side = static_cast<uint8_t>(side);
        move.pass = true;
        while (!candidates.empty()) {
            size_t i = rng() % candidates.size();
            unsigned p = candidates[i];
            candidates[i] = candidates.back();
            candidates.pop_back();
            if (ref.Move(p % n, p / n, side)) {
                move.pass = false;
                move.x = static_cast<uint8_t>(p % n);
                move.y = static_cast<uint8_t>(p / n);
                break;
            }
        }
        if (move.pass) {
            // The first move of a game has no side to move yet; a pass there is still a
            // pass by black in the file.
            if (ref.sideToMove != 0) {
                ref.Pass(side);
            }
            ++passes;
        } else {
            passes = 0;
        }
        game.push_back(move);
        side = 3 - side;
        if (!move.pass && !seen.insert(PositionHash(ref.board, keys)).second) {
            break;
        }
    }
    return game;
}

bool ParseCount(const char* text, unsigned long long& out) {
    std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long games = 2000, seed = 1, lines = 19;
    if (argc < 2 || argc > 5 || (argc > 2 && !ParseCount(argv[2], games)) ||
        (argc > 3 && !ParseCount(argv[3], seed)) || (argc > 4 && !ParseCount(argv[4], lines)) ||
        games == 0 || games > 1000000 || lines < 2 || lines > 25) {
        std::fprintf(stderr, "usage: vexo-go-games FILE [GAMES=2000] [SEED=1] [LINES=19]\n");
        return 2;
    }
    const unsigned n = static_cast<unsigned>(lines);
    std::vector<GoFileGame> out(games);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t g; (g = next.fetch_add(1)) < out.size();) {
            out[g] = MakeGame(n, seed * 0x9E3779B97F4A7C15ull + g);
        }
    };
    unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(work);
    }
    for (std::thread& t : pool) {
        t.join();
    }
    std::ofstream file(argv[1], std::ios::trunc);
    for (const GoFileGame& game : out) {
        file << vexo::bench::FormatGoGameLine(game) << '\n';
    }
    file.close();
    if (!file) {
        std::fprintf(stderr, "vexo-go-games: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
