// The client's board of one game, kept from the server's start, move and capture messages.
#include "common/client_board.h"

#include "vexo/game/protocol.h"

namespace vexo::app {

void ClientBoard::Reset(unsigned n) {
    n_ = n;
    cells_.assign(size_t(n) * n, 0);
    lastX_ = lastY_ = ~0u;
}

void ClientBoard::Set(unsigned x, unsigned y, unsigned side) {
    if (x < n_ && y < n_)
        cells_[x + size_t(y) * n_] = uint8_t(side);
}

unsigned ClientBoard::Get(unsigned x, unsigned y) const {
    return x < n_ && y < n_ ? cells_[x + size_t(y) * n_] : 0;
}

void ClientBoard::ClearBitmap(const uint32_t* words, unsigned count) {
    for (unsigned b = 0; b < n_ * n_ && b / 32 < count; ++b) {
        if (words[b / 32] & (1u << (b % 32)))
            cells_[b] = 0;
    }
}

unsigned CountBits(const uint32_t* words, unsigned count, unsigned n) {
    unsigned total = 0;
    for (unsigned b = 0; b < n * n && b / 32 < count; ++b) {
        if (words[b / 32] & (1u << (b % 32)))
            ++total;
    }
    return total;
}

bool IsStarPoint(unsigned x, unsigned y, unsigned n) {
    if (n < 7)
        return false;
    // The corner points on the 4th line (3rd below 13 lines), the centre of an odd board,
    // and the side midpoints of odd boards from 15 lines.
    const unsigned d = n >= 13 ? 3 : 2, mid = n / 2;
    auto edge = [&](unsigned v) { return v == d || v == n - 1 - d; };
    const bool odd = n % 2 == 1;
    if (edge(x) && edge(y))
        return true;
    if (odd && x == mid && y == mid)
        return true;
    return odd && n >= 15 && ((x == mid && edge(y)) || (y == mid && edge(x)));
}

std::string ClientBoard::Draw() const {
    // Letters (skipping I) where the usual notation has them; on 26 and 27 lines, whose
    // points are written "x,y", the columns and rows are numbered from 0 from the top left,
    // the column numbers in two lines (tens, then units).
    static const char kColumns[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
    const bool numbered = n_ > 25;
    std::string head;
    if (numbered) {
        std::string tens = "   ", units = "   ";
        for (unsigned x = 0; x < n_; ++x) {
            tens += ' ';
            tens += x >= 10 ? char('0' + x / 10) : ' ';
            units += ' ';
            units += char('0' + x % 10);
        }
        head = tens + "\n" + units;
    } else {
        head = "   ";
        for (unsigned x = 0; x < n_; ++x) {
            head += ' ';
            head += kColumns[x];
        }
    }
    std::string s = head + "\n";
    for (unsigned y = 0; y < n_; ++y) {
        std::string row = std::to_string(numbered ? y : n_ - y);
        if (row.size() < 2)
            row.insert(row.begin(), ' ');
        std::string line = row + " ";
        for (unsigned x = 0; x < n_; ++x) {
            bool last = x == lastX_ && y == lastY_;
            bool prevLast = x > 0 && x - 1 == lastX_ && y == lastY_;
            line += last ? '(' : (prevLast ? ')' : ' ');
            unsigned v = cells_[x + size_t(y) * n_];
            line += v == GO_SIDE_BLACK      ? 'X'
                    : v == GO_SIDE_WHITE    ? 'O'
                    : IsStarPoint(x, y, n_) ? '+'
                                            : '.';
        }
        line += (lastY_ == y && lastX_ == n_ - 1) ? ")" : " ";
        s += line + row + "\n";
    }
    return s + head + "\n";
}

}  // namespace vexo::app
