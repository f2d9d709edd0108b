// Fonts, measuring and drawing text into a box.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/canvas.h"
#include "vexo/platform/font.h"

using namespace vexo::platform;
using vexo::testing::Canvas;

namespace {

// Checks fonts, text measuring and drawing by comparing results with each other rather than with
// fixed pixel numbers, because the face found for a requested name depends on the machine. A font
// is selected into a canvas's context first; GetTextExtent and the font metrics then supply the
// expected widths and line heights for DrawText. Drawn text is judged by its pixels, mostly
// through Ink, which relies on the plain white ground that TextCanvas prepares. Later tests push
// coordinates, lengths and glyph counts to extremes, where results must saturate or stay
// unchanged.
Font Tahoma(int height = -13, int weight = 400) {
    LogFont lf;
    lf.height = height;
    lf.weight = weight;
    std::snprintf(lf.faceName, sizeof lf.faceName, "Tahoma");
    return Font::Create(lf);
}

// Bounding box of the pixels that differ from the background colour bg.
Rect Ink(Canvas& c, uint32_t bg = 0x00FFFFFF) {
    // Starts inside out, so the first inked pixel sets all four edges. Right and bottom are
    // exclusive: a single pixel at (3, 5) gives {3, 5, 4, 6}.
    Rect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < c.bmp->Height(); ++y)
        for (int x = 0; x < c.bmp->Width(); ++x)
            if ((c.At(x, y) & 0x00FFFFFF) != bg) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    // An untouched left edge means no ink at all, reported as an empty Rect at the origin.
    return r.left == INT32_MAX ? Rect{} : r;
}

// White matches Ink's default background, and transparent mode keeps the text cell's own
// background from counting as ink.
struct TextCanvas : Canvas {
    TextCanvas(int w, int h) : Canvas(w, h) {
        dc.FillSolidRect(0, 0, w, h, 0xFFFFFF);
        dc.SelectFont(Tahoma());
        dc.SetBkMode(kTransparent);
    }
};

}  // namespace

TEST(Font, TahomaFallsBackToAnInstalledSansFace) {
    Font f = Tahoma();
    ASSERT_FALSE(f.IsNull());
    EXPECT_STRNE(f.MatchedFamily(), "");
    TextMetrics m = f.GetMetrics();
    EXPECT_GE(m.height, 13);  // the cell holds the 13-pixel character height
    EXPECT_LE(m.height, 20);
    EXPECT_EQ(m.ascent + m.descent, m.height);
    // Leading is what the cell adds to the character height: a cell of 16 would give 3.
    EXPECT_EQ(m.internalLeading, m.height - 13);
    EXPECT_GT(m.aveCharWidth, 0);
    // The font keeps the request as it was made; the face really found is reported by
    // MatchedFamily alone.
    EXPECT_EQ(f.GetLogFont().height, -13);
    EXPECT_STREQ(f.GetLogFont().faceName, "Tahoma");
}

TEST(Font, PositiveHeightIsTheCellHeight) {
    // A positive 20 must hold the whole cell, within a pixel of rounding. The negative 20 asks for
    // the characters alone, and leading comes on top, so its cell is taller.
    EXPECT_NEAR(Tahoma(20).GetMetrics().height, 20, 1);
    EXPECT_LT(Tahoma(20).GetMetrics().height, Tahoma(-20).GetMetrics().height);
}

TEST(Font, BoldMeasuresWiderThanRegular) {
    // One pixel is enough, as measuring does not depend on the bitmap's size.
    Canvas c(1, 1);
    c.dc.SelectFont(Tahoma(-13, 400));
    int regular = c.dc.GetTextExtent("Hello world", -1).cx;
    c.dc.SelectFont(Tahoma(-13, 700));
    int bold = c.dc.GetTextExtent("Hello world", -1).cx;
    EXPECT_GT(bold, regular);
}

