// Layout containers (constraints, grid, grid menu) and views.
#include <gtest/gtest.h>

#include <cstring>

#include "vexo/widgets/layout_container.h"
#include "vexo/widgets/view_manager.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;

namespace {

// Checks where layout containers put their children and how a view manager picks the view that
// shows and takes input. Each test builds a small tree, sets constraints, grid cells or an active
// view, then compares rectangles, and in some tests window pixels, with figures worked out by
// hand. Rectangles print as "x,y,z,w,h" text, so one comparison covers position and size together.
// Children are removed from their containers before a test ends in the layout tests, and views are
// driven only through the manager.
WidgetConstraint Make(int32_t xk, int32_t xv, int32_t wk, int32_t wv, int32_t yk, int32_t yv,
                      int32_t hk, int32_t hv) {
    WidgetConstraint c;
    c.xKind = xk;
    c.xValue = xv;
    c.wKind = wk;
    c.wValue = wv;
    c.yKind = yk;
    c.yValue = yv;
    c.hKind = hk;
    c.hValue = hv;
    return c;
}

TEST(ConstraintContainer, Rules) {
    struct Case {
        WidgetConstraint k;
        const char* expect;  // the child's rectangle; child 100 x 40 in a 300 x 200 box
    };
    // The width rule runs the same formula as x: WC_FROM_RIGHT -20 gives 300 - 20 = 280 for both,
    // not the distance between two edges. Percentages are of the box: 10% of 300 is 30, 25% of 200
    // is 50. A position of 40000 wraps to 16 bits, 40000 - 65536 = -25536. WC_CENTER_X with 0
    // centres the child, (300 - 100) / 2 = 100, but with 3 its left edge goes to 300 / 2 + 3 =
    // 153. The unknown kind 0x999 leaves y alone, and with no predecessor the WC_PREV kinds count
    // from 0.
    const Case cases[] = {
        {Make(WC_CENTER_X, 0, WC_CENTER_X, 0, WC_FROM_TOP, 5, WC_KEEP, 0), "100,5,0,100,40"},
        {Make(WC_FROM_RIGHT, -20, WC_FROM_RIGHT, -20, WC_FROM_BOTTOM, -50, WC_KEEP, 0),
         "280,150,0,280,40"},
        {Make(WC_PERCENT_WIDTH, 10, WC_PERCENT_WIDTH, 50, WC_PERCENT_HEIGHT, 25, WC_KEEP, 0),
         "30,50,0,150,40"},
        {Make(WC_FROM_LEFT, 40000, WC_KEEP, 0, WC_CENTER_Y, 0, WC_FROM_TOP, 9),
         "-25536,80,0,100,40"},
        {Make(WC_CENTER_X, 3, WC_KEEP, 0, 0x999, 7, WC_KEEP, 0), "153,0,0,100,40"},
        {Make(WC_PREV_RIGHT, 4, WC_KEEP, 0, WC_PREV_BOTTOM, 2, WC_KEEP, 0), "4,2,0,100,40"},
    };
    for (const Case& c : cases) {
        CConstraintContainer box;
        box.SetRect(0, 0, 300, 200);
        CWidget child;
        child.SetRect(0, 0, 100, 40);
        box.InsertWidget(&child, ZORDER_NORMAL);
        // Setting the constraint lays the child out at once; no separate DoLayout call is made
        // before the rectangle is read.
        EXPECT_EQ(box.SetConstraint(&child, &c.k, nullptr), 0);
        WRect r;
        child.GetRect(&r);
        EXPECT_EQ(Str(r), c.expect);
        box.RemoveWidget(&child);
        EXPECT_EQ(child.constraint, nullptr);  // the copy went with the removal
    }
}

TEST(ConstraintContainer, PredecessorsFollowAndTheBoxGrows) {
    Screen sc;
    CConstraintContainer box;
    box.SetRect(0, 0, 300, 50);
    FillWidget first(0, 0, 100, 40, kRed), second(0, 0, 80, 30, kBlue);
    box.InsertWidget(&first, ZORDER_NORMAL);
    box.InsertWidget(&second, ZORDER_NORMAL);
    sc.root.InsertWidget(&box, ZORDER_NORMAL);
    const WidgetConstraint a = Make(WC_CENTER_X, 0, WC_CENTER_X, 0, WC_FROM_TOP, 5, WC_KEEP, 0);
    const WidgetConstraint b = Make(WC_PREV_LEFT, 0, WC_KEEP, 0, WC_PREV_BOTTOM, 4, WC_KEEP, 0);
    box.SetConstraint(&first, &a, nullptr);
    box.SetConstraint(&second, &b, nullptr);
    WRect r;
    second.GetRect(&r);
    // y is the first child's top, height and the offset: 5 + 40 + 4 = 49. x is the first child's
    // left edge, 100.
    EXPECT_EQ(Str(r), "100,49,0,80,30");
    box.GetRect(&r);
    // The second child ends at 49 + 30 = 79, past the box's initial height of 50.
    EXPECT_EQ(Str(r), "0,0,0,300,79");  // grown to hold the second child
    EXPECT_EQ(sc.Px(120, 60), kBluePx);

    const WidgetConstraint a2 = Make(WC_FROM_LEFT, 10, WC_KEEP, 0, WC_FROM_TOP, 20, WC_KEEP, 0);
    box.SetConstraint(&first, &a2, nullptr);  // moves both
    second.GetRect(&r);
    // Only the first child's rule changed; the second follows through its predecessor, to x 10 and
    // y 20 + 40 + 4 = 64, which makes the box 64 + 30 = 94 high.
    EXPECT_EQ(Str(r), "10,64,0,80,30");
    box.GetRect(&r);
    EXPECT_EQ(r.h, 94);

    const int changes = sc.win.ChangeCount();
    box.SetConstraint(&first, &a2, nullptr);  // equal: nothing happens
    EXPECT_EQ(sc.win.ChangeCount(), changes);
    box.RemoveWidget(&first);
    box.RemoveWidget(&second);
    sc.root.RemoveWidget(&box);
}

TEST(GridContainer, GapsAndCells) {
    CGridContainer grid;
    grid.SetRect(0, 0, 400, 200);
    ASSERT_TRUE(grid.SetGridProperty(3, 2, 100, 50));
    // The space left over is shared by one gap more than there are cells: (400 - 3 * 100) / 4 = 25
    // and (200 - 2 * 50) / 3 = 33, rounded down.
    EXPECT_EQ(grid.hGap, 25);
    EXPECT_EQ(grid.vGap, 33);
    CWidget item;
    grid.InsertItem(&item, 2, 2);
    WRect r;
    item.GetRect(&r);
    // Columns and rows count from 1, so cell 2, 2 has two gaps and one cell before it: 2 * 25 +
    // 100 = 150 and 2 * 33 + 50 = 116.
    EXPECT_EQ(Str(r), "150,116,0,100,50");
    EXPECT_EQ(item.zOrder, ZORDER_NORMAL);

    CGridContainer narrow;
    narrow.SetRect(0, 0, 250, 200);
    narrow.hGap = 7;
    // Three cells of 100 need 300 of the 250 available. The call fails before it touches the gaps,
    // so the 7 set by hand survives.
    EXPECT_FALSE(narrow.SetGridProperty(3, 2, 100, 50));
    EXPECT_EQ(narrow.hGap, 7);
    grid.RemoveWidget(&item);
}

TEST(GridMenuContainer, HoverShowsTheHoverPicture) {
    Screen sc(300, 200);
    // The left half is the normal picture and the right half the hover one, so a colour alone
    // tells which is drawn.
    const std::string file = WriteHalves("menu", 60, 20);  // 30 x 20 red, then blue
    // The menu stands away from the screen origin: hovering must still be exact.
    CGridMenuContainer menu;
    menu.SetRect(50, 40, 200, 100);
    menu.SetGridProperty(2, 1, 30, 20);
    sc.root.InsertWidget(&menu, ZORDER_NORMAL);
    const std::string bk = WriteBmp("bk", std::vector<std::string>(100, std::string(200, 'g')),
                                    [](char) { return kGreenPx; });
    ASSERT_TRUE(menu.SetBkGround(bk.c_str(), 200, 100));
    ASSERT_TRUE(menu.SetBkGround(bk.c_str(), 200, 100));  // the first picture is freed
    // The second background replaces the first as a child instead of stacking on it.
    EXPECT_EQ(menu.childCount, 1);
    CMenuProperty p;
    p.width = 30;
    p.height = 20;
    std::snprintf(p.imagePath, sizeof p.imagePath, "%s", file.c_str());
    p.col = 1;
    p.row = 1;
    ASSERT_TRUE(menu.AddMenu(&p));
    p.col = 2;
    ASSERT_TRUE(menu.AddMenu(&p));
    ASSERT_EQ(menu.Items().size(), 2u);
    CImageWidget* a = menu.Items()[0];
    CImageWidget* b = menu.Items()[1];
    WRect ra, rb;
    a->GetRectAsScreen(&ra);
    b->GetRectAsScreen(&rb);
    EXPECT_EQ(Str(ra), "96,80,0,30,20");  // gaps 46 and 40 in the 200 x 100 menu at 50, 40
    // The second column starts after two gaps and one item: 50 + 2 * 46 + 30 = 172.
    EXPECT_EQ(Str(rb), "172,80,0,30,20");
    sc.PaintAll();
    EXPECT_EQ(sc.Px(ra.x + 5, ra.y + 5), kRedPx);
    EXPECT_EQ(sc.Px(ra.x - 2, ra.y), kGreenPx);

    // The event carries the point's address as an integer, in screen coordinates; pt lives only as
    // long as this call.
    auto move = [&](int x, int y) {
        WPoint pt(x, y);
        sc.root.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&pt), 0);
    };
    move(ra.x + 5, ra.y + 5);
    EXPECT_EQ(menu.hoverItem, a);
    EXPECT_EQ(sc.Px(ra.x + 5, ra.y + 5), kBluePx);
    move(rb.x + 5, rb.y + 5);
    // One move does both halves of the change: the old item goes back to red and the new one turns
    // blue, with no PaintAll between.
    EXPECT_EQ(menu.hoverItem, b);
    EXPECT_EQ(sc.Px(ra.x + 5, ra.y + 5), kRedPx);
    EXPECT_EQ(sc.Px(rb.x + 5, rb.y + 5), kBluePx);
    move(ra.x - 3, ra.y);  // onto the background
    EXPECT_EQ(menu.hoverItem, nullptr);
    EXPECT_EQ(sc.Px(rb.x + 5, rb.y + 5), kRedPx);

    std::memset(p.imagePath, 'x', sizeof p.imagePath);  // not terminated: refused whole
    EXPECT_FALSE(menu.AddMenu(&p));
    EXPECT_EQ(menu.Items().size(), 2u);
    sc.root.RemoveWidget(&menu);
}

