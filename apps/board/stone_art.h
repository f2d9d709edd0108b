// The board's pictures, drawn by code for one cell size: square tiles (black and white
// stones, their ghosts, the last-move marks, a star point), each with the mask that cuts
// it out, handed to the display manager's image cache.
#pragma once

#include <functional>
#include <string>

#include "vexo/display/display_manage.h"

namespace vexo::board {

// The tiles, each one cell square.
enum class Tile : int {
    kBlack,
    kWhite,
    kGhostBlack,  // half the pixels of a stone, for the hover ghost and dead stones
    kGhostWhite,
    kMarkOnBlack,  // the last-move ring, light
    kMarkOnWhite,  // dark
    kStar,
    kCount
};

// Wood, lines, and the shading of each side's area (0xBBGGRR as the surfaces take it).
inline constexpr int kWoodColour = 0x5CB3DC;
inline constexpr int kLineColour = 0x203040;
inline constexpr int kBlackAreaColour = 0x181818;
inline constexpr int kWhiteAreaColour = 0xF4F4F4;

// Pixel colours of the stones at their centre, 0xRRGGBB (what a screenshot shows).
inline constexpr unsigned kBlackStoneCentre = 0x202020;
inline constexpr unsigned kWhiteStoneCentre = 0xF0F0F0;

// The tiles for cells of `cell` pixels, cache entries made on first use. A tile is null
// when memory ran out (the board then draws without it).
struct StonePictures {
    CWidgetResource* tiles[int(Tile::kCount)] = {};
};
StonePictures StonesFor(CDisplayManage& dm, int cell);

// A square picture of size pixels drawn by code, kept in dm's image cache under name
// (made on first use): pixel(x, y, opaque) gives each pixel (0xRRGGBB) and whether it
// covers what is under it. Null when memory ran out.
CWidgetResource* CachedPicture(CDisplayManage& dm, const std::string& name, int size,
                               const std::function<unsigned(int, int, bool&)>& pixel);

// The pixel (0xRRGGBB) of tile `t` at (x, y) of a cell of `cell` pixels, and whether the
// mask keeps it; what the tile holds. Exposed for the tests.
unsigned TilePixel(Tile t, int cell, int x, int y, bool& opaque);

}  // namespace vexo::board
