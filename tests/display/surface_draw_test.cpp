// Drawing on a frame surface: what each call paints and the rectangles it records, tiling,
// masks and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.h"
#include "vexo/display/display_manage.h"
#include "vexo/display/frame_surface.h"

using vexo::display::testing::PixelAt;
using vexo::display::testing::Rec;
using vexo::display::testing::Records;
using vexo::display::testing::ScreenFixture;
using vexo::platform::Bitmap;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// A surface at (0, 0) of w x h, clipped to itself, white.
struct SurfaceFixture : ScreenFixture {
    // The surface lies at (0, 0), so screen and bitmap coordinates are the same in these tests.
    // Clearing the dirty table drops the record left by the white fill, so a test counts only its
    // own drawing.
    SurfaceFixture(int w, int h) : ScreenFixture(w, h), rc(0, 0, w, h), s(&buffer, &rc) {
        s.SetClipRect(&rc);
        s.FillRect(&rc, int(kWhite));
        s.GetDirtyTable()->Clear();
    }
    uint32_t At(int x, int y) { return PixelAt(s.GetSurfaceBitmap(), x, y); }
    // One character per pixel of row y from x0: '.' white, '#' black, 'r' red, 'g'
    // green, 'b' blue, '?' anything else.
    std::string Row(int y, int x0, int n) {
        std::string out;
        for (int x = x0; x < x0 + n; ++x) {
            const uint32_t p = At(x, y);
            out += p == kWhite     ? '.'
                   : p == 0        ? '#'
                   : p == 0xFF0000 ? 'r'
                   : p == 0x00FF00 ? 'g'
                   : p == 0x0000FF ? 'b'
                                   : '?';
        }
        return out;
    }
    // Must stay declared before s, whose constructor takes its address: members are built in the
    // order of their declaration.
    WRect rc;
    CFrameSurface s;
};

// An image resource whose pixels are given row by row ('r', 'g', 'b', '#' black, '.'
// white).
CWidgetResource* MakeImage(const std::vector<std::string>& rows) {
    auto* pic = new CVexoBitmap;
    // The first row sets the width for all, so there must be at least one row and no later row may
    // be shorter.
    const int w = int(rows[0].size()), h = int(rows.size());
    pic->CreateCompatibleBitmap(nullptr, w, h);
    Bitmap* b = pic->GetSafeHandle();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char c = rows[y][x];
            b->Bits32()[y * w + x] = c == 'r'   ? 0xFF0000
                                     : c == 'g' ? 0x00FF00
                                     : c == 'b' ? 0x0000FF
                                     : c == '#' ? 0
                                                : 0xFFFFFF;
        }
    auto* res = new CWidgetResource("test", pic);
    res->width = w;
    res->height = h;
    return res;
}

}  // namespace

TEST(SurfaceDraw, LinesRecordBothEndPointsWithinTheClip) {
    SurfaceFixture f(40, 40);
    f.s.MoveTo(10, 10);
    EXPECT_EQ(f.s.GetDirtyTable()->GetCount(), 0);  // MoveTo adds no record
    EXPECT_EQ(f.s.LineTo(5, 20, 0x0000FF), 0);
    // The record spans both end points: x from 5 to 10 is 6 wide and y from 10 to 20 is 11 high,
    // although the pixel at the end is left unpainted.
    EXPECT_EQ(Records(f.s), (std::vector<Rec>{{5, 10, 6, 11, 2}}));
    EXPECT_EQ(f.s.penPos.x, 5);
    EXPECT_EQ(f.At(10, 10), 0xFF0000u);  // red as 0xRRGGBB
    EXPECT_EQ(f.At(5, 20), kWhite);      // the end point is not painted

    f.s.GetDirtyTable()->Clear();
    // The far sides run at x + w = 12 and y + h = 7, so the outline covers 11 columns and 6 rows,
    // one more each way than the rectangle's size.
    WRect box(2, 2, 10, 5);
    f.s.DrawRectangle(&box, 0);
    EXPECT_EQ(f.s.GetDirtyTable()->GetCount(), 4);
    // Each side leaves out its end point, which the next side starts on.
    EXPECT_EQ(f.Row(2, 1, 13), ".###########.");
    EXPECT_EQ(f.Row(7, 1, 13), ".###########.");
    EXPECT_EQ(f.Row(4, 1, 13), ".#.........#.");

    f.s.GetDirtyTable()->Clear();
    // No colour is passed, so this checks the default one.
    f.s.DrawLine(0, 30, 3, 30);
    EXPECT_EQ(f.At(0, 30), 0x555555u);
}

