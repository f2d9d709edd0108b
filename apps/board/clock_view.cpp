#include "board/clock_view.h"

#include <cstdio>

#include <algorithm>

namespace vexo::board {

std::string ClocksMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned sideToMove, int64_t elapsedMs) {
    std::string out;
    for (unsigned side : {unsigned(GO_SIDE_BLACK), unsigned(GO_SIDE_WHITE)}) {
        const SideClock s = ClockAfter(c, side, sideToMove, elapsedMs);
        std::string text = side == GO_SIDE_BLACK ? "B " : "W ";
        if (s.mainMs > 0 || s.periods == 0) {
            text += ClockText(s.mainMs);
            if (s.periods > 0) {
                text += " +" + std::to_string(s.periods) + "x" + std::to_string(c.periodS) + "s";
            }
        } else {
            text += ClockText(s.periodMs) + " (" + std::to_string(s.periods) + " left)";
        }
        if (s.warning || s.out) {
            text = "<font color=#B00000>" + text + "</font>";
        }
        if (side == sideToMove) {
            text = "<b>" + text + "</b>";
        }
        out += (out.empty() ? "" : "  |  ") + text;
    }
    return out;
}

}  // namespace vexo::board
