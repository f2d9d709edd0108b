// The players' clocks from the server's last clock record, run down by the time since it
// came for the side to move only (the server stays the authority: each of its records
// replaces the guess), and their words for a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "vexo/game/protocol_ext.h"

namespace vexo::app {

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

// Both clocks in words: "black 4:59 + 3 periods of 30 s (to move), white 5:00 + 3
// periods of 30 s"; in byo-yomi "black 0:25 of a 30 s period, 2 periods left".
std::string ClocksLine(const game::EXT_CLOCK_STATE_T& c, unsigned sideToMove, int64_t elapsedMs);

}  // namespace vexo::app