TEST(SurfaceDraw, FillOutsideTheClipPaintsAndRecordsNothing) {
    SurfaceFixture f(40, 40);
    WRect clip(0, 0, 10, 10), r(20, 20, 5, 5);
    f.s.SetClipRect(&clip);
    f.s.FillRect(&r, 0);
    EXPECT_NE(f.At(22, 22), 0u);
    // The call still adds a record, but cut to the clip it is 0 by 0 and covers no pixel.
    ASSERT_EQ(f.s.GetDirtyTable()->GetCount(), 1);
    EXPECT_EQ(f.s.GetDirtyTable()->first->w, 0);
    EXPECT_EQ(f.s.GetDirtyTable()->first->h, 0);
}

TEST(SurfaceDraw, CoordinatesAreScreenCoordinates) {
    ScreenFixture f;
    WRect rc(50, 60, 20, 20);
    CFrameSurface s(&f.buffer, &rc);
    s.SetClipRect(&rc);
    WRect r(55, 65, 2, 2);
    s.FillRect(&r, 0x00FF00);
    // Screen position (55, 65) less the surface's corner (50, 60) gives bitmap pixel (5, 5). The
    // record keeps the screen position.
    EXPECT_EQ(PixelAt(s.GetSurfaceBitmap(), 5, 5), 0x00FF00u);
    EXPECT_EQ(PixelAt(s.GetSurfaceBitmap(), 4, 5), 0u);
    EXPECT_EQ(Records(s), (std::vector<Rec>{{55, 65, 2, 2, 2}}));
}

TEST(SurfaceDraw, BitmapsCopyStretchAndRecord) {
    SurfaceFixture f(60, 60);
    WRect at(10, 10, 4, 4);
    CMemBitmap b(nullptr, &at);
    Bitmap* bb = b.GetBMP()->GetSafeHandle();
    for (int i = 0; i < 16; ++i)
        bb->Bits32()[i] = 0x0000FF;
    bb->Bits32()[0] = 0xFF0000;
    bb->Bits32()[5] = 0x00FF00;  // (1, 1)
    WRect whole(0, 0, 60, 60);
    f.s.DrawBmp(&b, &whole);
    EXPECT_EQ(f.At(10, 10), 0xFF0000u);
    EXPECT_EQ(f.At(13, 13), 0x0000FFu);
    EXPECT_EQ(f.At(14, 14), kWhite);
    // The record is the rectangle that was asked for, not the 4 by 4 pixels the bitmap really
    // covers in it.
    EXPECT_EQ(Records(f.s), (std::vector<Rec>{{0, 0, 60, 60, 2}}));
    // A rectangle that cuts b's top-left corner shows b's pixels where they stand.
    WRect cut(11, 11, 10, 10);
    f.s.DrawBmp(&b, &cut);
    EXPECT_EQ(f.At(11, 11), 0x00FF00u);

    CVexoBitmap pic;
    pic.CreateCompatibleBitmap(nullptr, 10, 10);
    for (size_t i = 0; i < 100; ++i)
        pic.GetSafeHandle()->Bits32()[i] = 0;
    WRect stretch(20, 30, 40, 20);
    f.s.DrawStretchBmp(&pic, &stretch);
    int black = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            black += f.At(x, y) == 0;
    // An exact count shows that nothing outside the target was painted, and the two corner checks
    // below fix where the 40 by 20 block lies.
    EXPECT_EQ(black, 40 * 20);
    EXPECT_EQ(f.At(20, 30), 0u);
    EXPECT_EQ(f.At(59, 49), 0u);
}