TEST(Text, ExtentIsAdditiveAndUsesTheLineHeight) {
    Canvas c(1, 1);
    c.dc.SelectFont(Tahoma());
    Size ab = c.dc.GetTextExtent("ab", -1);
    // Holds only while advances are simply summed, with no kerning between neighbouring letters.
    EXPECT_EQ(ab.cx, c.dc.GetTextExtent("a", 1).cx + c.dc.GetTextExtent("b", 1).cx);
    EXPECT_EQ(ab.cy, c.dc.GetCurrentFont().GetMetrics().height);
    // The count limits how much is read: two characters of "abc" measure like "ab", while -1 reads
    // to the terminator. Null text has no width whatever the count says.
    EXPECT_EQ(c.dc.GetTextExtent("abc", 2).cx, ab.cx);
    EXPECT_EQ(c.dc.GetTextExtent("", -1).cx, 0);
    EXPECT_EQ(c.dc.GetTextExtent(nullptr, 3).cx, 0);
}

// The y that follows 0xC5 is 0x79, not a UTF-8 continuation byte, so the pair is no valid
// sequence. The second string spells the same letter properly: 0xC3 0x85 decodes to (3 << 6) | 5 =
// 0xC5.
TEST(Text, StrayBytesReadAsWestern) {
    Canvas c(1, 1);
    c.dc.SelectFont(Tahoma());
    // 0xC5 alone is not UTF-8: it is the Western capital A with ring.
    EXPECT_EQ(c.dc.GetTextExtent("\xC5y", -1).cx, c.dc.GetTextExtent("\xC3\x85y", -1).cx);
    // Here the text ends right after the lead byte, which must still yield a glyph.
    EXPECT_GT(c.dc.GetTextExtent("\xC5", -1).cx, 0);
}

TEST(Text, DrawsAntiAliasedInTheTextColour) {
    TextCanvas c(80, 30);
    c.dc.SetTextColor(0x0000FF);  // red
    ASSERT_TRUE(c.dc.TextOut(2, 2, "Wow", -1));
    bool full = false, partial = false;
    for (uint32_t p : c.Snapshot()) {
        uint32_t col = PixelToColor(p) & 0xFFFFFF;
        if (col == 0x0000FF)
            full = true;
        // Edge pixels mix red with the white ground. At half coverage red stays 0xFF while green
        // and blue both drop to about 0x7F, so unequal green and blue would mean colour fringes.
        if (col != 0x0000FF && col != 0xFFFFFF) {
            partial = true;
            EXPECT_EQ(ColorR(col), 0xFF);  // red blended over white keeps red full
            EXPECT_EQ(ColorG(col), ColorB(col));
        }
    }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial);
    Rect ink = Ink(c);
    EXPECT_GE(ink.left, 2);
    // One pixel of slack allows for a glyph that reaches slightly past its advance width.
    EXPECT_LE(ink.right, 2 + c.dc.GetTextExtent("Wow", -1).cx + 1);
}

TEST(Text, OpaqueModeFillsTheCell) {
    Canvas c(60, 30);
    c.dc.SelectFont(Tahoma());
    c.dc.SetBkColor(0x00FF00);
    c.dc.SetBkMode(kOpaque);
    ASSERT_TRUE(c.dc.TextOut(1, 1, "ab", -1));
    Size ext = c.dc.GetTextExtent("ab", -1);
    // The cell starts at (1, 1) and its far edges are exclusive, so (ext.cx, ext.cy) is its last
    // pixel and ext.cx + 1 the first column outside, still at the canvas's initial 0.
    EXPECT_EQ(c.dc.GetPixel(1, 1), 0x00FF00u);
    EXPECT_EQ(c.dc.GetPixel(ext.cx, ext.cy), 0x00FF00u);
    EXPECT_EQ(c.dc.GetPixel(ext.cx + 1, 1), 0u);
    EXPECT_EQ(c.dc.GetPixel(1, ext.cy + 1), 0u);
}

