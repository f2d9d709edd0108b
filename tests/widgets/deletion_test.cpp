// Widgets deleted while the tree still reaches them: from inside their own handlers or
// their containers' (through DeleteLater), without being removed first, and a ghost that
// goes with its source.
#include <gtest/gtest.h>

#include <functional>

#include "vexo/widgets/deferred_delete.h"
#include "vexo/widgets/ghost_widget.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;

namespace {

// Runs onDown when pressed.
class Button : public FillWidget {
  public:
    using FillWidget::FillWidget;
    bool HandleMouseEvent(int code, WPoint* p, int extra) override {
        if (code == WEVENT_MOUSE_DOWN && onDown) {
            onDown();
        }
        return FillWidget::HandleMouseEvent(code, p, extra);
    }
    std::function<void()> onDown;
};

// Counts its instances, and the events that reached it.
class CountedPanel : public PanelContainer {
  public:
    explicit CountedPanel(int* alive) : alive_(alive) { ++*alive_; }
    ~CountedPanel() override { --*alive_; }

  private:
    int* alive_;
};

void Press(CWidget& root, int x, int y) {
    WPoint p(x, y);
    root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
}

TEST(Deletion, AHandlerClosesItsOwnPanel) {
    Screen sc;
    int alive = 0;
    auto* panel = new CountedPanel(&alive);
    panel->SetRect(10, 10, 100, 80);
    panel->bkColor = kBlue;
    // The close button is hit first; the panel's other children are routed to after it.
    auto* under = new Button(0, 0, 100, 80, kGreen);
    auto* close = new Button(80, 0, 20, 20, kRed);
    panel->InsertWidget(under, ZORDER_NORMAL);
    panel->InsertWidget(close, ZORDER_NORMAL);
    sc.root.InsertWidget(panel, ZORDER_NORMAL);
    int underPressed = 0;
    under->onDown = [&] { ++underPressed; };
    close->onDown = [&] {
        vexo::widgets::DeleteLater(panel);
        vexo::widgets::DeleteLater(panel);  // twice changes nothing
        EXPECT_EQ(vexo::widgets::DeferredCount(), 1);
    };
    sc.PaintAll();
    ASSERT_EQ(sc.Px(95, 15), kRedPx);
    Press(sc.root, 95, 15);
    EXPECT_EQ(underPressed, 1);  // the rest of the routing still ran on a live panel
    EXPECT_EQ(alive, 0);         // and then it went
    EXPECT_EQ(vexo::widgets::DeferredCount(), 0);
    EXPECT_EQ(sc.root.childCount, 0);
    EXPECT_EQ(sc.Px(95, 15), 0u);  // its place shows the root again
    sc.PaintAll();
    EXPECT_EQ(sc.Px(50, 50), 0u);
    // The panel's children are the host's; they no longer name the deleted panel.
    EXPECT_EQ(under->GetContainer(), nullptr);
    EXPECT_EQ(close->GetContainer(), nullptr);
    delete under;
    delete close;
}

TEST(Deletion, AWidgetDeletesItselfAndWaitsForTheEventToEnd) {
    Screen sc;
    auto* self = new Button(0, 0, 50, 50, kRed);
    sc.root.InsertWidget(self, ZORDER_NORMAL);
    self->onDown = [&] { vexo::widgets::DeleteLater(self); };
    Press(sc.root, 10, 10);
    EXPECT_EQ(sc.root.childCount, 0);
    // Outside any event the list waits for DeleteDeferred.
    auto* later = new FillWidget(0, 0, 5, 5, kRed);
    vexo::widgets::DeleteLater(later);
    EXPECT_EQ(vexo::widgets::DeferredCount(), 1);
    vexo::widgets::DeleteDeferred();
    EXPECT_EQ(vexo::widgets::DeferredCount(), 0);
}

TEST(Deletion, AWidgetDeletedWithoutRemovalLeavesItsList) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(0, 0, 100, 100);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    auto* a = new FillWidget(0, 0, 30, 30, kRed);
    auto* b = new FillWidget(40, 0, 30, 30, kGreen);
    panel.InsertWidget(a, ZORDER_NORMAL);
    panel.InsertWidget(b, ZORDER_NORMAL);
    delete a;
    EXPECT_EQ(panel.childCount, 1);
    EXPECT_TRUE(panel.CheckInvariants());
    sc.PaintAll();
    EXPECT_EQ(sc.Px(50, 10), kGreenPx);
    delete b;
    EXPECT_EQ(panel.childCount, 0);
    sc.root.RemoveWidget(&panel);
}

