/*
 * Turns the text of a game record into an SgfGame in one forward pass. Run walks the brackets of
 * the game trees and decides which belong to the main line, ReadNode gathers the properties of
 * each node, and ReadProperty turns those of a main-line node into its fields. The parts share one
 * cursor that only moves forward, and a false from any of them, with the error set by Fail, goes
 * straight up. ParseSgf fills a local game and hands it over only when the whole text was read.
 */
#include "common/sgf_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace vexo::app {
namespace {

// A property as read, its name cut down to the capitals. ReadNode refuses one without a value, so
// values[0] exists wherever a Property is used.
struct Property {
    std::string name;
    std::vector<std::string> values;
};

class Reader {
  public:
    explicit Reader(const std::string& text) : s_(text) {}

    // The first '(' and each one nested before the first ')' make the main line. In
    // "(;B[aa](;W[bb])(;W[cc](;B[dd])))" that is B[aa] and W[bb]; the tree with W[cc] counts as
    // one skipped variation, and the tree inside it is not counted, as its parent is off the main
    // line.
    bool Run(SgfGame& game) {
        // Depth of the innermost tree of the main line; the main line goes on through the
        // first child of each tree and ends when one of its trees closes.
        unsigned depth = 0, mainDepth = 0;
        bool mainClosed = false, sawTree = false;
        std::vector<bool> onMain;  // per open tree: on the main line
        for (;;) {
            SkipSpace();
            if (at_ >= s_.size())
                break;
            const char c = s_[at_];
            if (c == '(') {
                ++at_;
                ++depth;
                if (depth > kMaxSgfNodes + 1)
                    return Fail("the record nests too deep");
                const bool main = !mainClosed && depth == mainDepth + 1;
                if (main) {
                    mainDepth = depth;
                    sawTree = true;
                } else if (depth == 1 || onMain.back()) {
                    ++game.skippedVariations;  // a variation (or another game) starts
                }
                onMain.push_back(main);
            } else if (c == ')') {
                ++at_;
                if (depth == 0)
                    return Fail("')' without its '('");
                if (depth == mainDepth && !mainClosed)
                    mainClosed = true;
                --depth;
                onMain.pop_back();
            } else if (c == ';') {
                ++at_;
                if (depth == 0)
                    return Fail("a node outside a game tree");
                const bool main = !mainClosed && depth == mainDepth;
                // Nodes off the main line are read as well, because a bracket or semicolon inside
                // a value must not be taken for structure. Broken syntax there still fails the
                // record, while their points go unchecked.
                if (!ReadNode(game, main))
                    return false;
            } else {
                return Fail(std::string("unexpected '") + c + "'");
            }
        }
        if (!sawTree)
            return Fail("no game tree");
        if (depth != 0)
            return Fail("the record ends inside a game tree");
        if (game.nodes.empty())
            return Fail("no node");
        return true;
    }

    const std::string& Error() const { return error_; }