TEST(DrawText, CalcRectMeasuresWithoutDrawing) {
    TextCanvas c(200, 100);
    auto before = c.Snapshot();
    // The box is deliberately wrong in both directions: measuring must replace right and bottom
    // and leave left as it is.
    Rect r{10, 20, 110, 30};
    int lh = c.dc.GetCurrentFont().GetMetrics().height;
    int h = c.dc.DrawText("two words", -1, &r, kDtCalcRect | kDtSingleLine);
    EXPECT_EQ(h, lh);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 10 + c.dc.GetTextExtent("two words", -1).cx);
    EXPECT_EQ(r.bottom, 20 + lh);
    EXPECT_EQ(c.Snapshot(), before);
}

TEST(DrawText, WordBreakWrapsBetweenWords) {
    TextCanvas c(200, 100);
    int lh = c.dc.GetCurrentFont().GetMetrics().height;
    int wAaa = c.dc.GetTextExtent("aaa", -1).cx, wBb = c.dc.GetTextExtent("bb", -1).cx;
    int both = c.dc.GetTextExtent("aaa bb", -1).cx;
    struct Case {
        int width;
        unsigned flags;
        int lines, widest;
    } cases[] = {
        {both, kDtWordBreak, 1, both},  // fits exactly
        {both - 1, kDtWordBreak, 2, std::max(wAaa, wBb)},
        {1, kDtWordBreak, 2, std::max(wAaa, wBb)},   // words wider than the box stay whole
        {1, 0, 1, both},                             // no word break: one line
        {1, kDtWordBreak | kDtSingleLine, 1, both},  // single line wins
    };
    // The space at a break belongs to neither line. One pixel short of the full width gives "aaa"
    // and "bb", and the widest line is the wider of the two words.
    for (const Case& k : cases) {
        Rect r{0, 0, k.width, 0};
        int h = c.dc.DrawText("aaa bb", -1, &r, k.flags | kDtCalcRect);
        EXPECT_EQ(h, k.lines * lh) << k.width << " " << k.flags;
        EXPECT_EQ(r.right, k.widest) << k.width << " " << k.flags;
    }
    Rect r{0, 0, 200, 0};
    // "\r\n" counts as one break, which makes three lines here. With kDtSingleLine in the next
    // call the newline starts no line.
    EXPECT_EQ(c.dc.DrawText("a\nb\r\nc", -1, &r, kDtCalcRect), 3 * lh);
    EXPECT_EQ(c.dc.DrawText("a\nb", -1, &r, kDtCalcRect | kDtSingleLine), lh);
}

