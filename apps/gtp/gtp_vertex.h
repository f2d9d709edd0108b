// GTP's words for points and colours, and the answers the bridge reads.
#pragma once

#include <string>
#include <vector>

namespace vexo::gtp {

// What genmove answered: a point, a pass or a resignation.
struct GenMove {
    enum Kind { kPoint, kPass, kResign } kind = kPass;
    unsigned x = 0, y = 0;
};

// "b" or "w" for a side (2 black, 1 white).
const char* ColourWord(unsigned side);
// "D4" or "pass"; the board has at most 25 lines (GTP's letters).
std::string VertexWord(unsigned x, unsigned y, unsigned n);
// genmove's answer on n lines; false for anything else.
bool ParseGenMove(const std::string& text, unsigned n, GenMove& out);
// final_status_list's answer: vertices separated by spaces and line ends; false when a
// word is not a point on the board.
bool ParseVertexList(const std::string& text, unsigned n, std::vector<GenMove>& out);

}  // namespace vexo::gtp