TEST(SurfaceDraw, Tiling) {
    // Columns 0-1 are red, 2 is green and 3-5 are blue, so the colours in a result tell which part
    // of the image each tile was cut from.
    const std::vector<std::string> image = {
        "rrgbbb",
        "rrgbbb",
    };
    struct Case {
        const char* name;
        // A direction, H or V, then the number of groups, then five numbers for each group: source
        // x, source y, width, height and repeat count. In "caps and middle" the group 2,0,1,2,4
        // draws the green column four times between the red and the blue cap.
        const char* command;
        WRect clip;
        std::string row0;  // the surface's row 0, columns 0-11
        std::string row2;
        // One record for each tile painted: 1 + 4 + 1 = 6 for "caps and middle", but only 2 of 6
        // where the clip leaves two columns.
        int records;
    };
    // The odd commands show where reading stops. A last number without its comma drops that group,
    // and a negative width ends the command, so the valid group after it is not drawn either.
    // Without a known direction the position does not advance, and five repeats leave one tile.
    const std::vector<Case> cases = {
        {"one block", "H:1,0,0,2,1,1,", {0, 0, 40, 40}, "rr..........", "............", 1},
        {"caps and middle",
         "H:3,0,0,2,2,1,2,0,1,2,4,3,0,3,2,1,",
         {0, 0, 40, 40},
         "rrggggbbb...",
         "............",
         6},
        {"vertical", "V:1,0,0,1,1,3,", {0, 0, 40, 40}, "r...........", "r...........", 3},
        {"repeat 0", "H:2,0,0,2,2,0,3,0,1,2,1,", {0, 0, 40, 40}, "b...........", "............", 1},
        {"group count 0", "H:0,0,0,2,2,1,", {0, 0, 40, 40}, "............", "............", 0},
        {"missing comma",
         "H:2,0,0,1,2,1,2,0,1,2,1",
         {0, 0, 40, 40},
         "r...........",
         "............",
         1},
        {"clipped tiles skipped but advancing",
         "H:1,2,0,1,1,6,",
         {3, 0, 2, 40},
         "...gg.......",
         "............",
         2},
        {"no direction", "X:1,0,0,1,1,5,", {0, 0, 40, 40}, "r...........", "............", 1},
        {"negative tile",
         "H:2,0,0,-2,2,3,0,0,1,1,1,",
         {0, 0, 40, 40},
         "............",
         "............",
         0},
        // Only the first 15 characters of a number count: 14 zeros and "1" of "...12".
        {"number of 16 characters",
         "H:1,0,0,2,0000000000000012,1,",
         {0, 0, 40, 40},
         "rr..........",
         "............",
         1},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh white surface with an empty dirty table, so neither pixels nor
        // records carry over.
        SurfaceFixture f(40, 40);
        CWidgetResource* res = MakeImage(image);
        f.s.SetClipRect(&c.clip);
        WRect r(0, 0, 40, 40);
        f.s.DrawImage(res, &r, false, c.command);
        EXPECT_EQ(f.Row(0, 0, 12), c.row0) << c.name;
        EXPECT_EQ(f.Row(2, 0, 12), c.row2) << c.name;
        EXPECT_EQ(f.s.GetDirtyTable()->GetCount(), c.records) << c.name;
        delete res;
    }
}

TEST(SurfaceDraw, TileCountsOfBillionsStayCheap) {
    SurfaceFixture f(40, 40);
    CWidgetResource* res = MakeImage({"rg"});
    // The right edge is -2000000000 + 2000000040 = 40, so only the last 40 columns of the
    // rectangle lie on the surface.
    WRect r(-2000000000, 0, 2000000040, 40);
    // The second group starts at x = 10 and repeats 2147483647 times, so its end would not fit in
    // an int. Stepping through every tile of either group would also take billions of rounds.
    f.s.DrawImage(res, &r, false, "H:2,0,0,1,1,2000000010,1,0,1,1,2147483647,");
    // The first group's tiles run from x = -2e9 to 9, the second's from 10 on.
    EXPECT_EQ(f.Row(0, 0, 4), "rrrr");
    EXPECT_EQ(f.Row(0, 8, 4), "rrgg");
    // One record for each visible tile, 10 red and 30 green: tiles outside the clip leave none.
    EXPECT_EQ(f.s.GetDirtyTable()->GetCount(), 40);
    delete res;
}

TEST(SurfaceDraw, ImageWithoutPictureDrawsNothing) {
    SurfaceFixture f(10, 10);
    CWidgetResource empty("missing.bmp", nullptr);
    WRect r(0, 0, 10, 10);
    // A resource whose picture is missing and a null resource are both accepted and leave neither
    // pixels nor records.
    f.s.DrawImage(&empty, &r, false, "H:1,0,0,2,2,1,");
    f.s.DrawImage(nullptr, &r, false, "H:1,0,0,2,2,1,");
    EXPECT_EQ(f.Row(0, 0, 3), "...");
    EXPECT_EQ(f.s.GetDirtyTable()->GetCount(), 0);
}