  private:
    // The line is counted from the start of the text up to the cursor, so it names where reading
    // stopped: for a value without its ']' that is the end of the text.
    bool Fail(const std::string& what) {
        unsigned line = 1;
        for (size_t i = 0; i < at_ && i < s_.size(); ++i)
            line += s_[i] == '\n' ? 1 : 0;
        error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    void SkipSpace() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])))
            ++at_;
    }

    // Property value text up to its unescaped ']'; a backslash keeps the next character
    // (a soft line break, backslash and line end, is dropped).
    bool ReadValue(std::string& value) {
        ++at_;  // '['
        while (at_ < s_.size() && s_[at_] != ']') {
            char c = s_[at_++];
            if (c == '\\') {
                if (at_ >= s_.size())
                    break;
                c = s_[at_++];
                if (c == '\n' || c == '\r') {
                    // A two-character line end, CR LF or LF CR, goes as one break; of two equal
                    // ones only the first is dropped.
                    if (at_ < s_.size() && (s_[at_] == '\n' || s_[at_] == '\r') && s_[at_] != c)
                        ++at_;
                    continue;
                }
            }
            value += c;
        }
        if (at_ >= s_.size())
            return Fail("a value without its ']'");
        ++at_;
        return true;
    }

    bool ReadNode(SgfGame& game, bool main) {
        std::vector<Property> props;
        for (;;) {
            SkipSpace();
            if (at_ >= s_.size() || !std::isalpha(static_cast<unsigned char>(s_[at_])))
                break;
            Property p;
            // FF[3] names may hold lower-case letters ("AddBlack"): only the capitals count.
            while (at_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[at_]))) {
                if (std::isupper(static_cast<unsigned char>(s_[at_])))
                    p.name += s_[at_];
                ++at_;
            }
            SkipSpace();
            if (at_ >= s_.size() || s_[at_] != '[')
                return Fail("property " + p.name + " without a value");
            while (at_ < s_.size() && s_[at_] == '[') {
                std::string v;
                if (!ReadValue(v))
                    return false;
                p.values.push_back(std::move(v));
                SkipSpace();
            }
            if (main)
                props.push_back(std::move(p));
        }
        if (!main)
            return true;
        if (game.nodes.size() >= kMaxSgfNodes)
            return Fail("more than " + std::to_string(kMaxSgfNodes) + " nodes");
        const bool root = game.nodes.empty();
        SgfNode node;
        // The size comes first: the points depend on it.
        if (root) {
            // An SZ written after AB must still govern it, hence a pass of its own over the root's
            // properties. Without SZ the size stays at the default 19, and a record without GM is
            // accepted.
            for (const Property& p : props) {
                if (p.name == "SZ" && !ReadSize(p.values[0], game.size))
                    return false;
                if (p.name == "GM" && p.values[0] != "1")
                    return Fail("not a game of Go (GM[" + p.values[0] + "])");
            }
        }
        for (const Property& p : props) {
            if (!ReadProperty(game, node, p, root))
                return false;
        }
        game.nodes.push_back(std::move(node));
        return true;
    }

    bool ReadSize(const std::string& v, unsigned& size) {
        char* end = nullptr;
        // strtol stops at the first character that is no digit, so "13:9" leaves end on the ':'
        // and is refused. A number too large for a long comes back as the largest long and fails
        // the range test.
        const long n = std::strtol(v.c_str(), &end, 10);
        if (end == v.c_str() || *end != '\0')
            return Fail("board size \"" + v + "\" is not a square board");
        if (n < 2 || n > long(kMaxSgfBoard))
            return Fail("board size " + v + " is not between 2 and 25");
        size = unsigned(n);
        return true;
    }

    bool ReadPoint(const std::string& v, unsigned size, SgfPoint& p, bool& pass) {
        // An empty value is a pass, and so is "tt" up to size 19, where column and row 19 do not
        // exist. On a larger board "tt" is the point (19, 19).
        pass = v.empty() || (v == "tt" && size <= 19);
        if (pass)
            return true;
        if (v.size() != 2 || v[0] < 'a' || v[0] > 'z' || v[1] < 'a' || v[1] > 'z')
            return Fail("point \"" + v + "\" is not a point");
        // 'a' is 0, so "dp" becomes x 3, y 15.
        p = {unsigned(v[0] - 'a'), unsigned(v[1] - 'a')};
        if (p.x >= size || p.y >= size)
            return Fail("point \"" + v + "\" is off the board");
        return true;
    }

    // A list of points; FF[4] compresses a rectangle as "aa:cc".
    bool ReadPoints(const Property& prop, unsigned size, std::vector<SgfPoint>& out) {
        for (const std::string& v : prop.values) {
            const size_t colon = v.find(':');
            SgfPoint a{}, b{};
            bool passA = false, passB = false;
            if (!ReadPoint(v.substr(0, colon), size, a, passA))
                return false;
            // A single point is a rectangle whose corners are equal, so one loop serves both
            // forms. With "aa:cc" it adds nine points, and min and max let the corners come in
            // either order.
            b = a;
            if (colon != std::string::npos && !ReadPoint(v.substr(colon + 1), size, b, passB))
                return false;
            if (passA || passB)
                return Fail(prop.name + " with an empty point");
            for (unsigned y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
                for (unsigned x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
                    out.push_back({x, y});
            }
        }
        return true;
    }

    bool ReadProperty(SgfGame& game, SgfNode& node, const Property& p, bool root) {
        const std::string& v = p.values[0];
        if (p.name == "B" || p.name == "W") {
            if (node.side != 0)
                return Fail("two moves in one node");
            node.side = p.name == "B" ? 2 : 1;
            SgfPoint at{};
            if (!ReadPoint(v, game.size, at, node.pass))
                return false;
            // For a pass, at is still (0, 0), so x and y mean something only while pass is false.
            node.x = at.x;
            node.y = at.y;
        } else if (p.name == "AB") {
            return ReadPoints(p, game.size, node.addBlack);
        } else if (p.name == "AW") {
            return ReadPoints(p, game.size, node.addWhite);
        } else if (p.name == "AE") {
            return ReadPoints(p, game.size, node.addEmpty);
        } else if (p.name == "C") {
            node.comment = v;
        } else if (root && p.name == "KM") {
            // 6.5 becomes 65 and 3.75 becomes 38, as lround rounds halves away from zero. Text
            // that is no number counts as 0.
            game.komiTenths = int(std::lround(std::strtod(v.c_str(), nullptr) * 10));
            if (game.komiTenths < -10000 || game.komiTenths > 10000)
                return Fail("komi " + v + " is out of range");
        } else if (root && p.name == "HA") {
            const long n = std::strtol(v.c_str(), nullptr, 10);
            // A handicap outside 0 to 400 does not fail the record but counts as none.
            game.handicap = n >= 0 && n <= 400 ? unsigned(n) : 0;
        } else if (root && p.name == "PB") {
            game.black = v;
        } else if (root && p.name == "PW") {
            game.white = v;
        } else if (root && p.name == "RE") {
            game.result = v;
        } else if (root && p.name == "DT") {
            game.date = v;
        }
        return true;
    }

    // Held by reference: the text must outlive the Reader.
    const std::string& s_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

bool ParseSgf(const std::string& text, SgfGame& out, std::string& error) {
    if (text.size() > kMaxSgfBytes) {
        error = "the record is larger than 4 MiB";
        return false;
    }
    try {
        SgfGame game;
        Reader reader(text);
        if (!reader.Run(game)) {
            error = reader.Error();
            return false;
        }
        out = std::move(game);
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

}  // namespace vexo::app
