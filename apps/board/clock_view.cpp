#include "board/clock_view.h"

#include <cstdio>

#include <algorithm>

namespace vexo::board {

SideClock ClockAfter(const game::EXT_CLOCK_STATE_T& c, unsigned side, unsigned sideToMove,
                     int64_t elapsedMs) {
    const bool black = side == GO_SIDE_BLACK;
    SideClock s;
    int64_t main = black ? c.blackMainMs : c.whiteMainMs;
    int64_t period = black ? c.blackPeriodMs : c.whitePeriodMs;
    int64_t periods = black ? c.blackPeriods : c.whitePeriods;
    const int64_t full = int64_t(c.periodS) * 1000;
    int64_t used = side == sideToMove ? std::max<int64_t>(0, elapsedMs) : 0;
    const int64_t fromMain = std::min(used, main);
    main -= fromMain;
    used -= fromMain;
    // Then the period under way, then whole periods, each one gone when used up.
    while (used > 0 && periods > 0) {
        const int64_t fromPeriod = std::min(used, period);
        period -= fromPeriod;
        used -= fromPeriod;
        if (period == 0) {
            --periods;
            period = periods > 0 ? full : 0;
        }
    }
    s.mainMs = uint32_t(main);
    s.periodMs = uint32_t(periods > 0 ? period : 0);
    s.periods = uint32_t(periods);
    s.out = main == 0 && periods == 0;
    s.warning = !s.out && (main > 0 ? (periods == 0 && main <= 10000) : s.periodMs <= 10000);
    return s;
}

std::string ClockText(uint32_t ms) {
    const uint32_t s = (ms + 999) / 1000;  // a started second shows as whole
    const uint32_t h = s / 3600, m = s / 60 % 60, sec = s % 60;
    // Formatted into a fixed buffer: GCC 12 warns falsely on the string concatenations.
    char text[32];
    if (h != 0) {
        std::snprintf(text, sizeof text, "%u:%02u:%02u", unsigned(h), unsigned(m), unsigned(sec));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(m), unsigned(sec));
    }
    return text;
}

namespace {

// The clock's words (without the side's letter) and whether they warn.
std::string ClockWords(const game::EXT_CLOCK_STATE_T& c, const SideClock& s) {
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
