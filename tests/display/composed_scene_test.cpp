// A whole scene composed by the display manager onto a headless window and compared
// with a golden picture: a background, opaque and translucent surfaces, a surface that
// moves over a saved background, markup text in the pinned test font, a tiled bar and
// masked pictures. The geometry is compared exactly; only the anti-aliased text may
// differ, by kTextTolerance per channel (another FreeType build may round coverage
// differently by a step or two).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/png_compare.h"
#include "support/test_font.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/window.h"

using vexo::platform::Rect;
using vexo::testing::Image;

namespace {

constexpr int kW = 320, kH = 200;
constexpr int kTextTolerance = 24;
const WRect kTextArea(8, 150, 304, 44);

// The scene's palette for picture rows (m is the self-mask key).
uint32_t SceneColour(char c) {
    switch (c) {
        case 'r':
            return 0xE03030;
        case 'g':
            return 0x30C040;
        case 'b':
            return 0x3050E0;
        case 'y':
            return 0xF0D020;
        case 'w':
            return 0xFFFFFF;
        case 'm':
            return 0xFF00FF;
        default:
            return 0x000000;
    }
}

// Writes a 24-bit BMP whose pixel (x, y) is rows[y][x] in the scene's palette.
std::string WriteBmp(const char* name, const std::vector<std::string>& rows) {
    return vexo::testing::WriteBmpFile(name, rows, SceneColour);
}

// A 26 x 6 picture sheet: a bar's left cap (columns 0-3), middle (4) and right cap
// (5-8); a white stone, black where transparent (9-14), and its mask, white where
// transparent (15-20); a cross on the self-mask key colour (21-25).
const std::vector<std::string> kSheet = {
    "bbbbyrrrr..ww..ww..wwmmgmm", "byyyyrrrr.wwww.w....wmmgmm", "byyyyrrrrwwwwww......ggggg",
    "byyyyrrrrwwwwww......mmgmm", "byyyyrrrr.wwww.w....wmmgmm", "bbbbyrrrr..ww..ww..wwmmmmm",
};

Image Crop(const Image& img, const WRect& r) {
    Image out;
    out.width = r.w;
    out.height = r.h;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            out.pixels.push_back(img.At(x, y));
    return out;
}

Image Blank(const Image& img, const WRect& r) {
    Image out = img;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            out.pixels[size_t(y) * out.width + x] = 0;
    return out;
}

// What the background widget draws under r: a light field with darker bands. Every
// paint pass draws it first, as a widget tree drawn into one surface would.
void DrawBackground(CFrameSurface* s, const WRect& r) {
    s->FillRect(&r, 0xF0E8E0);
    for (int i = 0; i < 8; ++i) {
        WRect band(i * 40, 0, 20, 140), part;
        if (IntersectRect(&part, &band, &r)) {
            s->FillRect(&part, 0xD8D0C8);
        }
    }
}

void Paint(CDisplayManage& dm, WRect r, int colour) {
    CFrameSurface* s = dm.BeginPaint(&r);
    s->SetClipRect(&r);
    s->FillRect(&r, colour);
    dm.EndPaint(s);
}

}  // namespace

