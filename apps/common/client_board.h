// The board of one game as a client sees it: stones from the server's start, move and
// capture messages, and the last move. Plain data, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::app {

class ClientBoard {
  public:
    // An empty board of n lines (0: no board).
    void Reset(unsigned n);
    unsigned Size() const { return n_; }
    // side 1 white, 2 black, 0 empty; out-of-board points are ignored.
    void Set(unsigned x, unsigned y, unsigned side);
    unsigned Get(unsigned x, unsigned y) const;
    // Clears every point whose bit (x + y*n) is set in the bitmap of `words` words.
    void ClearBitmap(const uint32_t* words, unsigned count);
    void SetLastMove(unsigned x, unsigned y) {
        lastX_ = x;
        lastY_ = y;
    }
    // The last move's point; ~0u for none (or a pass).
    unsigned LastX() const { return lastX_; }
    unsigned LastY() const { return lastY_; }
    // Text drawing: row numbers from the bottom, columns A.. skipping I (on 26 and 27
    // lines both numbered from 0 at the top left, as points are written there); X black,
    // O white, + an empty star point, the last move in parentheses.
    std::string Draw() const;

  private:
    unsigned n_ = 0;
    std::vector<uint8_t> cells_;
    unsigned lastX_ = ~0u, lastY_ = ~0u;
};

// A star point (hoshi) of a board of n lines.
bool IsStarPoint(unsigned x, unsigned y, unsigned n);

// Points set in a bitmap of `count` words for a board of n lines.
unsigned CountBits(const uint32_t* words, unsigned count, unsigned n);

}  // namespace vexo::app
