// Reading a Go game record in SGF (FF[4], and the FF[3] records older programs write): the
// main line of the first game, its setup stones, moves and comments. Variations are
// skipped, and counted so that a viewer can say so. Plain data, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vexo::app {

// Bounds on what a record may hold: what a reader allocates stays within them.
inline constexpr size_t kMaxSgfBytes = 4u << 20;
inline constexpr size_t kMaxSgfNodes = 10000;
inline constexpr unsigned kMaxSgfBoard = 25;  // the letters of the usual notation

struct SgfPoint {
    unsigned x, y;  // column from the left, row from the top, from 0
};

// One node of the main line: a move (or pass), setup stones, a comment, or all three.
struct SgfNode {
    unsigned side = 0;  // side of the move: 2 black, 1 white; 0 no move
    bool pass = false;
    unsigned x = 0, y = 0;
    std::vector<SgfPoint> addBlack, addWhite, addEmpty;
    std::string comment;
};

struct SgfGame {
    unsigned size = 19;
    int komiTenths = 0;  // KM, rounded to tenths
    unsigned handicap = 0;
    std::string black, white, result, date;
    std::vector<SgfNode> nodes;    // the root first
    size_t skippedVariations = 0;  // variations and further games left out
};

// Parses an SGF record. False with a sentence in error ("line 3: ...") when the text is
// not SGF, is not a game of Go, holds a board larger than kMaxSgfBoard or not square, a
// point off the board, or passes the bounds above; out is then left as it was.
bool ParseSgf(const std::string& text, SgfGame& out, std::string& error);

}  // namespace vexo::app
