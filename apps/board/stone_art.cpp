// Draws the board's tiles by code for one cell size: stones, ghosts, marks, star points and
// their masks.
#include "board/stone_art.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "vexo/bitmap/vexo_bitmap.h"

namespace vexo::board {

namespace {

unsigned Grey(int v) {
    v = std::clamp(v, 0, 255);
    return unsigned(v) << 16 | unsigned(v) << 8 | unsigned(v);
}

// A shaded stone: lit from the upper left, darker towards the lower right edge.
unsigned StonePixel(bool white, double dx, double dy, double r) {
    const double lx = dx + 0.35 * r, ly = dy + 0.35 * r;  // from the highlight
    // Light is 1 at the highlight and falls to 0 at 1.6 r from it. The stone's centre is about
    // 0.49 r away, so light is about 0.69 there and a white stone's shade comes to 236.
    const double light = std::clamp(1.0 - std::sqrt(lx * lx + ly * ly) / (1.6 * r), 0.0, 1.0);
    if (white) {
        return Grey(int(196 + 59 * light));
    }
    // Cubing keeps the shine small: half light adds 11 to the base shade instead of 45.
    return Grey(int(14 + 90 * light * light * light));
}

}  // namespace

unsigned TilePixel(Tile t, int cell, int x, int y, bool& opaque) {
    const double c = cell / 2.0;
    // Measured from the middle of the pixel, which keeps the tile symmetric: in a cell of 48,
    // pixels 23 and 24 lie 0.5 either side of the centre.
    const double dx = x + 0.5 - c, dy = y + 0.5 - c;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Integer division, so the radius is a whole number: 23 for a cell of 48, 9 for a cell of 20.
    const double r = cell * 23 / 48;
    opaque = false;
    switch (t) {
        case Tile::kBlack:
        case Tile::kWhite:
        case Tile::kGhostBlack:
        case Tile::kGhostWhite: {
            const bool white = t == Tile::kWhite || t == Tile::kGhostWhite;
            const bool ghost = t == Tile::kGhostBlack || t == Tile::kGhostWhite;
            opaque = d <= r && (!ghost || (x + y) % 2 == 0);
            if (!opaque) {
                return 0;
            }
            if (d < 1.0) {  // the centre pixel is fixed, for the screenshot checks
                return white ? kWhiteStoneCentre : kBlackStoneCentre;
            }
            // A white stone has a thin grey rim so it stands out on light wood.
            if (white && d > r - 1.0) {
                return Grey(120);
            }
            return StonePixel(white, dx, dy, r);
        }
        case Tile::kMarkOnBlack:
        case Tile::kMarkOnWhite: {
            const double outer = std::max(2.0, r * 0.45), width = std::max(1.5, r * 0.14);
            opaque = d <= outer && d >= outer - width;
            return opaque ? (t == Tile::kMarkOnBlack ? 0xF0F0F0u : 0x202020u) : 0;
        }
        case Tile::kStar: {
            opaque = d <= std::max(1.5, cell / 10.0);
            return opaque ? 0x403020u : 0;
        }
        case Tile::kCount:
            break;
    }
    return 0;
}

namespace {

CWidgetResource* MakeTile(CDisplayManage& dm, Tile t, int cell) {
    const std::string name =
        "vexo-board:tile" + std::to_string(int(t)) + ":" + std::to_string(cell);
    return CachedPicture(dm, name, cell, [t, cell](int x, int y, bool& opaque) {
        return TilePixel(t, cell, x, y, opaque);
    });
}

}  // namespace

// The picture is black where the mask keeps what is under it (white), so it goes on by
// AND with the mask, then OR with the picture.
CWidgetResource* CachedPicture(CDisplayManage& dm, const std::string& name, int size,
                               const std::function<unsigned(int, int, bool&)>& pixel) {
    // The name is the whole key: a hit ignores size and pixel, so the name must contain everything
    // the picture depends on, as MakeTile does with tile and cell.
    if (CWidgetResource* r = dm.GetResource(name.c_str())) {
        return r;
    }
    auto* image = new (std::nothrow) CVexoBitmap(0);
    auto* mask = new (std::nothrow) CVexoBitmap(0xFFFFFF);
    if (image == nullptr || mask == nullptr ||
        !image->CreateCompatibleBitmap(nullptr, size, size) ||
        !mask->CreateCompatibleBitmap(nullptr, size, size)) {
        delete image;
        delete mask;
        return nullptr;
    }
    uint32_t* px = image->GetSafeHandle()->Bits32();
    uint32_t* mx = mask->GetSafeHandle()->Bits32();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            bool opaque = false;
            const unsigned v = pixel(x, y, opaque);
            const size_t i = size_t(y) * size_t(size) + size_t(x);
            // An uncovered pixel must be 0 whatever pixel() returned, or the OR would tint the
            // board under it.
            px[i] = opaque ? v : 0;
            mx[i] = opaque ? 0 : 0xFFFFFF;
        }
    }
    CWidgetResource* r = dm.AddResource(name.c_str(), image, mask, nullptr);
    // With no cache entry made, both bitmaps still belong to this function.
    if (r == nullptr) {
        delete image;
        delete mask;
        return nullptr;
    }
    r->width = size;
    r->height = size;
    return r;
}

StonePictures StonesFor(CDisplayManage& dm, int cell) {
    StonePictures p;
    for (int t = 0; t < int(Tile::kCount); ++t) {
        p.tiles[t] = MakeTile(dm, Tile(t), cell);
    }
    return p;
}

}  // namespace vexo::board
