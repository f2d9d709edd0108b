/*
 * Turns a clock record and the milliseconds elapsed since it into markup, keeping no state.
 * ClockAfter gives one side's clock, ClockWords puts it into words, and Marked adds the warning
 * colour and then bold around it. The single clock and the joined line of both sides go through
 * the same steps, so the two cannot word a clock differently.
 */
#include "board/clock_view.h"

#include <cstdio>

#include <algorithm>

namespace vexo::board {

namespace {

// The clock's words (without the side's letter) and whether they warn.
std::string ClockWords(const game::EXT_CLOCK_STATE_T& c, const SideClock& s) {
    // With no periods left the main time is shown even at zero, so a side without periods never
    // reads "(0 left)".
    if (s.mainMs > 0 || s.periods == 0) {
        std::string text = ClockText(s.mainMs);
        if (s.periods > 0) {
            text += " +" + std::to_string(s.periods) + "x" + std::to_string(c.periodS) + "s";
        }
        return text;
    }
    return ClockText(s.periodMs) + " (" + std::to_string(s.periods) + " left)";
}

std::string Marked(std::string text, const SideClock& s, bool toMove, const std::string& warning) {
    if (s.warning || s.out) {
        text = "<font color=" + warning + ">" + text + "</font>";
    }
    return toMove ? "<b>" + text + "</b>" : text;
}

}  // namespace

std::string SideClockMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned side, unsigned sideToMove,
                            int64_t elapsedMs, const std::string& warningColour) {
    const SideClock s = ClockAfter(c, side, sideToMove, elapsedMs);
    return Marked(ClockWords(c, s), s, side == sideToMove, warningColour);
}

std::string ClocksMarkup(const game::EXT_CLOCK_STATE_T& c, unsigned sideToMove, int64_t elapsedMs) {
    std::string out;
    for (unsigned side : {unsigned(GO_SIDE_BLACK), unsigned(GO_SIDE_WHITE)}) {
        const SideClock s = ClockAfter(c, side, sideToMove, elapsedMs);
        const std::string text = (side == GO_SIDE_BLACK ? "B " : "W ") + ClockWords(c, s);
        out += (out.empty() ? "" : "  |  ") + Marked(text, s, side == sideToMove, "#B00000");
    }
    return out;
}

}  // namespace vexo::board
