// Drawing context state: saved levels and the guard, defaults, conversions, the screen,
// fresh contexts, and MulDiv.
#include <gtest/gtest.h>

#include "support/canvas.h"
#include "vexo/platform/types.h"

using namespace vexo::platform;
using vexo::testing::Canvas;

// Drives the drawing context through its setters, saves and restores, and reads the state back
// through the getters. Saved levels form a stack numbered from 1, where a restore brings back a
// level and drops it along with those above it. The guard does the same for a scope but leaves the
// bitmap selection alone. The rest pins defaults, origin mapping, screen limits, bitmap selection
// counts, and the rounding of MulDiv.
TEST(DcState, SaveAndRestoreLevels) {
    CDrawContext dc;
    dc.SetTextColor(1);
    int l1 = dc.SaveDC();
    EXPECT_EQ(l1, 1);
    dc.SetTextColor(2);
    dc.SetBkMode(kTransparent);
    dc.MoveTo(4, 5);
    int l2 = dc.SaveDC();
    EXPECT_EQ(l2, 2);
    dc.SetTextColor(3);
    dc.SetWindowOrg(9, 9);
    // A negative argument counts back from the newest save, so -1 undoes colour 3 and the window
    // origin set after level 2.
    EXPECT_TRUE(dc.RestoreDC(-1));
    EXPECT_EQ(dc.GetTextColor(), 2u);
    EXPECT_EQ(dc.GetWindowOrg().x, 0);
    EXPECT_EQ(dc.GetCurrentPosition().y, 5);
    // A positive argument names a level: going to 1 also undoes the opaque-to-transparent change,
    // and leaves no level for the calls below.
    EXPECT_TRUE(dc.RestoreDC(l1));
    EXPECT_EQ(dc.GetTextColor(), 1u);
    EXPECT_EQ(dc.GetBkMode(), kOpaque);
    EXPECT_FALSE(dc.RestoreDC(1));  // dropped with the restore
    EXPECT_FALSE(dc.RestoreDC(-1));
    EXPECT_FALSE(dc.RestoreDC(0));
}

TEST(DcState, GuardRestoresFontAndColoursButNotTheBitmap) {
    Canvas c(2, 2);
    Font base = c.dc.GetCurrentFont();
    LogFont lf;
    lf.height = -20;
    {
        // The inner scope ends the guard's life, so the checks after it see the restored state.
        CDcStateGuard guard(&c.dc);
        c.dc.SelectFont(Font::Create(lf));
        c.dc.SetBkColor(0x010101);
        c.dc.SelectPenColor(0x0000FF);
        c.dc.SelectBitmap(nullptr);
    }
    EXPECT_TRUE(c.dc.GetCurrentFont() == base);
    EXPECT_EQ(c.dc.GetBkColor(), 0xFFFFFFu);
    EXPECT_EQ(c.dc.GetPenColor(), 0u);
    EXPECT_EQ(c.dc.GetSelectedBitmap(), nullptr);
    c.dc.SelectBitmap(c.bmp);
}

TEST(DcState, SaveDepthIsBounded) {
    CDrawContext dc;
    int last = 0;
    // Calls past the 64th return 0, which the maximum ignores.
    for (int i = 0; i < 100; ++i)
        last = std::max(last, dc.SaveDC());
    EXPECT_EQ(last, 64);
    EXPECT_EQ(dc.SaveDC(), 0);
}