TEST(Views, SwitchingAddingRemoving) {
    CContainerWidget root;
    CViewManager vm(&root);
    CViewContainer one, two;
    EXPECT_EQ(vm.GetActiveViewIndex(), CViewManager::kNoView);
    EXPECT_TRUE(vm.AddView(&one, 1));
    EXPECT_TRUE(vm.AddView(&two, 2));
    EXPECT_EQ(root.childCount, 2);
    // The second view is stacked one step above the first.
    EXPECT_EQ(two.zOrder, ZORDER_NORMAL + 1);

    EXPECT_TRUE(vm.SwitchView(&two));
    // No view was active before this switch, so there was none to hide, and a view that was merely
    // added stays visible.
    EXPECT_TRUE(one.IsVisible());  // never switched out
    EXPECT_EQ(vm.GetActiveViewIndex(), 2u);
    EXPECT_TRUE(vm.SwitchView(1u));  // by index
    EXPECT_EQ(vm.GetActiveView(), &one);
    EXPECT_FALSE(two.IsVisible());
    EXPECT_FALSE(two.mouseEnabled);
    EXPECT_TRUE(one.mouseEnabled);
    // An unknown index is refused and leaves the active view in place.
    EXPECT_FALSE(vm.SwitchView(9u));
    EXPECT_EQ(vm.GetActiveView(), &one);
    EXPECT_TRUE(vm.SwitchView(&one));  // the active one again: shown, enabled
    EXPECT_TRUE(one.IsVisible());

    EXPECT_FALSE(vm.RemoveView(7u));
    EXPECT_TRUE(vm.RemoveView(1u));
    EXPECT_EQ(vm.GetActiveView(), nullptr);  // the host may delete a removed view
    EXPECT_EQ(root.childCount, 1);
    EXPECT_EQ(vm.views.count, 1);
    EXPECT_TRUE(vm.RemoveView(&two));
    // A null view is a valid target and means that no view is active.
    EXPECT_TRUE(vm.SwitchView(static_cast<CViewContainer*>(nullptr)));
    EXPECT_EQ(vm.GetActiveViewIndex(), CViewManager::kNoView);
}

