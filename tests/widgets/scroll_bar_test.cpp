// CScrollBarWidget: the thumb's size and place for a range, dragging (captured outside
// the bar), paging on the track, and a bar with nothing to scroll.
#include <gtest/gtest.h>

#include <vector>

#include "vexo/platform/input.h"
#include "vexo/widgets/root_input.h"
#include "vexo/widgets/scroll_bar.h"
#include "widget_fixture.h"

namespace {

namespace p = vexo::platform;
using vexo::widgets::testing::Screen;

struct BarFixture {
    BarFixture() : sc(60, 220) {
        bar.SetRect(40, 10, 12, 200);
        sc.root.InsertWidget(&bar, ZORDER_NORMAL);
        bar.onScroll = [this](int top) { told.push_back(top); };
    }
    void Mouse(p::InputType t, int x, int y) {
        p::InputEvent e;
        e.type = t;
        e.x = x;
        e.y = y;
        e.button = p::MouseButton::kLeft;
        vexo::widgets::DispatchInput(&sc.root, e);
    }
    Screen sc;
    CScrollBarWidget bar;
    std::vector<int> told;
};

TEST(ScrollBarWidget, ThumbFollowsTheRange) {
    BarFixture f;
    struct Case {
        int content, visible, top;
        int y, h;  // the thumb (bar coordinates; h 0: none)
    } cases[] = {
        {400, 200, 0, 0, 100},
        {400, 200, 200, 100, 100},
        {400, 200, 100, 50, 100},
        {400, 200, 999, 100, 100},  // clamped to the end
        {400, 200, -5, 0, 100},
        {100, 200, 0, 0, 0},  // all shown: no thumb
        {100000, 200, 0, 0, CScrollBarWidget::kMinThumb},
        {100000, 200, 99800, 200 - CScrollBarWidget::kMinThumb, CScrollBarWidget::kMinThumb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.content) + " " + std::to_string(c.top));
        f.bar.SetRange(c.content, c.visible, c.top);
        const WRect t = f.bar.ThumbRect();
        EXPECT_EQ(t.y, c.y);
        EXPECT_EQ(t.h, c.h);
        EXPECT_EQ(f.bar.Scrolls(), c.h != 0);
    }
    f.bar.SetRange(400, 200, 0);
    EXPECT_EQ(f.bar.TopForThumbAt(0), 0);
    EXPECT_EQ(f.bar.TopForThumbAt(50), 100);
    EXPECT_EQ(f.bar.TopForThumbAt(100), 200);
    EXPECT_EQ(f.bar.TopForThumbAt(500), 200);
    EXPECT_TRUE(f.told.empty());  // SetRange is the owner's: nothing is told back
}

TEST(ScrollBarWidget, DragKeepsTheThumbEvenOutsideTheBar) {
    BarFixture f;
    f.bar.SetRange(800, 200, 0);  // thumb 50 high at the top
    f.Mouse(p::InputType::kMouseDown, 45, 20);
    f.Mouse(p::InputType::kMouseMove, 45, 95);  // down by 75: a half of the travel
    ASSERT_FALSE(f.told.empty());
    EXPECT_EQ(f.told.back(), 300);
    f.Mouse(p::InputType::kMouseMove, 5, 400);  // far off the bar, below it: the end
    EXPECT_EQ(f.told.back(), 600);
    f.Mouse(p::InputType::kMouseUp, 5, 400);
    EXPECT_EQ(f.bar.Top(), 600);
    const size_t n = f.told.size();
    f.Mouse(p::InputType::kMouseMove, 45, 20);  // released: moves do nothing
    EXPECT_EQ(f.told.size(), n);
}

TEST(ScrollBarWidget, TrackPagesAndAShortContentDoesNothing) {
    BarFixture f;
    f.bar.SetRange(800, 200, 0);
    f.Mouse(p::InputType::kMouseDown, 45, 180);  // below the thumb: a page down
    f.Mouse(p::InputType::kMouseUp, 45, 180);
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_EQ(f.told[0], 200);
    f.Mouse(p::InputType::kMouseDown, 45, 12);  // above it: a page up
    EXPECT_EQ(f.told.back(), 0);
    f.bar.SetRange(100, 200, 0);
    f.told.clear();
    f.Mouse(p::InputType::kMouseDown, 45, 100);
    EXPECT_TRUE(f.told.empty());
}

TEST(ScrollBarWidget, DrawsTheThumbWhereItStands) {
    BarFixture f;
    f.bar.trackColour = vexo::widgets::testing::kWhite;
    f.bar.thumbColour = vexo::widgets::testing::kRed;
    f.bar.SetRange(400, 200, 200);  // thumb over the lower half
    f.sc.PaintAll();
    EXPECT_EQ(f.sc.Px(46, 50), 0xFFFFFFu);
    EXPECT_EQ(f.sc.Px(46, 150), vexo::widgets::testing::kRedPx);
    EXPECT_EQ(f.sc.Px(40, 150), 0xFFFFFFu);  // the thumb stands in from the sides
}

}  // namespace
