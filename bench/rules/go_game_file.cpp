// Reading and writing the rules benchmarks' game files, one game a line.
#include "go_game_file.h"

#include <charconv>
#include <fstream>

namespace vexo::bench {

namespace {

// The next token of `line` from `pos`, separators being spaces, tabs, '\r' and ';'.
bool NextToken(const std::string& line, size_t& pos, std::string_view& token) {
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == ';'; };
    // Runs of separators count as one, so "B 3 4; W" and a line ending in '\r' split cleanly.
    while (pos < line.size() && separator(line[pos])) {
        ++pos;
    }
    if (pos == line.size()) {
        return false;
    }
    size_t start = pos;
    while (pos < line.size() && !separator(line[pos])) {
        ++pos;
    }
    // The token is a view into `line`, valid only while that string lives unchanged. `pos` stays
    // on the separator after it, which the next call skips.
    token = std::string_view(line).substr(start, pos - start);
    return true;
}

bool ParseCoordinate(std::string_view token, unsigned n, uint8_t& out) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars stops at the first non-digit, so the end check is what refuses "3x"; a minus sign
    // already fails as unsigned. With n = 19 the range is 0 to 18, and n up to 256 keeps the cast
    // below lossless.
    if (ec != std::errc() || end != token.data() + token.size() || value >= n) {
        return false;
    }
    out = static_cast<uint8_t>(value);
    return true;
}

}  // namespace

bool ParseGoGameLine(const std::string& line, unsigned n, GoFileGame& game, std::string& error) {
    game.clear();
    size_t pos = 0;
    std::string_view token;
    while (NextToken(line, pos, token)) {
        // Tested only once another token is found, so a game of exactly kMaxFileGameMoves still
        // passes.
        if (game.size() == kMaxFileGameMoves) {
            error = "game longer than " + std::to_string(kMaxFileGameMoves) + " moves";
            return false;
        }
        GoFileMove move;
        if (token == "B") {
            move.side = 2;
        } else if (token == "W") {
            move.side = 1;
        } else {
            error = "expected B or W, found '" + std::string(token) + "'";
            return false;
        }
        if (!NextToken(line, pos, token)) {
            // `game` holds only finished moves, so size() + 1 is the 1-based number of the current
            // one.
            error = "move " + std::to_string(game.size() + 1) + " has no point";
            return false;
        }
        if (token == "pass") {
            move.pass = true;
        } else {
            std::string_view second;
            // The order matters: x comes from the token already read, and only then is y's token
            // fetched.
            if (!ParseCoordinate(token, n, move.x) || !NextToken(line, pos, second) ||
                !ParseCoordinate(second, n, move.y)) {
                error = "move " + std::to_string(game.size() + 1) + ": bad point for " +
                        std::to_string(n) + " lines";
                return false;
            }
        }
        game.push_back(move);
    }
    return true;
}

std::string FormatGoGameLine(const GoFileGame& game) {
    std::string line;
    // Only an estimate: "B 3 4" takes 6 characters with its space, "B 18 18" takes 8, and the
    // string grows if needed.
    line.reserve(game.size() * 7);
    for (const GoFileMove& m : game) {
        if (!line.empty()) {
            line += ' ';
        }
        line += m.side == 2 ? 'B' : 'W';
        if (m.pass) {
            line += " pass";
        } else {
            line += ' ';
            line += std::to_string(m.x);
            line += ' ';
            line += std::to_string(m.y);
        }
    }
    return line;
}

bool ReadGoGameFile(const std::string& path, unsigned n, std::vector<GoFileGame>& games,
                    std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // Cleared only after the open succeeds; a bad line later leaves the games read before it.
    games.clear();
    std::string line;
    // Blank lines are counted too, so the number in an error matches the file.
    for (unsigned number = 1; std::getline(in, line); ++number) {
        GoFileGame game;
        std::string reason;
        if (!ParseGoGameLine(line, n, game, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
        // A blank line parses as an empty game, so a game without moves does not survive writing
        // and reading back.
        if (!game.empty()) {
            games.push_back(std::move(game));
        }
    }
    return true;
}

}  // namespace vexo::bench
