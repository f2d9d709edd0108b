// DrawHTML with the pinned test font: word placement, colours, measuring, wrapping, sub
// and sup, underline, and odd input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_font.h"
#include "vexo/display/draw_html.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/font.h"

using namespace vexo::platform;

namespace {

// Every Word call adds this to its DrawText flags, so an ampersand in a word would be drawn as it
// stands instead of marking a shortcut letter.
constexpr unsigned kNoPrefix = 0x800;

// The defaults give the base font that Page selects. The arguments build the variant a tag should
// switch to, such as weight 700 for <b> or underline for <u>, so markup can be compared with plain
// DrawText calls in that font.
Font TestFont(int weight = 400, bool italic = false, bool underline = false, int height = -13) {
    LogFont lf;
    lf.height = height;
    lf.weight = weight;
    lf.italic = italic;
    lf.underline = underline;
    std::strcpy(lf.faceName, "DejaVu Sans");
    return Font::Create(lf);
}

// One white picture with its own context. Tests draw markup on one page and the expected words on
// another, then compare the two pixel by pixel, so both pages must start with the same size, font
// and background mode.
struct Page {
    Page(int w = 300, int h = 120) : bmp(Bitmap::CreateColor(w, h)) {
        dc.SelectBitmap(bmp);
        dc.FillSolidRect(0, 0, w, h, 0xFFFFFF);
        // Only the glyphs are painted, so a word's box cannot blank out a neighbour that it
        // overlaps.
        dc.SetBkMode(kTransparent);
        dc.SelectFont(TestFont());
    }
    ~Page() {
        // The member dc is destroyed only after this body has run, so the bitmap is taken out of
        // it before being deleted.
        dc.SelectBitmap(nullptr);
        Bitmap::Delete(bmp);
    }
    // Measures up to the terminating null in font f and then puts the former font back, so a test
    // can measure in the middle of drawing without changing the page.
    int Width(const char* s, const Font& f) {
        Font old = dc.SelectFont(f);
        const int w = dc.GetTextExtent(s, -1).cx;
        dc.SelectFont(old);
        return w;
    }
    // The result depends on the font selected at the time of the call. Word therefore asks for it
    // before selecting f, and a small or bold word still gets a box as high as a base line.
    int LineHeight() { return dc.GetTextExtent("\xC5y", 2).cy; }
    // Draws a word as DrawHTML places it: box from (x, y) to the line's right edge.
    void Word(const char* s, const Font& f, int x, int y, int right, Color c = 0,
              unsigned extra = 0) {
        const int lh = LineHeight();  // of the base font, as the markup's lines
        Font old = dc.SelectFont(f);
        Color oldColour = dc.SetTextColor(c);
        Rect box{x, y, right, y + lh};
        dc.DrawText(s, -1, &box, kNoPrefix | extra);
        dc.SelectFont(old);
        dc.SetTextColor(oldColour);
    }
    // Compares whole 32-bit pixels, the top byte included, over this page's pixel count. The sizes
    // are not checked, so both pages must have the same one; the tests use the default for both.
    bool Same(const Page& o) const {
        return std::memcmp(bmp->Bits32(), o.bmp->Bits32(), bmp->PixelCount() * 4) == 0;
    }
    int Count(Color c) const {
        int n = 0;
        for (size_t i = 0; i < bmp->PixelCount(); ++i)
            n += (bmp->Bits32()[i] & 0xFFFFFF) == ColorToPixel(c);
        return n;
    }
    // Pixels whose colour leans to c (a pure primary): anti-aliased glyphs seldom reach
    // the text colour itself.
    int Leaning(Color c) const {
        int n = 0;
        for (size_t i = 0; i < bmp->PixelCount(); ++i) {
            const Color p = PixelToColor(bmp->Bits32()[i]);
            // For red, a pixel of (200, 40, 40) gives want 200 and other 80 and is counted. White
            // gives other 510 and black gives want 0, so neither the paper nor black text counts.
            const int want = (ColorR(c) ? ColorR(p) : 0) + (ColorG(c) ? ColorG(p) : 0) +
                             (ColorB(c) ? ColorB(p) : 0);
            const int other = ColorR(p) + ColorG(p) + ColorB(p) - want;
            n += want > 150 && other < 100;
        }
        return n;
    }
    Bitmap* bmp;
    CDrawContext dc;
};

// Shared by Html's default rectangle and the boxes given to Word, so both sides of a comparison
// are drawn against the same right edge.
constexpr int kRight = 290;

// Every font of these tests is the pinned test font.
class DrawHtml : public ::testing::Test {
  protected:
    // A fatal failure here makes googletest skip the test body, so no test measures with some
    // other font.
    void SetUp() override { ASSERT_TRUE(vexo::testing::PinTestFont()); }
    void TearDown() override { vexo::testing::UnpinTestFont(); }
};

// The rectangle is passed by value, so whatever DrawHTML writes to it is lost. Tests that check
// the measured rectangle call DrawHTML directly.
int Html(Page& p, const char* text, unsigned format = 0, Rect r = {0, 0, kRight, 120}) {
    return DrawHTML(&p.dc, text, -1, &r, format);
}

}  // namespace