TEST(Deletion, AGhostGoesWithItsSourceAndLeavesItsContainer) {
    Screen sc;
    auto* source = new FillWidget(20, 10, 40, 30, kRed);
    auto* ghost = new CGhostWidget;
    sc.root.InsertWidget(source, ZORDER_NORMAL);
    sc.root.InsertWidget(ghost, ZORDER_NORMAL);
    ghost->AttachWidget(source);
    sc.PaintAll();
    delete source;
    EXPECT_EQ(sc.root.childCount, 0);
    sc.PaintAll();  // reached the freed ghost before
    EXPECT_EQ(sc.Px(40, 45), 0u);
}

TEST(Deletion, TheReflectionFollowsTheSourcesContent) {
    Screen sc;
    FillWidget source(20, 10, 40, 30, kRed);
    CGhostWidget* ghost = new CGhostWidget;
    sc.root.InsertWidget(&source, ZORDER_NORMAL);
    sc.root.InsertWidget(ghost, ZORDER_NORMAL);
    ghost->AttachWidget(&source);
    sc.PaintAll();
    const uint32_t red = sc.Px(40, 42);
    ASSERT_GT(red >> 16, 0x60u);
    source.bkColor = kBlue;
    source.InvalidateContent(nullptr);
    EXPECT_EQ(sc.Px(40, 20), kBluePx);
    const uint32_t blue = sc.Px(40, 42);
    EXPECT_EQ(blue >> 16, 0u);  // no red left in the reflection
    EXPECT_GT(blue & 0xFF, 0x60u);
    // A paint of the whole screen shows the same, not a kept picture.
    sc.PaintAll();
    EXPECT_EQ(sc.Px(40, 42), blue);
    sc.root.RemoveWidget(ghost);
    sc.root.RemoveWidget(&source);
}

}  // namespace

namespace {

// Found by the tree fuzzer: a subtree out of the tree painted itself onto the window as
// if it were the root, and a removed widget kept naming a container deleted after it.
TEST(Deletion, ASubtreeOutOfTheTreeNeitherPaintsNorReachesFreedContainers) {
    Screen sc;
    auto* outer = new PanelContainer;
    outer->SetRect(0, 0, 100, 100);
    outer->bkColor = 0;
    PanelContainer inner;
    inner.SetRect(10, 10, 50, 50);
    inner.bkColor = kBlue;
    FillWidget box(5, 5, 20, 20, kRed);
    inner.InsertWidget(&box, ZORDER_NORMAL);
    outer->InsertWidget(&inner, ZORDER_NORMAL);
    sc.root.InsertWidget(outer, ZORDER_NORMAL);
    sc.PaintAll();
    outer->RemoveWidget(&inner);
    sc.PaintAll();
    EXPECT_EQ(sc.Px(20, 20), 0u);
    box.Zoom(2.0f);  // repaints through inner, which is no root
    inner.InvalidateContent(nullptr);
    EXPECT_EQ(sc.Px(20, 20), 0u);  // nothing of the subtree on the window
    delete outer;                  // the container inner left
    WRect r;
    inner.GetRectAsScreen(&r);  // names no freed container
    EXPECT_EQ(r.x, 10);
    inner.RemoveWidget(&box);
}

TEST(Deletion, ChildrenOfADeletedContainerPaintNothing) {
    Screen sc;
    auto* panel = new PanelContainer;
    panel->SetRect(0, 0, 100, 100);
    FillWidget box(5, 5, 20, 20, kRed);
    panel->InsertWidget(&box, ZORDER_NORMAL);
    sc.root.InsertWidget(panel, ZORDER_NORMAL);
    sc.PaintAll();
    delete panel;
    sc.PaintAll();
    box.InvalidateContent(nullptr);
    EXPECT_EQ(sc.Px(10, 10), 0u);
    EXPECT_EQ(box.GetContainer(), nullptr);
}

// Found by the tree fuzzer: two children with one key swapped places when a third was
// added, so their overlap changed without a repaint.
TEST(Deletion, EqualKeysDrawInListOrderWhateverTheOthers) {
    CContainerWidget box;
    CWidget a, b, c;
    box.InsertWidget(&a, 5u);
    box.InsertWidget(&b, 9u);
    box.InsertWidget(&c, 5u);
    EXPECT_EQ(box.ZOrdered(), (std::vector<CWidget*>{&a, &c, &b}));
    box.RemoveWidget(&a);
    box.InsertWidget(&a, 1u);
    EXPECT_EQ(box.ZOrdered(), (std::vector<CWidget*>{&a, &c, &b}));
    for (CWidget* w : {&a, &b, &c}) {
        box.RemoveWidget(w);
    }
}

TEST(Deletion, AScrollThatShrinksTheViewportRepaintsTheBandItGaveBack) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(10, 10, 40, 30);
    panel.bkColor = kBlue;
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    sc.PaintAll();
    ASSERT_EQ(sc.Px(20, 39), kBluePx);
    ASSERT_TRUE(panel.Scroll(0, 1));  // the viewport loses its last row
    EXPECT_EQ(sc.Px(20, 39), 0u);
    EXPECT_EQ(sc.Px(20, 38), kBluePx);
    sc.root.RemoveWidget(&panel);
}

}  // namespace

