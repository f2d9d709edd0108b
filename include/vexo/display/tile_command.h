// The tiling command language of CFrameSurface::DrawImage and the mask list of
// CDisplayManage::LoadImageA, parsed on their own so they can be checked and fuzzed.
//
//   command  := direction skipped-char number-list
//   direction: 'H' (each tile right of the last), 'V' (each tile below the last), any
//              other character (every tile at the start)
//   numbers  : decimal, each ended by ',' (the last one too): the group count n, then n
//              groups of five: source x, source y, tile width, tile height, repeat count
//
// Each number is read from at most 15 characters before its comma like atoi (leading
// blanks and a sign, stopping at the first other character), saturated to int. A missing
// comma ends the parse: the groups complete before it stand.
#pragma once

#include <vector>

#include "vexo/core/export.h"

namespace vexo::display {

enum class TileDirection { kNone, kHorizontal, kVertical };

struct TileGroup {
    int sx = 0;
    int sy = 0;
    int w = 0;
    int h = 0;
    int count = 0;
};

struct TileCommand {
    TileDirection direction = TileDirection::kNone;
    int groupCount = 0;  // the count the command states; the groups read are in `groups`
    std::vector<TileGroup> groups;
    bool bmpMask = false;   // "BMP_MASK:" appears anywhere
    bool selfMask = false;  // "SELF_MASK" appears anywhere
};

// A mask block of LoadImageA's "BMP_MASK:" option.
struct MaskBlock {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// Reads one comma-ended number at p and moves p past its comma; false (p unchanged) when
// no comma follows.
VEXO_API bool ReadCommandNumber(const char*& p, int* out);
// Parses a tiling command (null reads as empty). Never reads past the terminating zero.
VEXO_API TileCommand ParseTileCommand(const char* command);
// The blocks named after "BMP_MASK:" in options (a count, then groups of four); empty
// without the marker.
VEXO_API std::vector<MaskBlock> ParseMaskBlocks(const char* options);

}  // namespace vexo::display