// The other tests measure and draw with the same font on both sides, so they could still agree if
// another family had been matched. This one would fail.
TEST_F(DrawHtml, TheTestFontIsThePinnedOne) {
    EXPECT_STREQ(TestFont().MatchedFamily(), "DejaVu Sans");
}

TEST_F(DrawHtml, WordsStandWhereTheirMeasuredWidthsPutThem) {
    Page ref;
    const Font normal = TestFont(), bold = TestFont(700);
    const int lh = ref.LineHeight();
    // The gap after </b> is as wide as a space in the normal font, so it is measured apart from
    // the bold letter.
    const int boldA = ref.Width("a", bold), space = ref.Width(" ", normal);
    const int x = ref.Width("x", normal);
    struct Case {
        const char* name;
        const char* html;
        unsigned format;
        // The expected return value is how far the last line's top lies below the first: 0 for one
        // line, lh after <br>, and one and a half lines after a paragraph.
        int result;
        std::vector<std::pair<const char*, Rect>> words;  // word, (x, y, bold?, 0)
    };
    // A gap takes its width from the font in force where it is kept. In "a <b> b</b>" the two
    // spaces make one gap, as wide as a bold space.
    const std::vector<Case> cases = {
        {"bold pair then a word",
         "<b>a</b> b",
         0,
         0,
         {{"a", {0, 0, 1, 0}}, {"b", {boldA + space, 0, 0, 0}}}},
        {"line break", "x<br>y", 0, lh, {{"x", {0, 0, 0, 0}}, {"y", {0, lh, 0, 0}}}},
        {"paragraph at the start adds nothing",
         "<p>x y",
         0,
         0,
         {{"x", {0, 0, 0, 0}}, {"y", {x + space, 0, 0, 0}}}},
        {"paragraph between words",
         "x<p>y",
         0,
         lh * 3 / 2,
         {{"x", {0, 0, 0, 0}}, {"y", {0, lh * 3 / 2, 0, 0}}}},
        {"single line ignores breaks",
         "x<br>y",
         0x20,
         0,
         {{"x", {0, 0, 0, 0}}, {"y", {x, 0, 0, 0}}}},
        {"prefix matching: <bold> and <BR/> are tags",
         "<BOLD>a</b><bR>x",
         0,
         lh,
         {{"a", {0, 0, 1, 0}}, {"x", {0, lh, 0, 0}}}},
        {"unknown opening drawn, closing dropped",
         "<zz> </zz>x",
         0,
         0,
         {{"<zz>", {0, 0, 0, 0}}, {"x", {ref.Width("<zz>", normal) + space, 0, 0, 0}}}},
        {"space after a tag is kept once",
         "a <b> b</b>",
         0,
         0,
         {{"a", {0, 0, 0, 0}}, {"b", {ref.Width("a", normal) + ref.Width(" ", bold), 0, 1, 0}}}},
        {"word break",
         "xxxxxxxxxx yyyy",
         0x10,
         lh,
         {{"xxxxxxxxxx", {0, 0, 0, 0}}, {"yyyy", {0, lh, 0, 0}}}},
    };
    for (const auto& c : cases) {
        Page got, want;
        Rect r{0, 0, kRight, 120};
        if (c.format & 0x10) {
            r.right = ref.Width("xxxxxxxxxx", normal) + space + 2;  // the second word won't fit
        }
        EXPECT_EQ(DrawHTML(&got.dc, c.html, -1, &r, c.format), c.result) << c.name;
        for (const auto& [w, at] : c.words)
            want.Word(w, at.right ? bold : normal, at.left, at.top, r.right, 0, c.format);
        EXPECT_TRUE(got.Same(want)) << c.name;
    }
}

