// SGF writer and Go point notation.
#include "vexo/game/sgf.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "core/alloc_boundary.h"
#include "vexo/game/handicap.h"

namespace vexo::game {
namespace {

// Column letters of the usual notation: I is skipped so it cannot be taken for J or 1.
constexpr char kColumns[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
// sizeof counts the closing NUL as well, hence the minus one: 25 letters, so 25 is the widest
// board this notation can name.
constexpr unsigned kNumColumns = sizeof kColumns - 1;

// 0 to 25 become a to z and 26 to 51 become A to Z: 3 gives d, 27 gives B. Values from 52 on have
// no letter, so the caller keeps v below that.
char SgfLetter(unsigned v) {
    return v < 26 ? char('a' + v) : char('A' + (v - 26));
}

// Escapes the two characters SGF gives meaning to inside a value.
std::string SgfText(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The backslash needs escaping too: a name that ends in one would otherwise escape the
        // bracket that closes its value.
        if (c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Reads a column letter in either case and a row of one or two digits. x and y are written only on
// success; on a 19 board, d4 gives x 3 and y 15.
bool ParseGoPoint(const std::string& text, unsigned n, unsigned& x, unsigned& y) {
    if (text.size() < 2 || text.size() > 3 || n == 0)
        return false;
    // toupper is undefined for negative values other than EOF, which a plain char above 0x7F may
    // be; hence the cast.
    char c = char(std::toupper(static_cast<unsigned char>(text[0])));
    unsigned col = kNumColumns;
    for (unsigned i = 0; i < kNumColumns; ++i) {
        if (kColumns[i] == c)
            col = i;
    }
    unsigned row = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        // The length check leaves at most two digits, so row cannot pass 99 or overflow.
        row = row * 10 + unsigned(text[i] - '0');
    }
    if (col >= n || row < 1 || row > n)
        return false;
    x = col;
    // Rows are counted from the bottom starting at 1, y from the top starting at 0.
    y = n - row;
    return true;
}

// The inverse of ParseGoPoint: x 3, y 15 on a 19 board gives D4. A point off the board, or a board
// wider than the letters, gives an empty string.
std::string FormatGoPoint(unsigned x, unsigned y, unsigned n) {
    if (x >= n || y >= n || n > kNumColumns)
        return {};
    // Appended in place: a "+" of two temporaries makes GCC 12 warn in Release.
    std::string point(1, kColumns[x]);
    point += std::to_string(n - y);
    return point;
}

CSgfRecord::CSgfRecord(unsigned size) : size_(size) {}

void CSgfRecord::SetPlayers(const std::string& black, const std::string& white) {
    // The call stands before the &&, so the work is tried even after an earlier failure, while
    // complete_, once false, stays false.
    complete_ = core::RanWithoutBadAlloc([&] {
                    black_ = black;
                    white_ = white;
                }) &&
                complete_;
}

// Moves are kept in the order of the calls, which is the order Write puts them out; neither turn
// nor coordinates are checked here.
void CSgfRecord::AddMove(unsigned side, unsigned x, unsigned y) {
    complete_ = core::RanWithoutBadAlloc([&] {
                    moves_.push_back({side, false, x, y});
                }) &&
                complete_;
}

void CSgfRecord::AddPass(unsigned side) {
    complete_ = core::RanWithoutBadAlloc([&] {
                    // The zeros only fill the fields: Write looks at the pass flag first and puts
                    // out no point.
                    moves_.push_back({side, true, 0, 0});
                }) &&
                complete_;
}

void CSgfRecord::SetAreaResult(unsigned black, unsigned white) {
    complete_ = core::RanWithoutBadAlloc([&] {
                    // Built in a fresh string and moved in: assigning literals to result_ in place
                    // makes GCC 12 report a false overlap in Release.
                    std::string text = black == white ? "0" : black > white ? "B+" : "W+";
                    // The smaller count is taken from the larger because both are unsigned: 184 to
                    // 177 gives B+7, while equal counts leave the plain 0.
                    if (black != white)
                        text += std::to_string(black > white ? black - white : white - black);
                    result_ = std::move(text);
                }) &&
                complete_;
}

// A count that does not suit the board size is ignored, and the handicap set before stays.
void CSgfRecord::SetHandicap(unsigned stones) {
    if (IsValidHandicap(size_, stones))
        handicap_ = stones;
}

// An empty string means failure: a setter ran out of memory earlier, or Write did now. A record
// with pieces missing is thus never given out as a whole game.
std::string CSgfRecord::ToString() const {
    if (!complete_)
        return {};
    return core::OnBadAlloc(std::string(), [this] { return Write(); });
}

std::string CSgfRecord::Write() const {
    // Appended piece by piece: chains of + on literals make GCC 12 report false overlaps.
    const int komi = komiTenths_ < 0 ? -komiTenths_ : komiTenths_;
    std::string s = "(;FF[4]GM[1]CA[UTF-8]AP[vexo:0.1]SZ[";
    s.append(std::to_string(size_));
    s.append("]KM[");
    // The sign is written apart from the digits because -5 / 10 is 0 and would lose it: -5 tenths
    // come out as -0.5, 75 as 7.5.
    if (komiTenths_ < 0)
        s.push_back('-');
    s.append(std::to_string(komi / 10));
    if (komi % 10 != 0) {
        s.push_back('.');
        s.append(std::to_string(komi % 10));
    }
    s.push_back(']');
    if (!date_.empty()) {
        s.append("DT[");
        s.append(SgfText(date_));
        s.push_back(']');
    }
    if (!black_.empty())
        s += "PB[" + SgfText(black_) + "]";
    if (!white_.empty())
        s += "PW[" + SgfText(white_) + "]";
    if (!result_.empty())
        s += "RU[Chinese]RE[" + result_ + "]";
    if (handicap_ != 0) {
        s.append("HA[");
        s.append(std::to_string(handicap_));
        s.append("]AB");
        // AB takes one bracketed point per stone, so the loop adds brackets to a property already
        // opened.
        for (const GoPoint& p : HandicapPoints(size_, handicap_)) {
            s.push_back('[');
            s.push_back(SgfLetter(p.x));
            s.push_back(SgfLetter(p.y));
            s.push_back(']');
        }
    }
    s += "\n";
    for (const Move& m : moves_) {
        s += m.side == 1 ? ";W[" : ";B[";
        // A pass keeps its brackets empty, as in ;B[].
        if (!m.pass) {
            s += SgfLetter(m.x);
            s += SgfLetter(m.y);
        }
        s += "]";
    }
    s += ")\n";
    return s;
}

// An incomplete record returns before the file is opened, so a file already at that path is not
// truncated for it.
bool CSgfRecord::Save(const std::string& path) const {
    const std::string text = ToString();
    if (text.empty())
        return false;
    return core::OnBadAlloc(false, [&] {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        // Closed before the test, because buffered text may reach the disk only now and its
        // failure would otherwise go unseen.
        out.close();
        return !out.fail();
    });
}

}  // namespace vexo::game