// Word breaking against a plain greedy reference that measures every candidate line from
// its start, on random texts and box widths.
TEST(DrawText, WordBreakMatchesAPlainReference) {
    TextCanvas c(10, 10);
    const int lh = c.dc.GetCurrentFont().GetMetrics().height;
    auto width = [&](const std::string& s, size_t b, size_t e) {
        return c.dc.GetTextExtent(s.data() + b, int(e - b)).cx;
    };
    // A fixed seed repeats the same texts on every run, so a failing round can be reproduced.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int words = int(rng() % 30);
        for (int k = 0; k < words; ++k) {
            // Zero to two spaces go before each word, so words may run together and lines may
            // start with blanks. With no words the text is empty or a single space.
            text.append(rng() % 3, ' ');
            text.append(1 + rng() % 9, char('a' + rng() % 26));
        }
        text.append(rng() % 2, ' ');
        const int box = int(rng() % 200);
        // The reference: lines and the widest line.
        int lines = 0, widest = 0;
        // lineBegin is where the current line starts, i how far the text is consumed, and
        // lastFitEnd the end of the last word accepted on the line.
        size_t lineBegin = 0, i = 0, lastFitEnd = 0;
        bool haveWord = false;
        while (i < text.size()) {
            size_t wb = text.find_first_not_of(' ', i);
            // Trailing spaces open no new line and add no width.
            if (wb == std::string::npos) {
                break;
            }
            // find gives npos, the largest size_t, for the last word, and min turns that into the
            // end of the text.
            size_t we = std::min(text.find(' ', wb), text.size());
            // The first word of a line is accepted without a width test, so a word wider than the
            // box stays whole and the loop always advances. For "aaa bb" in a narrow box, "aaa" is
            // accepted, adding "bb" is too wide, and the line closes with the width of "aaa". The
            // next line then begins at "bb", without the space.
            if (haveWord && width(text, lineBegin, we) > box) {
                ++lines;
                widest = std::max(widest, width(text, lineBegin, lastFitEnd));
                lineBegin = i = wb;
                haveWord = false;
                continue;
            }
            haveWord = true;
            lastFitEnd = i = we;
        }
        // The line still open at the end is counted here, so even empty text makes one line of
        // width 0.
        ++lines;
        widest = std::max(widest, haveWord ? width(text, lineBegin, lastFitEnd) : 0);
        Rect r{0, 0, box, 0};
        EXPECT_EQ(c.dc.DrawText(text.c_str(), -1, &r, kDtWordBreak | kDtCalcRect), lines * lh)
            << "'" << text << "' in " << box;
        EXPECT_EQ(r.right, widest) << "'" << text << "' in " << box;
    }
}

TEST(DrawText, AlignmentInTheBox) {
    const char* text = "Hi";
    struct Case {
        unsigned flags;
        char where;  // l, c, r: horizontal; t, m, b: vertical
    } cases[] = {{kDtLeft | kDtSingleLine, 'l'},   {kDtCenter | kDtSingleLine, 'c'},
                 {kDtRight | kDtSingleLine, 'r'},  {kDtVCenter | kDtSingleLine, 'm'},
                 {kDtBottom | kDtSingleLine, 'b'}, {kDtTop | kDtSingleLine, 't'}};
    for (const Case& k : cases) {
        // A fresh canvas for each case keeps earlier ink out of the bounding box.
        TextCanvas c(200, 100);
        int tw = c.dc.GetTextExtent(text, -1).cx;
        int lh = c.dc.GetCurrentFont().GetMetrics().height;
        Rect box{20, 10, 180, 90};
        int h = c.dc.DrawText(text, -1, &box, k.flags);
        Rect ink = Ink(c);
        ASSERT_FALSE(ink.IsEmpty());
        // The box is 160 wide and 80 high. With tw = 14 and lh = 16, centred text starts at x = 93
        // and right-aligned text at 166; vertically the middle is y = 42 and the bottom 74.
        int expectLeft = k.where == 'c' ? 20 + (160 - tw) / 2 : k.where == 'r' ? 180 - tw : 20;
        int expectTop = k.where == 'm' ? 10 + (80 - lh) / 2 : k.where == 'b' ? 90 - lh : 10;
        // The ink lies inside the text cell at the aligned position.
        EXPECT_GE(ink.left, expectLeft - 1) << k.flags;
        EXPECT_LE(ink.right, expectLeft + tw + 1) << k.flags;
        EXPECT_GE(ink.top, expectTop) << k.flags;
        EXPECT_LE(ink.bottom, expectTop + lh) << k.flags;
        // The returned height runs from the top of the box to the bottom of the text, so the
        // middle case above gives 32 + 16 = 48.
        EXPECT_EQ(h, expectTop - 10 + lh) << k.flags;
    }
}

TEST(DrawText, ClipsToTheBoxUnlessNoClip) {
    TextCanvas a(200, 60), b(200, 60);
    Rect box{10, 10, 30, 40};
    a.dc.DrawText("WWWWWWWW", -1, &box, kDtSingleLine);
    b.dc.DrawText("WWWWWWWW", -1, &box, kDtSingleLine | kDtNoClip);
    Rect ia = Ink(a), ib = Ink(b);
    EXPECT_LE(ia.right, 30);
    // Also fails if clipping removed everything, because an empty Ink result has left = 0.
    EXPECT_GE(ia.left, 10);
    EXPECT_GT(ib.right, 30);
}

