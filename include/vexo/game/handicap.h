// Handicap stones: the fixed points black's stones stand on before white's first move.
#pragma once

#include <cstdint>
#include <vector>

#include "vexo/core/export.h"

namespace vexo::game {

constexpr unsigned kMinHandicap = 2;
constexpr unsigned kMaxHandicap = 9;
// Komi of a handicap game unless the creator gives another, in tenths of a point.
constexpr int32_t kHandicapKomiTenths = 5;

// A point of the board.
struct GoPoint {
    unsigned x;  // column from the left, from 0
    unsigned y;  // row from the top, from 0
};

// True when a game on `size` lines may have `stones` handicap stones: 0 (an even game), or
// 2..9 on 9, 13 or 19 lines.
VEXO_API bool IsValidHandicap(unsigned size, unsigned stones);
// The fixed points of `stones` handicap stones on `size` lines, in the order they are
// given out (the star points of the corners first, then the sides, then the centre), as
// the Go Text Protocol's fixed_handicap places them; empty when !IsValidHandicap or 0.
VEXO_API std::vector<GoPoint> HandicapPoints(unsigned size, unsigned stones);

}  // namespace vexo::game
