// The players' clocks as the window shows them: the server's last clock record run down
// by the time since it came, for the side to move only (the server stays the authority:
// each of its records replaces the guess).
#pragma once

#include <cstdint>
#include <string>

#include "vexo/game/protocol_ext.h"

namespace vexo::board {

struct SideClock {
    uint32_t mainMs = 0, periodMs = 0, periods = 0;
    bool warning = false;  // the last 10 s of the main time (without periods) or of a period
    bool out = false;      // no time left
};

// The clock of `side` (1 white, 2 black) `elapsedMs` after record c came, sideToMove's
// time running: main time first, then each period in turn (a period used up is gone).
SideClock ClockAfter(const game::EXT_CLOCK_STATE_T& c, unsigned side, unsigned sideToMove,
                     int64_t elapsedMs);

// "4:59", "0:09", "1:02:03".
std::string ClockText(uint32_t ms);

// The markup of side's clock for its card: "4:59 +3x30s", "0:07 (3 left)", the warning
// in warningColour ("#RRGGBB"), the side to move's in bold.
std::string SideClockMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned side, unsigned sideToMove,
                            int64_t elapsedMs, const std::string& warningColour = "#B00000");

// The markup of both clocks, the side to move's in bold, one in warning in red:
// "B 4:59 +3x30s  |  W 5:00 +3x30s".
std::string ClocksMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned sideToMove, int64_t elapsedMs);

}  // namespace vexo::board