TEST(SurfaceDraw, SelfMaskLeavesTheKeyColourAndThePicture) {
    SurfaceFixture f(20, 20);
    WRect green(0, 0, 20, 20);
    f.s.FillRect(&green, 0x00FF00);
    // Key: the tile's first pixel (blue). Drawn twice: the picture must not change.
    CWidgetResource* res = MakeImage({"brrb", "bbrb"});
    WRect r(0, 0, 20, 20);
    for (int round = 0; round < 2; ++round) {
        f.s.DrawImage(res, &r, false, "H:1,0,0,4,2,1,SELF_MASK");
        // Blue pixels of the tile let the green ground through: "brrb" shows as "grrg", and the
        // fifth column lies beyond the tile.
        EXPECT_EQ(f.Row(0, 0, 5), "grrgg") << round;
        EXPECT_EQ(f.Row(1, 0, 5), "ggrgg") << round;
    }
    EXPECT_EQ(PixelAt(res->image->GetSafeHandle(), 0, 0), 0x0000FFu);
    // A tile clipped at its left keeps the key of its own first pixel.
    SurfaceFixture g(20, 20);
    g.s.FillRect(&green, 0x00FF00);
    // The first visible pixel is now the red one at (1, 0). Were the key taken from there, red
    // would vanish and the blue at column 3 would show.
    WRect clip(1, 0, 19, 20);
    g.s.SetClipRect(&clip);
    g.s.DrawImage(res, &r, false, "H:1,0,0,4,2,1,SELF_MASK");
    EXPECT_EQ(g.Row(0, 0, 5), "grrgg");
    EXPECT_EQ(g.Row(1, 0, 5), "ggrgg");
    delete res;
}

TEST(SurfaceDraw, BitmapMasksAreTileAligned) {
    SurfaceFixture f(20, 20);
    WRect green(0, 0, 20, 20);
    f.s.FillRect(&green, 0x00FF00);
    // Picture in columns 0-2: red with black where transparent; its mask in columns 3-5:
    // white where transparent, black where the picture shows.
    CWidgetResource* res = MakeImage({"r#r#.#", "#r#.#."});
    auto* mask = new CVexoBitmap;
    mask->CreateCompatibleBitmap(nullptr, 3, 2);
    {
        vexo::platform::CDrawContext src, dst;
        src.SelectBitmap(res->image->GetSafeHandle());
        dst.SelectBitmap(mask->GetSafeHandle());
        // Copies columns 3-5 of the image into a bitmap of their own, so the mask has the size of
        // one tile and starts at its own (0, 0).
        dst.BitBlt(0, 0, 3, 2, &src, 3, 0, vexo::platform::kSrcCopy);
        dst.SelectBitmap(nullptr);
        src.SelectBitmap(nullptr);
    }
    res->mask1 = mask;
    // The tiles start at x = 4, which is no multiple of their width of 3, so a mask lined up with
    // the surface instead of the tile would be shifted and spoil the pattern.
    WRect r(4, 4, 16, 16);
    f.s.DrawImage(res, &r, false, "H:1,0,0,3,2,2,BMP_MASK:");
    // Column 3 is ground, columns 4-6 and 7-9 hold the two tiles "rgr", and column 10 is ground
    // again.
    EXPECT_EQ(f.Row(4, 3, 8), "grgrrgrg");
    EXPECT_EQ(f.Row(5, 3, 8), "ggrggrgg");
    delete res;
}

TEST(SurfaceDraw, TextRecordsItsRectangle) {
    SurfaceFixture f(100, 30);
    vexo::platform::Font font = vexo::platform::Font::Stock();
    f.buffer.SetFont(&font);
    WRect r(2, 2, 90, 20);
    f.s.DrawTextA("Hi <b>there</b>", -1, &r, 0);
    // The record is the whole rectangle passed in, however little of it the text fills.
    EXPECT_EQ(Records(f.s), (std::vector<Rec>{{2, 2, 90, 20, 2}}));
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            dark += f.At(x, y) != kWhite;
    // A low bound is enough to show that text was drawn, without tying the test to the glyph
    // shapes of the stock font.
    EXPECT_GT(dark, 20);
}