TEST_F(DrawHtml, Colours) {
    struct Case {
        const char* html;
        int red, green;  // pixels of pure red / pure green expected (> 0 or == 0)
    };
    // The last case never closes its tag, yet the text colour must be black again after the call,
    // just as in the closed ones.
    const std::vector<Case> cases = {
        {"<font color=#FF0000>HHH</font> HHH", 1, 0},
        {"<font color='#00ff00'>HHH</font>", 0, 1},
        {"<font  color=#00ff00>HHH</font>", 0, 0},  // two spaces: no colour
        {"<FONT COLOR=\"#00FF00\">HHH", 0, 1},
    };
    for (const auto& c : cases) {
        Page p;
        p.dc.SetTextColor(0x000000);
        Html(p, c.html);
        // Color values keep red in the low byte, so the markup's #FF0000 is looked for as
        // 0x0000FF.
        EXPECT_EQ(p.Leaning(0x0000FF) > 0, c.red > 0) << c.html;
        EXPECT_EQ(p.Leaning(0x00FF00) > 0, c.green > 0) << c.html;
        EXPECT_EQ(p.dc.GetTextColor(), 0u) << c.html;  // the context's state comes back
    }
    // After the coloured word, the next is drawn in the colour from before.
    Page got, want;
    const int w = got.Width("r", TestFont()) + got.Width(" ", TestFont());
    Html(got, "<font color=#FF0000>r</font> g");
    want.Word("r", TestFont(), 0, 0, kRight, 0x0000FF);
    want.Word("g", TestFont(), w, 0, kRight, 0);
    EXPECT_TRUE(got.Same(want));
}

// The first </font> goes back from green to red and the second to the initial black. No spaces
// separate the letters, so each x is the sum of the widths before it.
TEST_F(DrawHtml, NestedColoursPopAndAnEmptyStackRestoresTheFirst) {
    Page got, want;
    const Font f = TestFont();
    Html(got, "<font color=#FF0000><font color=#00FF00>g</font>r</font></font>k");
    const int g = got.Width("g", f), r = got.Width("r", f);
    want.Word("g", f, 0, 0, kRight, 0x00FF00);
    want.Word("r", f, g, 0, kRight, 0x0000FF);
    want.Word("k", f, g + r, 0, kRight, 0);
    EXPECT_TRUE(got.Same(want));
}

TEST_F(DrawHtml, ComputeOnlyMeasures) {
    Page p;
    const Font f = TestFont();
    const int expect = p.Width("ab", f) + p.Width(" ", f) + p.Width("cd", f);
    Rect r{10, 20, 110, 30};
    // With 0x400 the rectangle is an output too: left and top stay, right becomes left plus the
    // widest line, and bottom becomes top plus all the lines. The old right of 110 and bottom of
    // 30 are replaced.
    EXPECT_EQ(DrawHTML(&p.dc, "ab cd", -1, &r, 0x400), 0);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 10 + expect);
    EXPECT_EQ(r.bottom, 20 + p.LineHeight());
    EXPECT_EQ(p.Count(0xFFFFFF), 300 * 120);  // nothing drawn
    Rect two{0, 0, 100, 0};
    // The return value is the top of the second line, while bottom includes that line's height as
    // well.
    EXPECT_EQ(DrawHTML(&p.dc, "a<br>bb", -1, &two, 0x400), p.LineHeight());
    EXPECT_EQ(two.bottom, 2 * p.LineHeight());
    EXPECT_EQ(two.right, p.Width("bb", f));
}

