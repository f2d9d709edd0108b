// Pinning every font to one file, for pictures that are the same on every machine.
#include <gtest/gtest.h>

#include <string>

#include "support/test_font.h"
#include "vexo/platform/dc.h"

using namespace vexo::platform;

namespace {

LogFont Desc(const char* face, int weight = 400, bool italic = false) {
    LogFont lf;
    lf.height = -16;
    lf.weight = weight;
    lf.italic = italic;
    // snprintf cuts a long name to the array and still terminates it.
    snprintf(lf.faceName, sizeof lf.faceName, "%s", face);
    return lf;
}

// Draws white text on a new, black bitmap and counts the pixels whose low byte exceeds 0x80, so
// faint antialiased edges are left out. The result is a pixel count over the whole bitmap, not a
// horizontal extent.
int InkWidth(const Font& f, const char* text) {
    Bitmap* b = Bitmap::CreateColor(200, 30);
    CDrawContext dc;
    dc.SelectBitmap(b);
    dc.SelectFont(f);
    dc.SetTextColor(0xFFFFFF);
    dc.SetBkMode(kTransparent);
    dc.TextOut(2, 2, text, -1);
    int ink = 0;
    for (size_t i = 0; i < b->PixelCount(); ++i)
        ink += (b->Bits32()[i] & 0xFF) > 0x80;
    // The context outlives this delete, so the bitmap is deselected first.
    dc.SelectBitmap(nullptr);
    Bitmap::Delete(b);
    return ink;
}

// The pin applies to fonts created anywhere while it is set, so TearDown lifts it to keep it from
// reaching other tests. If pinning fails in SetUp, the test body does not run.
struct FontPin : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(vexo::testing::PinTestFont()); }
    void TearDown() override { vexo::testing::UnpinTestFont(); }
};

}  // namespace

TEST_F(FontPin, EveryFamilyResolvesToThePinnedFile) {
    for (const char* face : {"Tahoma", "Serif", "Monospace", "", "No Such Face"}) {
        Font f = Font::Create(Desc(face));
        EXPECT_STREQ(f.MatchedFamily(), "DejaVu Sans") << face;
        EXPECT_GT(f.GetMetrics().height, 16) << face;
    }
    // Bold is synthesised from the regular face: more ink for the same text.
    EXPECT_GT(InkWidth(Font::Create(Desc("Tahoma", 700)), "Wall"),
              InkWidth(Font::Create(Desc("Tahoma", 400)), "Wall"));
}

TEST_F(FontPin, SameTextSamePixelsThroughAnyDescribedFamily) {
    Font a = Font::Create(Desc("Tahoma"));
    Font b = Font::Create(Desc("Courier"));
    EXPECT_EQ(InkWidth(a, "Hello 123"), InkWidth(b, "Hello 123"));
}

// One path is a readable file that is no font, the other does not exist. After both refusals the
// earlier pin must still decide the match.
TEST_F(FontPin, ABadFileIsRefusedAndChangesNothing) {
    const std::string bad = std::string(VEXO_SOURCE_DIR) + "/CMakeLists.txt";
    EXPECT_FALSE(PinFontFile(bad.c_str()));
    EXPECT_FALSE(PinFontFile("/nonexistent/font.ttf"));
    EXPECT_STREQ(Font::Create(Desc("Serif")).MatchedFamily(), "DejaVu Sans");
    // Unpinned, fontconfig matching is back (a serif family where one is installed).
    vexo::testing::UnpinTestFont();
    Font f = Font::Create(Desc("DejaVu Serif"));
    // fontconfig substitutes another family when the requested one is absent, and that result
    // would prove nothing about unpinning.
    if (std::string(f.MatchedFamily()) != "DejaVu Serif") {
        GTEST_SKIP() << "no DejaVu Serif installed to tell matching from pinning";
    }
    EXPECT_STREQ(f.MatchedFamily(), "DejaVu Serif");
}