namespace {

// Found by the tree fuzzer: a zoom after the rectangle changed by other means repainted
// only the place the factors called larger.
TEST(Deletion, AZoomRepaintsBothPlacesWhateverTheFactors) {
    Screen sc;
    FillWidget box(40, 30, 20, 10, kRed);
    sc.root.InsertWidget(&box, ZORDER_NORMAL);
    sc.PaintAll();
    box.Zoom(3.0f);  // 60 x 30 about the centre
    EXPECT_EQ(sc.Px(22, 22), kRedPx);
    WPoint o(0, 0);
    box.RotateY(&o, 20.0f);
    box.RestoreToOrig();  // back to 20 x 10, the zoom factor stays
    sc.PaintAll();
    ASSERT_EQ(sc.Px(32, 26), 0u);
    box.Zoom(2.0f);  // smaller than 3, but larger than the rectangle now: 40 x 20
    EXPECT_EQ(sc.Px(32, 26), kRedPx);
    sc.root.RemoveWidget(&box);
}

}  // namespace

namespace {

// Found by the tree fuzzer: a ghost that went with its source left its picture behind.
TEST(Deletion, AGhostThatGoesWithItsSourceIsErased) {
    Screen sc;
    auto* source = new FillWidget(20, 10, 40, 30, kRed);
    auto* ghost = new CGhostWidget;
    sc.root.InsertWidget(source, ZORDER_NORMAL);
    sc.root.InsertWidget(ghost, ZORDER_NORMAL);
    ghost->AttachWidget(source);
    sc.PaintAll();
    ASSERT_NE(sc.Px(40, 45), 0u);
    vexo::widgets::DeleteLater(source);
    vexo::widgets::DeleteDeferred();
    EXPECT_EQ(sc.Px(40, 20), 0u);
    EXPECT_EQ(sc.Px(40, 45), 0u);
}

}  // namespace

namespace {

// Found by the tree fuzzer: a zoomed lift widget (its picture is black) stayed on the
// window when its source went.
// A lift widget that paints itself black, so that the screen shows whether it is there.
class MarkedLift : public CTiShengWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, 0x000000);
        return 0;
    }
};

TEST(Deletion, ALiftWidgetThatGoesWithItsSourceIsErased) {
    Screen sc;
    sc.root.bkColor = kWhite;
    auto* source = new FillWidget(20, 10, 40, 30, kRed);
    auto* lift = new MarkedLift;
    lift->SetRect(60, 50, 40, 30);
    sc.root.InsertWidget(source, ZORDER_NORMAL);
    sc.root.InsertWidget(lift, ZORDER_NORMAL);
    lift->AttachWidget(source);
    lift->Zoom(0.5f);
    sc.PaintAll();
    ASSERT_EQ(sc.Px(80, 65), 0u);  // the lift's stretched picture
    vexo::widgets::DeleteLater(source);
    vexo::widgets::DeleteDeferred();
    EXPECT_EQ(sc.root.childCount, 0);
    EXPECT_EQ(sc.Px(80, 65), 0xFFFFFFu);
}

}  // namespace
