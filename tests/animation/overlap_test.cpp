// Animated pictures and the tree painted under them: a zoom that ends leaves nothing of
// its last picture on the window, and a repaint of a widget under a live zoom does not
// cut into the zoom (as the showcase's turning cards did).
#include <gtest/gtest.h>

#include "anim_fixture.h"
#include "widgets/widget_fixture.h"

namespace {

using namespace vexo::animation::testing;
using vexo::widgets::testing::FillWidget;
using vexo::widgets::testing::kBlue;
using vexo::widgets::testing::kBluePx;
using vexo::widgets::testing::kRed;
using vexo::widgets::testing::kRedPx;
using vexo::widgets::testing::Screen;

class Overlap : public EngineBase {
  protected:
    Overlap() : under(20, 40, 40, 40, kBlue), zoomed(70, 50, 40, 20, kRed) {
        scr.root.InsertWidget(&under, ZORDER_NORMAL);
        scr.root.InsertWidget(&zoomed, ZORDER_NORMAL);  // above the other
        scr.PaintAll();
    }
    ~Overlap() override {
        vexo::animation::ForgetWidget(&zoomed);
        scr.root.RemoveWidget(&zoomed);
        scr.root.RemoveWidget(&under);
    }
    // Zooms a picture of zoomed to three times its size (120 x 60 at 30,30) in 4 ticks.
    void StartZoom() {
        CAnimateThread* t = NewThread();
        auto* p = NewRecord<ANIMATE_ZOOM_PARAM_T>(t, 0.5f, 0);
        p->surface = zoomed.CreateMemoryFrameSurface(nullptr, /*flag=*/false);
        p->zoomIn = true;
        p->factor = 1.0f;
        p->maxScale = 3;
        ASSERT_TRUE(AddZoomFrame(p));
        StartThread(t);
    }
    Screen scr;
    FillWidget under, zoomed;
};

TEST_F(Overlap, AZoomThatEndsLeavesNothingOfItsLastPicture) {
    StartZoom();
    Tick(4);
    ASSERT_EQ(scr.Px(32, 45), kRedPx);  // the zoom at its largest, over the blue widget
    ASSERT_EQ(scr.Px(140, 80), kRedPx);
    Tick(3);
    ASSERT_EQ(Threads(), 0);
    EXPECT_EQ(scr.Px(32, 45), kBluePx);  // the tree again
    EXPECT_EQ(scr.Px(140, 80), 0u);
    EXPECT_EQ(scr.Px(80, 55), kRedPx);  // the widget itself never moved
}

TEST_F(Overlap, ARepaintUnderALiveZoomLeavesTheZoomOnTop) {
    StartZoom();
    Tick(3);
    ASSERT_EQ(scr.Px(40, 45), kRedPx);
    under.InvalidateContent(nullptr);  // the widget under the zoom paints itself again
    EXPECT_EQ(scr.Px(40, 45), kRedPx);
    EXPECT_EQ(scr.Px(25, 45), kBluePx);  // beside the zoom
}

}  // namespace
