// GTP vertices and colours.
#include "gtp/gtp_vertex.h"

#include <cctype>
#include <sstream>

#include "vexo/game/protocol.h"
#include "vexo/game/sgf.h"

namespace vexo::gtp {

namespace {

// The cast matters because tolower is undefined for negative values other than EOF, which a plain
// char above 127 may be.
std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

const char* ColourWord(unsigned side) {
    return side == GO_SIDE_BLACK ? "b" : "w";
}

std::string VertexWord(unsigned x, unsigned y, unsigned n) {
    return game::FormatGoPoint(x, y, n);
}

// Accepts exactly one word, in either case: "PASS" is a pass, while empty text and "D4 E5" are
// refused. On false, out is left unchanged.
bool ParseGenMove(const std::string& text, unsigned n, GenMove& out) {
    std::istringstream in(text);
    std::string word, extra;
    if (!(in >> word) || (in >> extra))
        return false;
    const std::string w = Lower(word);
    if (w == "pass") {
        out = {GenMove::kPass, 0, 0};
        return true;
    }
    if (w == "resign") {
        out = {GenMove::kResign, 0, 0};
        return true;
    }
    unsigned x = 0, y = 0;
    if (!game::ParseGoPoint(w, n, x, y))
        return false;
    out = {GenMove::kPoint, x, y};
    return true;
}

// Empty text is a valid list of no points. Words are gathered in a local vector, so one bad word
// refuses the whole list and leaves out as it was.
bool ParseVertexList(const std::string& text, unsigned n, std::vector<GenMove>& out) {
    std::istringstream in(text);
    std::vector<GenMove> points;
    for (std::string word; in >> word;) {
        unsigned x = 0, y = 0;
        if (!game::ParseGoPoint(word, n, x, y))
            return false;
        points.push_back({GenMove::kPoint, x, y});
    }
    out = std::move(points);
    return true;
}

}  // namespace vexo::gtp
