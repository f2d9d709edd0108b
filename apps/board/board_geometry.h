// Where the lines and points of a Go board lie inside a square of pixels, and which point
// a pixel belongs to. Plain arithmetic, no drawing.
#pragma once

#include "vexo/core/geometry.h"

namespace vexo::board {

class BoardGeometry {
  public:
    BoardGeometry() = default;
    // A board of n lines (1 to 27) drawn in area; the grid is the largest square that
    // leaves a margin of one cell on each side for the coordinates.
    BoardGeometry(const WRect& area, unsigned n);

    unsigned Lines() const { return n_; }
    // Distance between two lines in pixels (at least 2 for any board that has room).
    int Cell() const { return cell_; }
    // The square the board is painted in (the wood, with the coordinate margin).
    const WRect& Area() const { return area_; }
    // The pixel of point (x, y), column x from the left, row y from the top.
    int PixelX(unsigned x) const { return gridX_ + int(x) * cell_; }
    int PixelY(unsigned y) const { return gridY_ + int(y) * cell_; }
    // The point nearest to pixel (px, py) when it lies within half a cell of it; false
    // off the board.
    bool PointAt(int px, int py, unsigned& x, unsigned& y) const;
    // The square a stone at (x, y) covers (one cell, centred on the point).
    WRect StoneRect(unsigned x, unsigned y) const;
    // Radius of a stone: a little under half a cell, so neighbours do not touch.
    int StoneRadius() const { return cell_ * 23 / 48; }
    // The star points of this board (up to 9); returns their number.
    int StarPoints(unsigned (&xs)[9], unsigned (&ys)[9]) const;

  private:
    WRect area_{};
    unsigned n_ = 0;
    int cell_ = 0;
    int gridX_ = 0, gridY_ = 0;
};

}  // namespace vexo::board
