// The basic widgets: background, image, message, mask and the text input.
#include <gtest/gtest.h>

#include <string>

#include "vexo/platform/input.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/root_input.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;
namespace p = vexo::platform;

namespace {

// Checks the simple widgets by what they leave behind: tests put widgets into a Screen, paint it,
// and read back pixels, rectangles, stored strings or a golden picture. The text field tests share
// InputFixture, which sends platform events through DispatchInput at the root, so focus and
// routing are tested along with the editing. Tests that compare or measure drawn text pin the font
// before they build their screen, because the pixels depend on it.
TEST(BackGroundWidget, CoversTheContainersVisibleArea) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(0, 20, 200, 100);
    CBackGroundWidget bg;
    bg.SetRect(5, 5, 10, 10);
    bg.bkColor = kGreen;
    panel.InsertWidget(&bg, ZORDER_BACKGROUND);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    WRect r;
    bg.GetRect(&r);
    // The 5,5,10,10 set above is gone: the widget now has its panel's full size at the panel's
    // origin. Str prints x and y, a third value that is 0 here, then width and height.
    EXPECT_EQ(Str(r), "0,0,0,200,100");
    sc.PaintAll();
    EXPECT_EQ(sc.Px(0, 20), kGreenPx);
    // The panel covers rows 20 to 119 and columns 0 to 199, so this is its last pixel, and row 121
    // below must still be the root's.
    EXPECT_EQ(sc.Px(199, 119), kGreenPx);
    EXPECT_EQ(sc.Px(100, 121), 0u);
    panel.RemoveWidget(&bg);
}

TEST(ImageWidget, SetImageStoresTheCommandWithACommaAndRefusesLongInput) {
    struct Case {
        size_t pathLen, commandLen;
        bool accepted;
    };
    // Each limit is tried on both sides. With the closing zero, 127 path bytes make 128; 510
    // command bytes with the added comma and the zero make 512.
    const Case cases[] = {{127, 10, true}, {128, 10, false}, {10, 510, true}, {10, 511, false}};
    for (const Case& c : cases) {
        CImageWidget w;
        // Known old values let a refused call show that it changed neither field: a path that is
        // too long must not let the command through, nor the other way round. The comma is added
        // even after an existing one, hence "H:1,," below.
        ASSERT_TRUE(w.setImage("old.bmp", "H:1,"));
        const std::string path(c.pathLen, 'p'), command(c.commandLen, 'c');
        EXPECT_EQ(w.setImage(path.c_str(), command.c_str()), c.accepted) << c.pathLen;
        EXPECT_EQ(std::string(w.imagePath), c.accepted ? path : "old.bmp");
        EXPECT_EQ(std::string(w.drawCommand), c.accepted ? command + "," : "H:1,,");
    }
}

TEST(ImageWidget, DrawsTheCommandsBlockOnce) {
    Screen sc;
    const std::string file = WriteHalves("image", 80, 20);
    CImageWidget w;
    w.SetRect(10, 10, 100, 40);
    char command[64];
    std::snprintf(command, sizeof command, "H:1,0,0,%d,%d,1,", 40, 20);
    ASSERT_TRUE(w.setImage(file.c_str(), command));
    EXPECT_EQ(std::string(w.drawCommand), std::string(command) + ",");
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    sc.PaintAll();
    ASSERT_NE(w.imageHandle, nullptr);
    EXPECT_EQ(sc.Px(10, 10), kRedPx);
    // The 40 x 20 block drawn from 10,10 ends at column 49 and row 29. The widget itself is 100 x
    // 40, so the two black pixels checked next lie inside it, just past the block.
    EXPECT_EQ(sc.Px(49, 29), kRedPx);
    EXPECT_EQ(sc.Px(50, 10), 0u);  // the block once, not tiled
    EXPECT_EQ(sc.Px(10, 30), 0u);

    CImageWidget empty;
    empty.SetRect(0, 60, 50, 50);
    sc.root.InsertWidget(&empty, ZORDER_NORMAL);
    // Taken after the first widget has loaded its picture, so an equal count after the next paint
    // means that the widget without an image added nothing.
    const int loaded = sc.dm.resourceCount;
    sc.PaintAll();
    EXPECT_EQ(empty.imageHandle, nullptr);
    EXPECT_EQ(sc.dm.resourceCount, loaded);
}

