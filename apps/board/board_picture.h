// What the board widget shows: the stones, the marks over them and the shading of the
// scoring phase. Plain data that the board view fills from the game session.
#pragma once

#include <cstdint>
#include <vector>

#include "common/client_board.h"

namespace vexo::board {

inline constexpr unsigned kNoPoint = ~0u;

struct BoardPicture {
    unsigned n = 0;
    std::vector<uint8_t> stones;  // x + y*n: 0 empty, 1 white, 2 black (the wire's sides)
    std::vector<uint8_t> dead;    // 1: the stone there is marked dead
    std::vector<uint8_t> area;    // while scoring: 0 neutral, 1 white's, 2 black's
    unsigned lastX = kNoPoint, lastY = kNoPoint;
    unsigned ghostX = kNoPoint, ghostY = kNoPoint, ghostSide = 0;  // the hover ghost
    unsigned cursorX = kNoPoint, cursorY = kNoPoint;               // the keyboard cursor
    // Move numbers on the stones (N): x + y*n, the number of the move that put the stone
    // there (0: none known).
    bool showNumbers = false;
    std::vector<uint16_t> numbers;

    unsigned At(const std::vector<uint8_t>& v, unsigned x, unsigned y) const {
        return x < n && y < n && v.size() == size_t(n) * n ? v[x + size_t(y) * n] : 0;
    }
    unsigned At16(const std::vector<uint16_t>& v, unsigned x, unsigned y) const {
        return x < n && y < n && v.size() == size_t(n) * n ? v[x + size_t(y) * n] : 0;
    }
    bool operator==(const BoardPicture&) const = default;
};

// The stones of a client board.
BoardPicture PictureOf(const vexo::app::ClientBoard& board);

// The area of each side when the stones marked dead are taken off: every empty point
// (or dead stone's point) whose region touches stones of one side only. Used while
// scoring; the server's count is the one that decides.
std::vector<uint8_t> AreaOf(unsigned n, const std::vector<uint8_t>& stones,
                            const std::vector<uint8_t>& dead);

// The points whose look differs between a and b (both of the same size), x + y*n.
std::vector<unsigned> ChangedPoints(const BoardPicture& a, const BoardPicture& b);

}  // namespace vexo::board
