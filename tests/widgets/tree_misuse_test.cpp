// Misuse of the widget tree is refused with a result and leaves the tree as it was; the
// view manager and the containers let go of what they were told to drop.
#include <gtest/gtest.h>

#include <memory>

#include "vexo/animation/list_widget.h"
#include "vexo/widgets/layout_container.h"
#include "vexo/widgets/view_manager.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;

namespace {

TEST(TreeMisuse, InsertionsThatWouldCorruptTheTreeAreRefused) {
    Screen sc;
    PanelContainer a, b, c;
    a.SetRect(0, 0, 100, 100);
    b.SetRect(0, 0, 50, 50);
    FillWidget w(0, 0, 10, 10, kRed);
    ASSERT_EQ(sc.root.InsertWidget(&a, ZORDER_NORMAL), 0);
    ASSERT_EQ(a.InsertWidget(&b, ZORDER_NORMAL), 0);
    ASSERT_EQ(b.InsertWidget(&w, ZORDER_NORMAL), 0);

    // Twice into the same list (a cycle in it), into a second list while linked in the
    // first, itself, and an ancestor into its own subtree, by both insertions.
    EXPECT_EQ(b.InsertWidget(&w, ZORDER_NORMAL), -1);
    EXPECT_EQ(b.InsertWidget(-1, &w), nullptr);
    EXPECT_EQ(c.InsertWidget(&w, ZORDER_TOPMOST), -1);
    EXPECT_EQ(c.InsertWidget(0, &w), nullptr);
    EXPECT_EQ(b.InsertWidget(&b, ZORDER_NORMAL), -1);
    EXPECT_EQ(b.InsertWidget(&a, ZORDER_NORMAL), -1);
    EXPECT_EQ(b.InsertWidget(-1, &sc.root), nullptr);
    EXPECT_EQ(sc.root.childCount, 1);
    EXPECT_EQ(a.childCount, 1);
    EXPECT_EQ(b.childCount, 1);
    EXPECT_EQ(c.childCount, 0);
    for (CContainerWidget* k :
         {static_cast<CContainerWidget*>(&sc.root), static_cast<CContainerWidget*>(&a),
          static_cast<CContainerWidget*>(&b)}) {
        EXPECT_TRUE(k->CheckInvariants());
    }
    // Removing through the wrong container leaves the real list alone.
    EXPECT_EQ(c.RemoveWidget(&w), 0);
    EXPECT_EQ(b.firstChild, &w);
    EXPECT_TRUE(b.CheckInvariants());
    sc.PaintAll();  // ends: no cycle
    EXPECT_EQ(sc.Px(5, 5), kRedPx);

    // Once removed, the widget may go anywhere, even where it was refused.
    b.RemoveWidget(&w);
    EXPECT_EQ(c.InsertWidget(&w, ZORDER_NORMAL), 0);
    a.RemoveWidget(&b);
    EXPECT_EQ(b.InsertWidget(&a, ZORDER_NORMAL), -1);  // a is still in the root
    sc.root.RemoveWidget(&a);
    EXPECT_EQ(b.InsertWidget(&a, ZORDER_NORMAL), 0);
    b.RemoveWidget(&a);
    c.RemoveWidget(&w);
}

TEST(TreeMisuse, AViewIsAddedOnceAndTheListRemovesOnlyItsItems) {
    Screen sc;
    CViewManager views(&sc.root);
    CViewContainer v;
    EXPECT_TRUE(views.AddView(&v, 1));
    EXPECT_FALSE(views.AddView(&v, 2));
    EXPECT_FALSE(views.AddView(nullptr, 3));
    EXPECT_EQ(sc.root.childCount, 1);
    EXPECT_EQ(v.GetViewIndex(), 1u);
    EXPECT_TRUE(views.RemoveView(&v));
    EXPECT_FALSE(views.RemoveView(&v));
    EXPECT_EQ(sc.root.childCount, 0);

    CListWidget list;
    list.SetRect(0, 0, 100, 100);
    PanelContainer elsewhere;
    FillWidget stranger(0, 0, 10, 10, kRed);
    elsewhere.InsertWidget(&stranger, ZORDER_NORMAL);
    EXPECT_EQ(list.RemoveItem(&stranger), 0);
    EXPECT_EQ(elsewhere.childCount, 1);
    EXPECT_TRUE(elsewhere.CheckInvariants());
    EXPECT_EQ(list.itemContainer.childCount, 0);
    elsewhere.RemoveWidget(&stranger);
}

TEST(TreeMisuse, TheActiveViewCanBeRemovedAndDeleted) {
    Screen sc;
    CViewManager views(&sc.root);
    auto* a = new CViewContainer;
    CViewContainer b;
    ASSERT_TRUE(views.AddView(a, 1));
    ASSERT_TRUE(views.AddView(&b, 2));
    views.SwitchView(a);
    ASSERT_TRUE(views.RemoveView(a));
    EXPECT_EQ(views.GetActiveView(), nullptr);
    EXPECT_EQ(views.GetActiveViewIndex(), CViewManager::kNoView);
    delete a;
    EXPECT_TRUE(views.SwitchView(2u));  // would switch the deleted view out
    EXPECT_EQ(views.GetActiveView(), &b);
    views.RemoveView(&b);
}

TEST(TreeMisuse, TopMostKeepsTheLayoutRule) {
    Screen sc;
    CConstraintContainer box;
    box.SetRect(0, 0, 200, 100);
    sc.root.InsertWidget(&box, ZORDER_NORMAL);
    FillWidget child(0, 0, 40, 20, kRed), other(0, 0, 10, 10, kBlue);
    box.InsertWidget(&child, ZORDER_NORMAL);
    box.InsertWidget(&other, ZORDER_NORMAL);
    WidgetConstraint k;
    k.xKind = WC_FROM_RIGHT;
    k.xValue = -50;
    box.SetConstraint(&child, &k, nullptr);
    box.TopMost(&child);
    ASSERT_NE(child.constraint, nullptr);
    EXPECT_EQ(box.lastChild, &child);
    EXPECT_GE(child.zOrder, ZORDER_TOPMOST);
    box.SetRect(0, 0, 300, 100);
    box.DoLayout(nullptr, nullptr);
    WRect r;
    child.GetRect(&r);
    EXPECT_EQ(r.x, 250);    // still follows the box's right edge
    box.TopMost(&sc.root);  // not a child: nothing happens
    EXPECT_EQ(box.childCount, 2);
    EXPECT_TRUE(box.CheckInvariants());
    box.RemoveWidget(&child);
    box.RemoveWidget(&other);
    sc.root.RemoveWidget(&box);
}

}  // namespace