TEST(ComposedScene, MatchesTheGoldenPicture) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    vexo::platform::CHeadlessWindow win(kW, kH);
    CDisplayManage dm(&win, kW, kH);
    const std::string sheet = WriteBmp("sheet", kSheet);

    {
        WRect all(0, 0, kW, kH);
        CFrameSurface* s = dm.BeginPaint(&all);
        s->SetClipRect(&all);
        DrawBackground(s, all);
        dm.EndPaint(s);
    }

    // An opaque panel, and a translucent one over it and the background.
    Paint(dm, WRect(10, 10, 100, 60), 0x604020);
    {
        WRect r(60, 40, 100, 60);
        CMemoryFrameSurface* s = dm.BeginMemoryPaint(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, 0x2020E0);  // red
        WRect inner(80, 55, 30, 30);
        s->FillRect(&inner, 0xFFFFFF);
        dm.EndMemoryPaint(s);
        s->SetAlpha(128);
        s->SetUpdated(true);
        dm.AddFrameSurface(s);
        dm.FlushSurface();
        dm.RemoveFrameSurface(s);
        delete s;
    }

    // Tiled bar, bitmap-masked stones and self-masked crosses from one image file.
    auto* image =
        static_cast<CWidgetResource*>(dm.LoadImageA(sheet.c_str(), "BMP_MASK:1,15,0,6,6,"));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->image, nullptr);
    {
        WRect r(180, 10, 130, 60);
        CFrameSurface* s = dm.BeginPaint(&r);
        s->SetClipRect(&r);
        DrawBackground(s, r);
        WRect bar(180, 12, 120, 6);
        s->DrawImage(image, &bar, false, "H:3,0,0,4,6,1,4,0,1,6,112,5,0,4,6,1,");
        WRect tall(180, 24, 6, 40);
        s->DrawImage(image, &tall, false, "V:1,0,0,4,6,6,");
        WRect stones(192, 30, 60, 6);
        s->DrawImage(image, &stones, false, "H:1,9,0,6,6,8,BMP_MASK:");
        WRect dark(240, 52, 60, 6);
        s->FillRect(&dark, 0x303030);
        s->DrawImage(image, &dark, false, "H:1,9,0,6,6,8,BMP_MASK:");
        WRect crosses(192, 44, 60, 6);
        s->DrawImage(image, &crosses, false, "H:1,21,0,5,6,10,SELF_MASK");
        WRect clipped(300, 44, 20, 6);  // runs off the surface's clip
        s->DrawImage(image, &clipped, false, "H:1,21,0,5,6,4,SELF_MASK");
        dm.EndPaint(s);
    }

    // Lines and a frame.
    {
        WRect r(10, 80, 150, 60);
        CFrameSurface* s = dm.BeginPaint(&r);
        s->SetClipRect(&r);
        DrawBackground(s, r);
        WRect box(12, 82, 140, 50);
        s->DrawRectangle(&box, 0x008000);
        for (int i = 0; i < 5; ++i)
            s->DrawLine(20 + i * 25, 90, 40 + i * 25, 125);
        dm.EndPaint(s);
    }

    // Markup text.
    {
        WRect r = kTextArea;
        CFrameSurface* s = dm.BeginPaint(&r);
        s->SetClipRect(&r);
        DrawBackground(s, r);
        s->DrawTextA(
            "Black <b>captures</b> at <i>D4</i>; <font color=#C00000>ko</font> "
            "<u>pending</u>, x<sup>2</sup> and H<sub>2</sub>O<br>second line",
            -1, &r, 0x10);
        dm.EndPaint(s);
    }

    // A moving surface over a saved background: each frame restores what was under the
    // old place and draws the surface at the new one.
    WRect start(180, 90, 30, 30);
    CMemoryFrameSurface* mover = dm.BeginMemoryPaint(&start);
    mover->SetClipRect(&start);
    mover->FillRect(&start, 0x00A0FF);
    WRect dot(190, 100, 10, 10);
    mover->FillRect(&dot, 0x000000);
    dm.EndMemoryPaint(mover);
    WRect track(180, 90, 130, 30);
    CMemBitmap* saved = mover->AddBackGround(&track, nullptr);
    mover->Aggregate();
    mover->AddDirtyRect(&track, 255, saved, /*toHead=*/true, /*plusOffset=*/false,
                        /*background=*/true);
    dm.AddFrameSurface(mover);
    win.TakeFrames();
    for (int x : {180, 230, 270}) {
        mover->Move(unsigned(x), 90);
        mover->SetUpdated(true);
        dm.FlushSurface();
    }
    const auto frames = win.TakeFrames();
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        // The background record and the surface merge into the track: one copy a frame.
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].left, 180);
        EXPECT_EQ(f[0].right, 310);
    }
    dm.RemoveFrameSurface(mover);
    delete mover;
    delete saved;
    std::remove(sheet.c_str());

    const Image actual = vexo::testing::ImageOf(win.Framebuffer());
    const std::string golden = std::string(VEXO_SOURCE_DIR) + "/tests/display/golden/scene.png";
    const char* update = std::getenv("VEXO_UPDATE_GOLDEN");
    if (update && *update == '1') {
        EXPECT_TRUE(vexo::testing::MatchesGolden(actual, golden));
        return;
    }
    Image expected;
    ASSERT_TRUE(vexo::testing::ReadPngFile(golden, &expected)) << golden;
    // Outside the text, exact; the text within its tolerance.
    const auto shapes =
        vexo::testing::DiffImages(Blank(actual, kTextArea), Blank(expected, kTextArea), 0);
    const auto text = vexo::testing::DiffImages(Crop(actual, kTextArea), Crop(expected, kTextArea),
                                                kTextTolerance);
    if (shapes.differing || text.differing || !shapes.sameSize) {
        // Writes the actual and difference pictures and names them.
        EXPECT_TRUE(vexo::testing::MatchesGolden(actual, golden, 0));
    }
    EXPECT_EQ(shapes.differing, 0) << "first at " << shapes.firstX << "," << shapes.firstY;
    EXPECT_EQ(text.differing, 0) << "largest " << text.maxDelta;
    vexo::testing::UnpinTestFont();
}