TEST(Views, ASwitchedOutViewTakesNoMouse) {
    Screen sc;
    CViewManager vm(&sc.root);
    CViewContainer one, two;
    for (CViewContainer* v : {&one, &two})
        v->SetRect(0, 0, 200, 150);
    ProbeWidget a(0, 0, 100, 100, kRed), b(0, 0, 100, 100, kBlue);
    one.InsertWidget(&a, ZORDER_NORMAL);
    two.InsertWidget(&b, ZORDER_NORMAL);
    vm.AddView(&one, 1);
    vm.AddView(&two, 2);
    // The first view must become active before the second switch can hide it; adding it alone
    // leaves it visible.
    vm.SwitchView(1u);
    vm.SwitchView(2u);
    sc.PaintAll();
    EXPECT_EQ(sc.Px(10, 10), kBluePx);
    WPoint p(10, 10);
    sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
    // Both probes cover the point 10, 10, so the empty record shows that the hidden view's child
    // was skipped.
    EXPECT_TRUE(a.mouse.empty());
    EXPECT_EQ(b.mouse.size(), 1u);
    vm.SwitchView(1u);
    sc.PaintAll();
    EXPECT_EQ(sc.Px(10, 10), kRedPx);
    one.RemoveWidget(&a);
    two.RemoveWidget(&b);
}

}  // namespace