TEST(DrawText, PrefixMarksAreDroppedUnlessNoPrefix) {
    TextCanvas c(200, 60);
    Rect r1{0, 0, 200, 0}, r2 = r1, r3 = r1;
    c.dc.DrawText("&File", -1, &r1, kDtCalcRect | kDtSingleLine);
    c.dc.DrawText("File", -1, &r2, kDtCalcRect | kDtSingleLine);
    c.dc.DrawText("&File", -1, &r3, kDtCalcRect | kDtSingleLine | kDtNoPrefix);
    EXPECT_EQ(r1.right, r2.right);
    EXPECT_GT(r3.right, r2.right);
    Rect r4{0, 0, 200, 0};
    // A doubled mark stands for one visible &, so the text measures like the three characters a&b.
    c.dc.DrawText("a&&b", -1, &r4, kDtCalcRect | kDtSingleLine);
    EXPECT_EQ(r4.right, c.dc.GetTextExtent("a&b", -1).cx);
}

TEST(DrawText, FailsCleanlyOnBadArguments) {
    TextCanvas c(10, 10);
    Rect r{0, 0, 10, 10};
    EXPECT_EQ(c.dc.DrawText(nullptr, -1, &r, 0), 0);
    EXPECT_EQ(c.dc.DrawText("x", -1, nullptr, 0), 0);
    // The width of this box is 2^32 - 1, which an int cannot hold. The drawing calls that follow
    // have no expected result and only need to return.
    Rect hostile{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    c.dc.DrawText("hostile box", -1, &hostile, kDtCenter | kDtWordBreak);
    c.dc.DrawText("hostile box", -1, &hostile, kDtVCenter | kDtSingleLine | kDtRight);
    c.dc.TextOut(INT32_MAX, INT32_MIN, "far away", -1);
    c.dc.TextOut(-3, -3, "edge", -1);
    // Only two units remain before the limit, so adding the width or the line height would
    // overflow.
    Rect calc{INT32_MAX - 2, INT32_MAX - 2, INT32_MAX, INT32_MAX};
    c.dc.DrawText("xx", -1, &calc, kDtCalcRect);
    EXPECT_EQ(calc.right, INT32_MAX);  // saturates instead of wrapping
    EXPECT_EQ(calc.bottom, INT32_MAX);
}

// Text from a peer can be long: widths and heights past the int range saturate instead
// of overflowing. (A few MB of text; measuring only.)
TEST(DrawText, HugeTextSaturatesItsExtent) {
    TextCanvas c(10, 10);
    LogFont lf;
    // Huge glyphs reach the int limit with far fewer characters.
    lf.height = -512;
    lf.width = 2048;  // the widest glyphs a font may have
    c.dc.SelectFont(Font::Create(lf));
    const int one = c.dc.GetTextExtent("W", 1).cx;
    ASSERT_GT(one, 0);
    // Rounding down loses less than one glyph, and the 16 extra letters more than make up for it.
    // If one were 2000, 1073757 letters would come to 2147514000, just past INT32_MAX.
    const std::string wide(size_t(INT32_MAX / one) + 16, 'W');
    EXPECT_EQ(c.dc.GetTextExtent(wide.c_str(), int(wide.size())).cx, INT32_MAX);
    Rect r{0, 0, 10, 10};
    EXPECT_GT(c.dc.DrawText(wide.c_str(), int(wide.size()), &r, kDtCalcRect | kDtSingleLine), 0);
    EXPECT_EQ(r.right, INT32_MAX);

    const int lineHeight = c.dc.GetTextExtent("W", 1).cy;
    ASSERT_GT(lineHeight, 0);
    // The same sum for height: each newline adds a line, and together they exceed INT32_MAX. The
    // box starts at 0, so its bottom equals the returned height.
    const std::string lines(size_t(INT32_MAX / lineHeight) + 16, '\n');
    Rect box{0, 0, 10, 10};
    EXPECT_EQ(c.dc.DrawText(lines.c_str(), int(lines.size()), &box, kDtCalcRect), INT32_MAX);
    EXPECT_EQ(box.bottom, INT32_MAX);
}

// Underline and strike-out lines of a text far wider than the bitmap are drawn where the
// bitmap is, without building a line as long as the whole text.
TEST(Text, UnderlineOfAHugeTextIsClipped) {
    TextCanvas c(40, 60);
    LogFont lf;
    lf.height = -40;
    lf.width = 2048;
    lf.underline = true;
    lf.strikeOut = true;
    c.dc.SelectFont(Font::Create(lf));
    const int one = c.dc.GetTextExtent("W", 1).cx;
    ASSERT_GT(one, 0);
    // Half the int range keeps the extent itself from saturating, so this tests clipping alone.
    const std::string wide(size_t(INT32_MAX / 2 / one), 'W');  // about 1 G pixels wide
    ASSERT_TRUE(c.dc.TextOut(0, 0, wide.c_str(), int(wide.size())));
    // Starting about 537 million pixels to the left, the text still ends about as far to the
    // right, which puts the bitmap near its middle.
    ASSERT_TRUE(c.dc.TextOut(-INT32_MAX / 4, 0, wide.c_str(), int(wide.size())));
    // The lines cross the whole bitmap: some row is inked from edge to edge.
    int fullRows = 0;
    for (int y = 0; y < 60; ++y) {
        int inked = 0;
        for (int x = 0; x < 40; ++x)
            inked += (c.At(x, y) & 0xFFFFFF) != 0xFFFFFF;
        fullRows += inked == 40;
    }
    EXPECT_GE(fullRows, 2);  // the underline and the strike-out
}

TEST(DrawText, DrawsIntoAMask) {
    Canvas m(60, 20, BitmapFormat::kMask1);
    m.dc.SelectFont(Tahoma());
    m.dc.SetTextColor(0xFFFFFF);
    m.dc.SetBkMode(kTransparent);
    Rect r{0, 0, 60, 20};
    m.dc.DrawText("Mm", -1, &r, kDtSingleLine);
    int ones = 0;
    // Each pixel has its own mask entry, so the sum counts those set. The limit is low because the
    // exact shape depends on the installed face.
    for (size_t i = 0; i < m.bmp->PixelCount(); ++i)
        ones += m.bmp->MaskBits()[i];
    EXPECT_GT(ones, 10);
}

// Many distinct code points (as a peer's text may carry) keep the glyph cache bounded
// and do not disturb later measuring.
TEST(Text, GlyphFloodKeepsMeasuringStable) {
    TextCanvas c(300, 40);
    // Measured before the flood, so the last check compares the same three letters after thousands
    // of other glyphs were loaded.
    int before = c.dc.GetTextExtent("abc", -1).cx;
    std::string flood;
    for (uint32_t cp = 0x4E00; cp < 0x4E00 + 3000; ++cp) {
        // Code points from 0x4E00 to 0x59B7 take three bytes each in UTF-8; 0x4E00 becomes E4 B8
        // 80.
        flood += char(0xE0 | (cp >> 12));
        flood += char(0x80 | ((cp >> 6) & 0x3F));
        flood += char(0x80 | (cp & 0x3F));
    }
    flood += "abc";
    Rect r{0, 0, 300, 40};
    c.dc.DrawText(flood.c_str(), -1, &r, kDtWordBreak);
    // The flood ends in "abc", so it is wider only if the other code points have a width too.
    EXPECT_GT(c.dc.GetTextExtent(flood.c_str(), -1).cx, before);
    EXPECT_EQ(c.dc.GetTextExtent("abc", -1).cx, before);
}