TEST(DcState, DefaultsAndSetters) {
    CDrawContext dc;
    EXPECT_EQ(dc.GetTextColor(), 0u);
    EXPECT_EQ(dc.GetBkColor(), 0xFFFFFFu);
    EXPECT_EQ(dc.GetBkMode(), kOpaque);
    // An unknown mode returns 0 and changes nothing: the next call still reports kOpaque as the
    // previous mode.
    EXPECT_EQ(dc.SetBkMode(7), 0);
    EXPECT_EQ(dc.SetBkMode(kTransparent), kOpaque);
    EXPECT_EQ(dc.SetTextColor(0xFFFFFFFF), 0u);
    EXPECT_EQ(dc.GetTextColor(), 0x00FFFFFFu);  // the high byte is not a colour
    EXPECT_EQ(dc.SetMapMode(2), 0);
    EXPECT_EQ(dc.SetMapMode(kMapModeText), kMapModeText);
    EXPECT_FALSE(dc.IsPrinting());
}

TEST(DcState, LogicalDeviceConversionsAndClipBox) {
    Canvas c(30, 20);
    c.dc.SetWindowOrg(100, 200);
    c.dc.SetViewportOrg(5, 6);
    Point p{100, 200};
    // Device = logical - window origin + viewport origin: 100 - 100 + 5 = 5 and 200 - 200 + 6 = 6.
    c.dc.LPtoDP(&p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    c.dc.DPtoLP(&p);
    EXPECT_EQ(p.x, 100);
    Rect r{0, 0, 30, 20};
    c.dc.DPtoLP(&r);
    EXPECT_EQ(r.left, 95);
    EXPECT_EQ(r.top, 194);
    Rect box;
    // The clip box is in logical units: the 30x20 bitmap spans 0 - 5 + 100 = 95 to 125 across, and
    // 194 to 214 down.
    ASSERT_TRUE(c.dc.GetClipBox(&box));
    EXPECT_EQ(box.left, 95);
    EXPECT_EQ(box.right, 125);
    EXPECT_EQ(box.bottom, 214);
    c.dc.FillSolidRect(95, 194, 1, 1, 0xFF);
    EXPECT_EQ(PixelToColor(c.At(0, 0)), 0xFFu);
    CDrawContext empty;
    // Without a bitmap the call fails and also empties the box, which still held the earlier
    // result.
    EXPECT_FALSE(empty.GetClipBox(&box));
    EXPECT_TRUE(box.IsEmpty());
}

TEST(DcState, ScreenIs32BitsAt96Dpi) {
    CDrawContext dc;
    EXPECT_EQ(dc.GetDeviceCaps(DeviceCap::kBitsPixel), 32);
    EXPECT_EQ(dc.GetDeviceCaps(DeviceCap::kLogPixelsX), 96);
    EXPECT_EQ(dc.GetDeviceCaps(DeviceCap::kLogPixelsY), 96);
    EXPECT_EQ(dc.GetDeviceCaps(DeviceCap::kHorzRes), GetScreenDesc().width);
    EXPECT_FALSE(SetScreenSize(0, 10));
    EXPECT_FALSE(SetScreenSize(10, 20000));
}

TEST(DcState, CompatibleContextIsFresh) {
    Canvas c(2, 2);
    c.dc.SetTextColor(5);
    CDrawContext other;
    EXPECT_TRUE(other.CreateCompatibleDC(&c.dc));
    EXPECT_EQ(other.GetSelectedBitmap(), nullptr);
    EXPECT_EQ(other.GetTextColor(), 0u);
    other.SelectBitmap(c.bmp);
    EXPECT_EQ(c.bmp->SelectCount(), 2);
    // Recreating the context lets go of its bitmap, so the count falls from 2 to 1.
    other.CreateCompatibleDC(nullptr);
    EXPECT_EQ(c.bmp->SelectCount(), 1);
}

TEST(Types, ColourConversionsAndMulDiv) {
    EXPECT_EQ(ColorToPixel(MakeColor(0xFF, 0x80, 0x00)), 0x00FF8000u);
    EXPECT_EQ(PixelToColor(0xAAFF8000u), 0x0080FFu);
    EXPECT_EQ(MulDiv(2540, 96, 2540), 96);
    // 2.5 rounds away from zero, to 3 or -3; a zero divisor or a result beyond 32 bits gives -1.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, 1), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
}