namespace {

// A panel that counts the rectangle reads of every widget painting: a paint must cost
// a bounded number of them per widget, not one per level above it.
int g_rectReads = 0;
class CountingPanel : public PanelContainer {
  public:
    int GetRect(WRect* out) override {
        ++g_rectReads;
        return PanelContainer::GetRect(out);
    }
};

TEST(TreeMisuse, DeepTreesPaintInLinearTimeAndStopAtTheDepthLimit) {
    Screen sc;
    std::vector<std::unique_ptr<CountingPanel>> chain;
    CContainerWidget* parent = &sc.root;
    int refusedAt = -1;
    for (int i = 0; i < 20000; ++i) {
        auto p = std::make_unique<CountingPanel>();
        p->SetRect(i % 2, 0, 150, 100);
        p->bkColor = (i % 2) ? kRed : kBlue;
        if (parent->InsertWidget(p.get(), ZORDER_NORMAL) != 0) {
            refusedAt = i;
            break;
        }
        parent = p.get();
        chain.push_back(std::move(p));
    }
    // The root is at depth 0: kMaxTreeDepth levels of panels fit below it.
    EXPECT_EQ(refusedAt, kMaxTreeDepth);
    EXPECT_EQ(int(chain.size()), kMaxTreeDepth);
    // Nor can a deep subtree be hung under a deep tree, nor a chain grow from its top.
    CountingPanel extra;
    EXPECT_EQ(chain.back()->InsertWidget(&extra, ZORDER_NORMAL), -1);
    g_rectReads = 0;
    sc.PaintAll();                               // no stack overflow
    EXPECT_LT(g_rectReads, 20 * kMaxTreeDepth);  // linear; a climb per widget is ~n*n/2
    EXPECT_EQ(sc.Px(149, 50), ((kMaxTreeDepth - 1) % 2) ? kRedPx : kBluePx);  // the deepest
    // Taken apart from the bottom (each panel leaves its parent as it goes).
    while (!chain.empty()) {
        chain.pop_back();
    }
    EXPECT_EQ(sc.root.childCount, 0);
}

}  // namespace
