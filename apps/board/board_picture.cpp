// Fills the board picture (stones, marks, scoring shades) from the game session's state.
#include "board/board_picture.h"

namespace vexo::board {

BoardPicture PictureOf(const vexo::app::ClientBoard& board) {
    BoardPicture p;
    p.n = board.Size();
    // The cast comes before the multiplication so that the product is formed as size_t; dead gets
    // the same length below, because At() reads a vector of any other size as all 0.
    p.stones.resize(size_t(p.n) * p.n);
    for (unsigned y = 0; y < p.n; ++y) {
        for (unsigned x = 0; x < p.n; ++x) {
            p.stones[x + size_t(y) * p.n] = uint8_t(board.Get(x, y));
        }
    }
    p.dead.assign(p.stones.size(), 0);
    // A last move off the board becomes kNoPoint, which equals no real column, so no point carries
    // the mark.
    p.lastX = board.LastX() < p.n ? board.LastX() : kNoPoint;
    p.lastY = board.LastY() < p.n ? board.LastY() : kNoPoint;
    return p;
}

// A flood fill over the open points: each region is collected once while the colours of the live
// stones along its border are gathered, then the whole region gets its one owner.
std::vector<uint8_t> AreaOf(unsigned n, const std::vector<uint8_t>& stones,
                            const std::vector<uint8_t>& dead) {
    const size_t count = size_t(n) * n;
    std::vector<uint8_t> area(count, 0);
    // Vectors that do not fit the board give an all-neutral area, not reads past their end.
    if (stones.size() != count || dead.size() != count) {
        return area;
    }
    // A point is open when empty or its stone is dead.
    auto open = [&](size_t i) { return stones[i] == 0 || dead[i] != 0; };
    std::vector<uint8_t> seen(count, 0);
    std::vector<size_t> region, stack;
    for (size_t start = 0; start < count; ++start) {
        if (!open(start) || seen[start]) {
            continue;
        }
        region.clear();
        stack.assign(1, start);
        // Points are marked when pushed, not when popped, so none can be on the stack twice.
        seen[start] = 1;
        unsigned touches = 0;  // bit 1 white, bit 2 black
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            region.push_back(i);
            const unsigned x = unsigned(i % n), y = unsigned(i / n);
            // count stands for "no neighbour". On 9 lines, point 8 ends the top row: its right
            // neighbour becomes 81 and is skipped, where i + 1 would wrongly be point 9, the start
            // of the next row.
            const size_t next[4] = {x > 0 ? i - 1 : count, x + 1 < n ? i + 1 : count,
                                    y > 0 ? i - n : count, y + 1 < n ? i + n : count};
            for (size_t j : next) {
                if (j == count) {
                    continue;
                }
                if (!open(j)) {
                    touches |= stones[j];
                } else if (!seen[j]) {
                    seen[j] = 1;
                    stack.push_back(j);
                }
            }
        }
        // Touching both sides gives 3 and touching none, as on an empty board, gives 0; either way
        // the region is neutral.
        const uint8_t owner = touches == 1 || touches == 2 ? uint8_t(touches) : 0;
        for (size_t i : region) {
            area[i] = owner;
        }
    }
    return area;
}

// Boards of different size give an empty list too, so an empty result alone does not mean that the
// two look the same.
std::vector<unsigned> ChangedPoints(const BoardPicture& a, const BoardPicture& b) {
    std::vector<unsigned> out;
    if (a.n != b.n) {
        return out;
    }
    const unsigned n = a.n;
    // Packs the marks of one point into a number with separate bits, so one comparison covers them
    // all. A ghost of side 1 gives 18 and one of side 2 gives 34, so a change of its colour on the
    // same point counts as well.
    auto marks = [](const BoardPicture& p, unsigned x, unsigned y) {
        return (p.lastX == x && p.lastY == y ? 1u : 0u) |
               (p.ghostX == x && p.ghostY == y ? 2u + (p.ghostSide << 4) : 0u) |
               (p.cursorX == x && p.cursorY == y ? 4u : 0u);
    };
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            if (a.At(a.stones, x, y) != b.At(b.stones, x, y) ||
                a.At(a.dead, x, y) != b.At(b.dead, x, y) ||
                a.At(a.area, x, y) != b.At(b.area, x, y) || marks(a, x, y) != marks(b, x, y)) {
                out.push_back(x + y * n);
            }
        }
    }
    return out;
}

}  // namespace vexo::board