TEST(MaskWidget, LiesOverTheMaskedWidgetAndHides) {
    Screen sc;
    PanelContainer list;
    list.SetRect(20, 20, 150, 100);
    FillWidget item(10, 30, 100, 20, kWhite);
    CMaskWidget mask;
    mask.bkColor = kBlue;
    list.InsertWidget(&item, ZORDER_NORMAL);
    list.InsertWidget(&mask, ZORDER_TOPMOST);
    sc.root.InsertWidget(&list, ZORDER_NORMAL);
    sc.PaintAll();
    mask.Mask(&item, 80);
    WRect r;
    mask.GetRect(&r);
    EXPECT_EQ(Str(r), "10,30,0,100,20");
    EXPECT_EQ(mask.GetAlpha(), 80);
    // No PaintAll follows the call to Mask, so the pixel tells whether Mask brought itself to the
    // screen. The point lies in the item, which covers 30 to 129 by 50 to 69 on the screen. Its
    // red falls from 255 to about 175, while blue stays full because both colours have it at 255.
    const uint32_t px = sc.Px(40, 60);
    EXPECT_NEAR(int(px >> 16), 255 - 80, 3);  // white under 80/255 of blue
    EXPECT_EQ(px & 0xFF, 0xFFu);
    mask.Mask(nullptr, 80);
    EXPECT_FALSE(mask.IsVisible());
    // Masking nothing hides the mask but does not forget the widget it last covered.
    EXPECT_EQ(mask.GetMaskedWidget(), &item);
    list.RemoveWidget(&item);
    list.RemoveWidget(&mask);
}

TEST(MessageWidget, WithoutAnImageDrawsOnlyItsText) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    Screen sc(160, 50);
    sc.root.bkColor = kWhite;
    CMessageWidget m;
    m.SetRect(5, 5, 150, 40);
    m.SetMessage("Black to play, <b>ko</b> threat");
    sc.root.InsertWidget(&m, ZORDER_NORMAL);
    sc.PaintAll();
    EXPECT_EQ(sc.dm.resourceCount, 0);
    EXPECT_TRUE(vexo::testing::MatchesGolden(sc.Picture(), Golden("message.png"), 24));
}

struct InputFixture {
    InputFixture() : sc(160, 40) {
        sc.root.bkColor = kWhite;
        field.SetRect(10, 8, 140, 24);
        field.bkColor = 0xF0F0F0;
        sc.root.InsertWidget(&field, ZORDER_NORMAL);
        other.SetRect(0, 0, 5, 5);
        sc.root.InsertWidget(&other, ZORDER_NORMAL);
        sc.PaintAll();
    }
    // The default point 20,20 lies inside the field, which spans 10 to 149 by 8 to 31, and outside
    // the other one, so a bare kMouseDown is a click on the field. snprintf cuts text that does
    // not fit the event, so long text has to be sent in pieces.
    void Send(p::InputType t, uint32_t key = 0, const char* text = "", int x = 20, int y = 20) {
        p::InputEvent e;
        e.type = t;
        e.key = key;
        e.x = x;
        e.y = y;
        e.button = p::MouseButton::kLeft;
        std::snprintf(e.text, sizeof e.text, "%s", text);
        vexo::widgets::DispatchInput(&sc.root, e);
    }
    void Type(const char* text) { Send(p::InputType::kText, 0, text); }
    void Key(uint32_t k) { Send(p::InputType::kKeyDown, k); }
    Screen sc;
    CInputTextWidget field, other;
};

TEST(InputTextWidget, TakesTextOnlyWhileFocused) {
    InputFixture f;
    f.Type("ignored");
    EXPECT_EQ(f.field.GetText(), "");
    // Focus starts on the other field so that the click has to take it away from there as well as
    // give it to this one.
    f.other.GainFocus();
    f.Send(p::InputType::kMouseDown);  // the click moves the focus to the field
    EXPECT_EQ(f.field.IsFocus(), 1);
    EXPECT_EQ(f.other.IsFocus(), 0);
    f.Type("Go ");
    f.Type("\x01\x7F");                  // control characters are not text
    f.Type("\xE5\x9B\xB4\xE6\xA3\x8B");  // weiqi
    EXPECT_EQ(f.field.GetText(), "Go \xE5\x9B\xB4\xE6\xA3\x8B");
    f.field.LostFocus();
    f.Type("x");
    EXPECT_EQ(f.field.GetText(), "Go \xE5\x9B\xB4\xE6\xA3\x8B");
}

