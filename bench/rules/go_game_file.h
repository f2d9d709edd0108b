// Game files of the rules benchmarks: one game a line, each move "B x y", "W x y" or
// "B pass" / "W pass", moves separated by spaces (a ';' also separates). A game starts on
// an empty board; black is side 2, white side 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::bench {

struct GoFileMove {
    uint8_t side = 0;  // 2 black, 1 white
    bool pass = false;
    uint8_t x = 0, y = 0;
};

using GoFileGame = std::vector<GoFileMove>;

// Longest game a file may hold; longer lines are refused.
inline constexpr size_t kMaxFileGameMoves = 100000;

// Parses one line for a board of n lines. False with a reason in `error` for a token that
// is not a side, a missing or bad coordinate, a coordinate off the board or a game longer
// than kMaxFileGameMoves.
bool ParseGoGameLine(const std::string& line, unsigned n, GoFileGame& game, std::string& error);

// The line of a game (no newline).
std::string FormatGoGameLine(const GoFileGame& game);

// Every game of a file (blank lines skipped). False with "line N: reason" in `error`.
bool ReadGoGameFile(const std::string& path, unsigned n, std::vector<GoFileGame>& games,
                    std::string& error);

}  // namespace vexo::bench
