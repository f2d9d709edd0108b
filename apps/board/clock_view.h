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

// The markup of side's clock for its card: "4:59 +3x30s", "0:07 (3 left)", the warning
// in warningColour ("#RRGGBB"), the side to move's in bold.
std::string SideClockMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned side, unsigned sideToMove,
                            int64_t elapsedMs, const std::string& warningColour = "#B00000");

// The markup of both clocks, the side to move's in bold, one in warning in red:
// "B 4:59 +3x30s  |  W 5:00 +3x30s".
std::string ClocksMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned sideToMove, int64_t elapsedMs);

}  // namespace vexo::board
