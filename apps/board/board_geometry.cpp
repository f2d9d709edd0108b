// Board geometry: the pixel of each line and point in a square, and the point of a pixel.
#include "board/board_geometry.h"

#include <algorithm>

namespace vexo::board {

BoardGeometry::BoardGeometry(const WRect& area, unsigned n) : area_(area), n_(n) {
    if (n < 1 || n > 27 || area.w <= 0 || area.h <= 0) {
        n_ = 0;
        return;
    }
    const int side = std::min(area.w, area.h);
    // Dividing by n + 1 leaves the margin: 200 pixels and 9 lines give cells of 20, a grid of 160
    // and 20 pixels on each side.
    cell_ = std::max(2, side / int(n + 1));
    const int grid = cell_ * int(n - 1);
    gridX_ = area.x + (area.w - grid) / 2;
    gridY_ = area.y + (area.h - grid) / 2;
}

bool BoardGeometry::PointAt(int px, int py, unsigned& x, unsigned& y) const {
    if (n_ == 0) {
        return false;
    }
    const int half = cell_ / 2;
    const int dx = px - gridX_ + half, dy = py - gridY_ + half;
    // Tested before the division, which truncates towards zero: -1 / 20 is 0 and would pass for
    // the first line.
    if (dx < 0 || dy < 0) {
        return false;
    }
    const int cx = dx / cell_, cy = dy / cell_;
    if (cx >= int(n_) || cy >= int(n_)) {
        return false;
    }
    x = unsigned(cx);
    y = unsigned(cy);
    return true;
}

WRect BoardGeometry::StoneRect(unsigned x, unsigned y) const {
    const int half = cell_ / 2;
    return WRect(PixelX(x) - half, PixelY(y) - half, cell_, cell_);
}

int BoardGeometry::StarPoints(unsigned (&xs)[9], unsigned (&ys)[9]) const {
    if (n_ < 7) {
        return 0;
    }
    const unsigned edge = n_ < 13 ? 2 : 3;
    // 9 lines give 2, 4 and 6; 19 lines give 3, 9 and 15.
    const unsigned lines[3] = {edge, n_ / 2, n_ - 1 - edge};
    // Odd boards of 13 lines and up have all nine; 9 lines and other odd boards the
    // four corners and the centre; even boards only the corners.
    int count = 0;
    for (unsigned i = 0; i < 3; ++i) {
        for (unsigned j = 0; j < 3; ++j) {
            const bool side = i == 1 || j == 1;
            const bool centre = i == 1 && j == 1;
            if (n_ % 2 == 0 && side) {
                continue;
            }
            if (side && !centre && n_ < 13) {
                continue;
            }
            xs[count] = lines[i];
            ys[count] = lines[j];
            ++count;
        }
    }
    return count;
}

}  // namespace vexo::board
