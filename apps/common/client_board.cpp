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

std::string ClientBoard::Draw() const {
    static const char kColumns[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
    std::string head = "   ";
    for (unsigned x = 0; x < n_; ++x) {
        head += ' ';
        head += x < 25 ? kColumns[x] : '?';
    }
    std::string s = head + "\n";
    for (unsigned y = 0; y < n_; ++y) {
        std::string row = std::to_string(n_ - y);
        if (row.size() < 2)
            row = " " + row;
        std::string line = row + " ";
        for (unsigned x = 0; x < n_; ++x) {
            bool last = x == lastX_ && y == lastY_;
            bool prevLast = x > 0 && x - 1 == lastX_ && y == lastY_;
            line += last ? '(' : (prevLast ? ')' : ' ');
            unsigned v = cells_[x + size_t(y) * n_];
            line += v == GO_SIDE_BLACK ? 'X' : (v == GO_SIDE_WHITE ? 'O' : '.');
        }
        line += (lastY_ == y && lastX_ == n_ - 1) ? ")" : " ";
        s += line + row + "\n";
    }
    return s + head + "\n";
}

}  // namespace vexo::app