TEST_F(DrawHtml, AWordWiderThanTheLineWidensIt) {
    Page p;
    const Font f = TestFont();
    const int w = p.Width("wide", f);
    Rect r{0, 0, 5, 30};
    // 0x410 joins measuring (0x400) with word break (0x10). A word with nothing before it is not
    // moved to a new line, so the result stays 0 and right grows from 5 to the word's width.
    EXPECT_EQ(DrawHTML(&p.dc, "wide", -1, &r, 0x410), 0);
    EXPECT_EQ(r.right, w);
    Page got, want;
    Rect r2{0, 0, 5, 30};
    DrawHTML(&got.dc, "wide", -1, &r2, 0x10);
    want.Word("wide", f, 0, 0, w, 0, 0x10);
    EXPECT_TRUE(got.Same(want));
}

TEST_F(DrawHtml, SubAndSupUseSeventyPercentFonts) {
    Page p;
    // Integer division cuts -91 / 10 to -9, so the expected font has height -9.
    const Font small = TestFont(400, false, false, -13 * 7 / 10);
    Page got, want;
    Html(got, "<sup>s</sup>");
    want.Word("s", small, 0, 0, kRight);
    EXPECT_TRUE(got.Same(want));
    Page gotSub, wantSub;
    Html(gotSub, "<sub>s</sub>");
    wantSub.Word("s", small, 0, 0, kRight, 0, 0x20 | 0x8);  // bottom of the line
    EXPECT_TRUE(gotSub.Same(wantSub));
    // The line height stays the base font's.
    Rect r{0, 0, 100, 0};
    DrawHTML(&p.dc, "<sub>a<br>b</sub>", -1, &r, 0x400);
    EXPECT_EQ(r.bottom, 2 * p.LineHeight());
}

TEST_F(DrawHtml, UnderlineRunsUnderTheGap) {
    Page got, want;
    const Font u = TestFont(400, false, true);
    Html(got, "<u>a b</u>");
    const int a = got.Width("a", u), space = got.Width(" ", u);
    want.Word("a", u, 0, 0, kRight);
    want.Word("b", u, a + space, 0, kRight);
    // The gap is drawn as an underlined space of its own, because neither word's underline reaches
    // across it.
    want.Word(" ", u, a, 0, a + space);
    EXPECT_TRUE(got.Same(want));
}

TEST_F(DrawHtml, RefusalsAndOddInput) {
    Page p;
    Rect r{0, 0, 100, 100};
    EXPECT_EQ(DrawHTML(nullptr, "x", -1, &r, 0), 0);
    EXPECT_EQ(DrawHTML(&p.dc, nullptr, -1, &r, 0), 0);
    // No result is checked here: these cut-off tags and stray bytes only have to be survived,
    // first drawing and then measuring. The box is made anew for each string because measuring
    // rewrites it.
    for (const char* s : {"<", "</", "<font", "<font color=#1", "a<b", "</>", "<>", "<<<>>>",
                          "\xC5\xff\x80 \x01<br", "<p><p><p>"}) {
        Rect box{0, 0, 100, 100};
        DrawHTML(&p.dc, s, -1, &box, 0);
        DrawHTML(&p.dc, s, -1, &box, 0x400);
    }
    // Without a rectangle the text starts at the current position.
    Page got, want;
    got.dc.MoveTo(20, 30);
    EXPECT_EQ(DrawHTML(&got.dc, "m", -1, nullptr, 0), 0);
    // With no rectangle to limit the line, the expected box runs to the full width of the device.
    want.Word("m", TestFont(), 20, 30, got.dc.GetDeviceCaps(DeviceCap::kHorzRes));
    EXPECT_TRUE(got.Same(want));
    // An explicit length stops the text.
    Page cut, whole;
    Rect c{0, 0, kRight, 120};
    DrawHTML(&cut.dc, "ab cd", 2, &c, 0);
    Html(whole, "ab");
    EXPECT_TRUE(cut.Same(whole));
}
