// The players' clocks as the window shows them: the server's last clock record run down
// (common/clock_state.h) and drawn as markup.
#pragma once

#include <cstdint>
#include <string>

#include "common/clock_state.h"
#include "vexo/game/protocol_ext.h"

namespace vexo::board {

using vexo::app::ClockAfter;
using vexo::app::ClockText;
using vexo::app::SideClock;

// The markup of both clocks, the side to move's in bold, one in warning in red:
// "B 4:59 +3x30s  |  W 5:00 +3x30s".
std::string ClocksMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned sideToMove, int64_t elapsedMs);

}  // namespace vexo::board