TEST(InputTextWidget, EditingKeys) {
    struct Case {
        const char* keys;  // h home, e end, l left, r right, b backspace, d delete
        const char* text;
        // A byte offset, not a character count: the e-acute takes bytes 2 and 3, so the caret at
        // the end is 4. In "ld" the caret steps from 4 to 2, and delete then removes both bytes;
        // in "hrrr" it goes 0, 1, 2, 4.
        size_t caret;
    };
    // Starting text "ab\xC3\xA9" (a, b, e-acute), caret at the end.
    const Case cases[] = {
        {"b", "ab", 2},          {"bb", "a", 1},          {"l", "ab\xC3\xA9", 2},
        {"ld", "ab", 2},         {"hd", "b\xC3\xA9", 0},  {"hrrr", "ab\xC3\xA9", 4},
        {"hb", "ab\xC3\xA9", 0}, {"ed", "ab\xC3\xA9", 4}, {"hlrlb", "ab\xC3\xA9", 0},
    };
    for (const Case& c : cases) {
        InputFixture f;
        f.field.SetText("ab\xC3\xA9");
        f.field.GainFocus();
        for (const char* k = c.keys; *k; ++k) {
            // Any letter not named here falls through to delete, so a mistyped key in the table
            // would test that instead.
            const uint32_t key = *k == 'h'   ? p::kKeyHome
                                 : *k == 'e' ? p::kKeyEnd
                                 : *k == 'l' ? p::kKeyLeft
                                 : *k == 'r' ? p::kKeyRight
                                 : *k == 'b' ? p::kKeyBackspace
                                             : p::kKeyDelete;
            f.Key(key);
        }
        EXPECT_EQ(f.field.GetText(), c.text) << c.keys;
        EXPECT_EQ(f.field.GetCaret(), c.caret) << c.keys;
    }
}

TEST(InputTextWidget, LongTextStopsAtTheLimitOnACharacterBoundary) {
    InputFixture f;
    f.field.SetText(std::string(CInputTextWidget::kMaxText - 1, 'x'));
    f.field.GainFocus();
    // The character is dropped whole; keeping just its first byte would leave broken UTF-8. The
    // "yz" typed next shows that the limit works character by character: y takes the last byte and
    // z is lost.
    f.Type("\xC3\xA9");  // two bytes do not fit in the one left
    EXPECT_EQ(f.field.GetText().size(), CInputTextWidget::kMaxText - 1);
    f.Type("yz");
    EXPECT_EQ(f.field.GetText().size(), CInputTextWidget::kMaxText);
    EXPECT_EQ(f.field.GetText().back(), 'y');
}

TEST(InputTextWidget, MatchesTheGoldenPicture) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    InputFixture f;
    // The click gives the focus, without which the text would be ignored. Two steps left from the
    // end at 8 put the caret at 6, between "6" and ".5".
    f.Send(p::InputType::kMouseDown);
    f.Type("komi 6.5");
    f.Key(p::kKeyLeft);
    f.Key(p::kKeyLeft);
    EXPECT_TRUE(vexo::testing::MatchesGolden(f.sc.Picture(), Golden("input_text.png"), 24));
}

}  // namespace

namespace {

// The dark pixels of the picture in the columns [x0, x1) of rows [y0, y1).
int Ink(const vexo::testing::Image& pic, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Only the lowest byte, blue, is looked at. The white root and the field's 0xF0F0F0
            // are far above the threshold, so what counts is dark ink such as text and the caret.
            if ((pic.At(x, y) & 0xFF) < 0x80) {
                ++n;
            }
        }
    }
    return n;
}

TEST(InputTextWidget, LongTextScrollsToKeepTheCaretInView) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    InputFixture f;
    f.Send(p::InputType::kMouseDown);
    const int field = 10 + 3, fieldEnd = 10 + 140 - 3;
    // Dark pixels already at the right edge of the empty field, where the caret is still at the
    // left. The later counts are compared with this number, so whatever else is dark there cancels
    // out.
    const int blank = Ink(f.sc.Picture(), fieldEnd - 30, fieldEnd, 8, 32);
    f.Type(std::string(30, '.').c_str());
    f.Type(std::string(30, '.').c_str());
    f.Type("WWWW");  // typed last: must be what shows at the right edge, caret after it
    EXPECT_GT(f.field.GetScrollOffset(), 0);
    EXPECT_GT(Ink(f.sc.Picture(), fieldEnd - 30, fieldEnd, 8, 32), blank + 60);
    // Home: the start of the text, nothing shifted; End: back to the end.
    f.Key(p::kKeyHome);
    EXPECT_EQ(f.field.GetScrollOffset(), 0);
    EXPECT_LT(Ink(f.sc.Picture(), fieldEnd - 30, fieldEnd, 8, 32), blank + 30);
    EXPECT_GT(Ink(f.sc.Picture(), field, field + 3, 8, 32), 5);  // the caret at the start
    f.Key(p::kKeyEnd);
    EXPECT_GT(f.field.GetScrollOffset(), 0);
    // Deleting the text brings the shift back.
    for (int i = 0; i < 70; ++i) {
        // 64 characters were typed and the caret stands behind them, so 70 presses empty the
        // field; the spare ones at offset 0 do nothing.
        f.Key(p::kKeyBackspace);
    }
    EXPECT_EQ(f.field.GetScrollOffset(), 0);
}

}  // namespace
