// Parsing the tiling commands and mask lists.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "vexo/display/tile_command.h"

using namespace vexo::display;

TEST(TileCommand, Parse) {
    struct Case {
        const char* text;
        TileDirection dir;
        int groupCount;
        std::vector<int> numbers;  // the groups read, flattened
        bool bmpMask, selfMask;
    };
    // groupCount is the announced number, not the number read: "H:3" with numbers for fewer than
    // two full groups keeps 3 but returns one group, and INT_MAX may come with none. Values beyond
    // int clamp to INT_MAX or INT_MIN, and trailing junk is skipped, so "5x" reads as 5. An
    // unknown letter gives kNone yet its groups are still read.
    const std::vector<Case> cases = {
        {"H:1,0,0,40,20,1,", TileDirection::kHorizontal, 1, {0, 0, 40, 20, 1}, false, false},
        {"V:2,1,2,3,4,5,6,7,8,9,10,",
         TileDirection::kVertical,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         false,
         false},
        {"Q:1, -3, +4,5x,6 ,7,SELF_MASK", TileDirection::kNone, 1, {-3, 4, 5, 6, 7}, false, true},
        {"H:3,0,0,1,1,1,0,0,1", TileDirection::kHorizontal, 3, {0, 0, 1, 1, 1}, false, false},
        {"H:1,0,0,99999999999999999999,1,1,BMP_MASK:",
         TileDirection::kHorizontal,
         1,
         {0, 0, INT_MAX, 1, 1},
         true,
         false},
        {"H:1,-99999999999999,0,1,1,1,",
         TileDirection::kHorizontal,
         1,
         {INT_MIN, 0, 1, 1, 1},
         false,
         false},
        {"", TileDirection::kNone, 0, {}, false, false},
        {"H", TileDirection::kHorizontal, 0, {}, false, false},
        {"H:", TileDirection::kHorizontal, 0, {}, false, false},
        {"H:x,", TileDirection::kHorizontal, 0, {}, false, false},
        {"H:2147483647,1,", TileDirection::kHorizontal, INT_MAX, {}, false, false},
    };
    for (const auto& c : cases) {
        const TileCommand t = ParseTileCommand(c.text);
        EXPECT_EQ(t.direction, c.dir) << c.text;
        EXPECT_EQ(t.groupCount, c.groupCount) << c.text;
        std::vector<int> flat;
        for (const auto& g : t.groups)
            flat.insert(flat.end(), {g.sx, g.sy, g.w, g.h, g.count});
        EXPECT_EQ(flat, c.numbers) << c.text;
        EXPECT_EQ(t.bmpMask, c.bmpMask) << c.text;
        EXPECT_EQ(t.selfMask, c.selfMask) << c.text;
    }
    EXPECT_EQ(ParseTileCommand(nullptr).groupCount, 0);
}

TEST(TileCommand, MaskBlocks) {
    EXPECT_TRUE(ParseMaskBlocks(nullptr).empty());
    EXPECT_TRUE(ParseMaskBlocks("nothing here").empty());
    // Text ahead of the keyword is skipped. Blocks are four numbers each, so the second is 5, 6,
    // 7, 8.
    auto b = ParseMaskBlocks("x BMP_MASK:2,1,2,3,4,5,6,7,8,");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].x, 5);
    EXPECT_EQ(b[1].h, 8);
    b = ParseMaskBlocks("BMP_MASK:3,1,2,3,4,5,6");
    EXPECT_EQ(b.size(), 1u);  // the second group has no comma after its last number
}
