// The list, the 3D list and the bar with their animations, on the manual clock.
#include <gtest/gtest.h>

#include <memory>

#include "anim_fixture.h"
#include "vexo/animation/bar_widget.h"
#include "vexo/animation/list_3d_widget.h"
#include "vexo/animation/list_widget.h"
#include "widgets/widget_fixture.h"

namespace {

using namespace vexo::animation::testing;
using vexo::widgets::testing::FillWidget;
using vexo::widgets::testing::Screen;

// Returns a copy, so each expectation sees the position at the moment of its call and not one kept
// from before a tick.
WRect RectOf(CWidget* w) {
    WRect r;
    w->GetRect(&r);
    return r;
}

// Hears WIDGET_EVENT_ITEM_SELECTED.
struct Selections {
    // The listener keeps this object's address as its context, so a Selections must stay where it
    // was built while it is registered.
    Selections() {
        // The lambda captures nothing, which lets it serve as a plain function pointer; the object
        // comes back through self.
        listener.callback = [](void* self, ModelEvent* e) {
            if (e->type == WIDGET_EVENT_ITEM_SELECTED) {
                static_cast<Selections*>(self)->events.push_back(e->data);
            }
        };
        listener.context = this;
        listener.enabled = 1;
    }
    ModelListener listener;
    std::vector<intptr_t> events;
};

// Teardown order matters here. The derived fixture unhooks its widget first, then the destructor
// below makes the engine forget the items, then the items and the screen are freed, and last the
// base deletes the threads still left in the engine.
class AnimatedWidgets : public EngineBase {
  protected:
    // Items of the given heights (or widths), owned here; forgotten by the engine first.
    void MakeItems(std::initializer_list<WRect> rects) {
        // The colour starts over on each call and steps per item: 0x203040, then 0x505050, then
        // 0x807060, so neighbours can be told apart in a picture.
        int colour = 0x203040;
        for (WRect r : rects) {
            // Appends, so a second call continues the numbering: after four items the next one is
            // Item(4).
            items.push_back(std::make_unique<FillWidget>(r.x, r.y, r.w, r.h, colour));
            colour += 0x302010;
        }
    }
    ~AnimatedWidgets() override {
        // Has to run before the items are freed, because threads that may still point at them live
        // on until the base destructor. An item that a test has already reset arrives here as
        // null.
        for (auto& i : items) {
            vexo::animation::ForgetWidget(i.get());
        }
    }
    // Lends the pointer; items keeps the ownership. The result is null once a test has reset that
    // entry, and the index is not checked.
    CWidget* Item(int i) { return items[size_t(i)].get(); }
    // Ticks until no thread is left, at most max times. Reaching the limit is not reported, so a
    // test that cares whether the animations really ended must check Threads() afterwards.
    void RunOut(int max = 200) {
        for (int i = 0; i < max && Threads() > 0; ++i) {
            Tick();
        }
    }
    Screen scr;
    std::vector<std::unique_ptr<FillWidget>> items;
};

// ---- list ----

class List : public AnimatedWidgets {
  protected:
    List() {
        list.bkColor = 0x808080;
        WRect r(0, 0, 200, 120);
        list.SetRect(&r, true);
        scr.root.InsertWidget(&list, ZORDER_NORMAL);
        list.SetDisplayManage(&scr.dm);
    }
    // The body runs before the list member is destroyed and before the base frees the items, so
    // neither the root nor the container is left pointing at a dead widget.
    ~List() override {
        // Starts from firstChild again on each pass, since removing a widget changes the chain
        // being walked.
        while (CWidget* c = list.itemContainer.firstChild) {
            list.itemContainer.RemoveWidget(c);
        }
        scr.root.RemoveWidget(&list);
    }
    // The height of the container inside the list, which can exceed the list's own 120; the
    // difference is what can be scrolled.
    int Area() { return RectOf(&list.itemContainer).h; }
    void Press(int x, int y) { Mouse(WEVENT_MOUSE_DOWN, x, y); }
    void Move(int x, int y) { Mouse(WEVENT_MOUSE_MOVE, x, y); }
    void Release(int x, int y) { Mouse(WEVENT_MOUSE_UP, x, y); }
    // Hands the event straight to the list, bypassing the root, so the tests depend on the list's
    // own handling alone.
    void Mouse(int code, int x, int y) {
        WPoint p(x, y);
        list.HandleMouseEvent(code, &p, 0);
    }
    CListWidget list;
};

TEST_F(List, ItemsStackUnderTheirPredecessors) {
    // The first item asks for x 5, y 5 and width 50, so the checks below show that the list
    // overrides position and width and keeps only the height. The offsets are running sums: 0, 20,
    // 20 + 30 = 50.
    MakeItems({{5, 5, 50, 20}, {0, 0, 10, 30}, {0, 0, 10, 40}, {0, 0, 10, 25}});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(list.AddItem(Item(i), -1), 1);
    }
    EXPECT_EQ(RectOf(Item(0)).y, 0);
    EXPECT_EQ(RectOf(Item(1)).y, 20);
    EXPECT_EQ(RectOf(Item(2)).y, 50);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RectOf(Item(i)).w, 200);
        EXPECT_EQ(RectOf(Item(i)).x, 0);
    }
    EXPECT_EQ(Area(), 120);                  // the list's height is larger than 90
    EXPECT_EQ(list.AddItem(Item(3), 7), 0);  // no child there: not inserted, not moved
    EXPECT_EQ(Item(3)->GetContainer(), nullptr);
    ASSERT_EQ(list.AddItem(Item(3), 0), 1);  // on top of the old first, which stays
    EXPECT_EQ(RectOf(Item(3)).y, 0);
    EXPECT_EQ(RectOf(Item(0)).y, 0);
}

TEST_F(List, TheAreaGrowsWithItemsAndScrollStopsAtItsEnd) {
    MakeItems({{0, 0, 10, 60}, {0, 0, 10, 60}, {0, 0, 10, 60}});
    list.AddItem(Item(0), -1);
    list.AddItem(Item(1), -1);
    EXPECT_FALSE(list.Scroll(0, 10));  // exactly the list's height
    list.AddItem(Item(2), -1);
    EXPECT_EQ(Area(), 180);
    // Three items of 60 make 180, and 180 - 120 leaves exactly 60 to scroll; one more is refused.
    EXPECT_TRUE(list.Scroll(0, 60));
    EXPECT_FALSE(list.Scroll(0, 1));
    // Setting the same rectangle again must not shrink the container back to the list's own 120.
    WRect r(0, 0, 200, 120);
    list.SetRect(&r, true);  // keeps the room the items need
    EXPECT_EQ(Area(), 180);
}

TEST_F(List, HoverMasksTheItemUnderTheMouse) {
    MakeItems({{0, 0, 10, 40}, {0, 0, 10, 40}});
    list.AddItem(Item(0), -1);
    list.AddItem(Item(1), -1);
    // The items cover y 0 to 39 and 40 to 79, so 10 and 50 hit one each, while 100 is inside the
    // list but below both.
    Move(20, 10);
    EXPECT_EQ(list.maskWidget.GetMaskedWidget(), Item(0));
    EXPECT_EQ(list.maskWidget.GetAlpha(), 80);
    Move(20, 50);
    EXPECT_EQ(list.maskWidget.GetMaskedWidget(), Item(1));
    EXPECT_TRUE(list.maskWidget.IsVisible());
    Move(20, 100);
    EXPECT_FALSE(list.maskWidget.IsVisible());
}

TEST_F(List, DraggingSwapsAndDockingGlidesBothHome) {
    MakeItems({{0, 0, 10, 40}, {0, 0, 10, 40}, {0, 0, 10, 40}});
    for (int i = 0; i < 3; ++i) {
        list.AddItem(Item(i), -1);
    }
    // A press alone lifts nothing; it takes a move, even one to the same point, to make the item
    // float.
    Press(20, 10);
    Move(20, 10);  // lifts item 1
    EXPECT_EQ(list.floatItem, Item(0));
    EXPECT_EQ(Item(0)->GetAlpha(), 100);
    Move(20, 40);  // down by 30
    EXPECT_EQ(RectOf(Item(0)).y, 30);
    // The neighbour gives way by the distance dragged: 40 - 30 = 10.
    EXPECT_EQ(RectOf(Item(1)).y, 10);
    Release(20, 40);
    EXPECT_EQ(Item(0)->GetAlpha(), 255);
    EXPECT_EQ(list.floatItem, nullptr);
    // The order in the container changes at the release, before any glide has run; the ticks
    // afterwards only bring the positions into line.
    EXPECT_EQ(list.itemContainer.GetWidgetIndex(Item(0)), 1);  // after item 2 now
    RunOut();
    EXPECT_EQ(RectOf(Item(1)).y, 0);
    // The target was fixed at the release, when the other item stood at 10 with height 40: 10 + 40
    // = 50. That item then glides on to 0 without changing this target.
    EXPECT_EQ(RectOf(Item(0)).y, 50);  // under item 2 as it stood at the release
    EXPECT_EQ(RectOf(Item(2)).y, 80);
    EXPECT_FALSE(Item(0)->IsAnimating());
    EXPECT_FALSE(Item(1)->IsAnimating());
}

TEST_F(List, DraggingAboveTheTopPinsTheItem) {
    MakeItems({{0, 0, 10, 40}, {0, 0, 10, 40}});
    list.AddItem(Item(0), -1);
    list.AddItem(Item(1), -1);
    Press(20, 50);
    Move(20, 50);
    // Unpinned, the item would land at 40 - 50 = -10.
    Move(20, 0);  // up by 50: pinned at 0
    EXPECT_EQ(RectOf(Item(1)).y, 0);
    Release(20, 0);
    RunOut();
    EXPECT_EQ(list.itemContainer.GetWidgetIndex(Item(1)), 0);
    EXPECT_EQ(RectOf(Item(1)).y, 0);
}

TEST_F(List, DroppingAnItemWhereItWasDocksItAndEndsEveryGlide) {
    MakeItems({{0, 0, 10, 40}, {0, 0, 10, 40}});
    list.AddItem(Item(0), -1);
    list.AddItem(Item(1), -1);
    Press(20, 10);
    Move(20, 10);
    Move(20, 20);  // down by 10: item 2 makes room
    EXPECT_EQ(RectOf(Item(1)).y, 30);
    Move(20, 10);  // back: item 2 is home again
    EXPECT_EQ(RectOf(Item(1)).y, 40);
    Release(20, 10);
    EXPECT_EQ(list.itemContainer.GetWidgetIndex(Item(0)), 0);
    RunOut();
    // RunOut gives up silently after 200 ticks, so this count is what catches a glide that does
    // not end.
    EXPECT_EQ(Threads(), 0);  // no glide left running towards where it already is
    EXPECT_EQ(RectOf(Item(0)).y, 0);
    EXPECT_EQ(RectOf(Item(1)).y, 40);
    EXPECT_FALSE(Item(0)->IsAnimating());
}

TEST_F(List, RemovingSlidesTheItemOutAndTheFollowersUp) {
    MakeItems({{0, 0, 10, 30}, {0, 0, 10, 30}, {0, 0, 10, 30}, {0, 0, 10, 70}});
    for (int i = 0; i < 4; ++i) {
        list.AddItem(Item(i), -1);
    }
    // 30 + 30 + 30 + 70 = 160.
    EXPECT_EQ(Area(), 160);
    ASSERT_EQ(list.RemoveItem(1), 1);
    // The item leaves the container at once, although its slide out is still running.
    EXPECT_EQ(list.itemContainer.GetWidgetIndex(Item(1)), -1);
    EXPECT_EQ(Threads(), 3);  // the slide out and two followers
    EXPECT_EQ(Area(), 130);   // shrunk by the removed height
    Tick(10);
    // Until its glide ends, a follower's rectangle keeps the old value, so code that reads
    // positions during the animation sees the layout from before the removal.
    EXPECT_EQ(RectOf(Item(2)).y, 60);  // the real item moves only at the end
    RunOut();
    EXPECT_EQ(RectOf(Item(0)).y, 0);
    EXPECT_EQ(RectOf(Item(2)).y, 30);
    EXPECT_EQ(RectOf(Item(3)).y, 60);
    // A position past the end and a null widget are both refused with 0 and change nothing.
    EXPECT_EQ(list.RemoveItem(9), 0);
    EXPECT_EQ(list.RemoveItem(nullptr), 0);
    EXPECT_EQ(scr.dm.GetSurfaceCount(), 0);  // every photograph was destroyed
}

TEST_F(List, AHoverAfterTheMaskedItemWasRemovedAndDeletedTouchesNothingFreed) {
    MakeItems({{0, 0, 10, 40}, {0, 0, 10, 40}});
    list.AddItem(Item(0), -1);
    list.AddItem(Item(1), -1);
    Move(20, 10);   // masks item 0
    Move(20, 100);  // below the items: the mask hides, still naming item 0
    // Hiding the mask does not clear its target, so the mask still names the item when that item
    // is deleted below.
    ASSERT_EQ(list.maskWidget.GetMaskedWidget(), Item(0));
    // Goes around the list's own RemoveItem, so the list is not asked to clear its mask. The other
    // item is not moved up either and stays at y 40, which is why the move to y 45 finds it.
    list.itemContainer.RemoveWidget(Item(0));  // the host takes it out itself
    vexo::animation::ForgetWidget(Item(0));
    items[0].reset();
    Move(20, 45);  // over item 1 (ASan would see a touch of the freed item)
    EXPECT_EQ(list.maskWidget.GetMaskedWidget(), Item(1));
    // Nothing stands at y 5 any more, so the mask is hidden but still names the remaining item
    // when that one is removed.
    Move(20, 5);
    ASSERT_EQ(list.RemoveItem(Item(1)), 1);  // the masked item removed: the mask goes too
    EXPECT_EQ(list.maskWidget.GetMaskedWidget(), nullptr);
    EXPECT_FALSE(list.maskWidget.IsVisible());
    RunOut();
}

TEST_F(List, RemovingWhileTheDisplayIsNotReadyMovesTheFollowersAtOnce) {
    MakeItems({{0, 0, 10, 30}, {0, 0, 10, 30}, {0, 0, 10, 30}});
    for (int i = 0; i < 3; ++i) {
        list.AddItem(Item(i), -1);
    }
    scr.dm.SetDisplayReady(false);
    // The literal 0 selects the overload taking a position, not the one taking a widget.
    ASSERT_EQ(list.RemoveItem(0), 1);
    // Checked before any tick: with the display not ready the followers go straight from 30 to 0
    // and from 60 to 30.
    EXPECT_EQ(RectOf(Item(1)).y, 0);
    EXPECT_EQ(RectOf(Item(2)).y, 30);
    RunOut();
    EXPECT_EQ(Threads(), 0);
    // Item(0) is a pointer, so this asks for removal by widget, and that widget has already left
    // the list.
    EXPECT_EQ(list.RemoveItem(Item(0)), 0);  // no longer an item
    scr.dm.SetDisplayReady(true);
}

TEST_F(List, AnItemDroppedWhereItWasIsOpaqueOnTheWindow) {
    MakeItems({{0, 0, 10, 40}, {0, 0, 10, 40}});
    list.AddItem(Item(0), -1);
    list.AddItem(Item(1), -1);
    scr.PaintAll();
    // The baseline must be read after a full paint. Column 5 is inside the first item, which
    // covers y 0 to 39.
    const uint32_t opaque = scr.Px(5, 20);
    Press(20, 10);
    Move(20, 10);  // lifted: translucent
    // No PaintAll comes in between, so the list itself has to bring the change to the window.
    EXPECT_NE(scr.Px(5, 20), opaque);
    Release(20, 10);  // dropped in place: no glide
    // Read before any tick: the item must be opaque again from the release itself, not from an
    // animation that ends later.
    EXPECT_EQ(scr.Px(5, 20), opaque);
    RunOut();
    EXPECT_EQ(scr.Px(5, 20), opaque);
}

TEST_F(AnimatedWidgets, AListDestroyedWhileItsSlidesRunLeavesThemSound) {
    MakeItems({{0, 0, 10, 30}, {0, 0, 10, 30}, {0, 0, 10, 30}});
    // Built on the heap, not taken from the List fixture, because it has to die in the middle of
    // the test.
    auto list = std::make_unique<CListWidget>();
    list->bkColor = 0x808080;
    WRect r(0, 0, 200, 120);
    list->SetRect(&r, true);
    scr.root.InsertWidget(list.get(), ZORDER_NORMAL);
    list->SetDisplayManage(&scr.dm);
    for (int i = 0; i < 3; ++i) {
        list->AddItem(Item(i), -1);
    }
    ASSERT_EQ(list->RemoveItem(0), 1);
    Tick(2);
    // Starts at 1 because the item at position 0 has already left the container through
    // RemoveItem.
    for (int i = 1; i < 3; ++i) {
        vexo::animation::ForgetWidget(Item(i));
        list->itemContainer.RemoveWidget(Item(i));
    }
    scr.root.RemoveWidget(list.get());
    list.reset();  // its background picture goes; the slide of the removed item runs on
    RunOut();
    EXPECT_EQ(Threads(), 0);
    // The photographs of the running slides must be destroyed even though the list that started
    // them is gone.
    EXPECT_EQ(scr.dm.GetSurfaceCount(), 0);
}

// ---- 3D list ----

class List3D : public AnimatedWidgets {
  protected:
    List3D() {
        WRect r(0, 0, 80, 120);
        row.SetRect(&r, true);
        scr.root.InsertWidget(&row, ZORDER_NORMAL);
        row.SetDisplayManage(&scr.dm);
        row.GetEventModel()->AddListener(&selections.listener);
        MakeItems({{0, 0, 60, 80}, {0, 0, 60, 80}, {0, 0, 60, 80}, {0, 0, 60, 80}});
        for (int i = 0; i < 4; ++i) {
            row.AddItem(Item(i), -1);
        }
    }
    ~List3D() override {
        while (CWidget* c = row.itemContainer.firstChild) {
            row.itemContainer.RemoveWidget(c);
        }
        scr.root.RemoveWidget(&row);
    }
    // Releases on a point where item is hit (the items overlap and are turned).
    void Release(CWidget* item) {
        // Searches with the list's own hit test and sends the release to the first point found.
        // Columns are tried one by one because an overlapped, turned item may show only as a
        // narrow strip. No press is sent first.
        for (int y = 0; y < 120; y += 5) {
            for (int x = 0; x < 80; ++x) {
                WPoint p(x, y);
                if (row.GetItem(&p) == item) {
                    row.HandleMouseEvent(WEVENT_MOUSE_UP, &p, 0);
                    return;
                }
            }
        }
        // Reached when no point hits the item: draws a map of 12 rows by 20 columns with the item
        // number at each point and a dot for none. The grid is coarser than the search, so a thin
        // strip can be absent from it.
        std::string seen;
        for (int y = 0; y < 120; y += 10) {
            for (int x = 0; x < 80; x += 4) {
                WPoint p(x, y);
                CWidget* h = row.GetItem(&p);
                seen += h == nullptr ? '.'
                                     : char('0' + (h == Item(0)   ? 0
                                                   : h == Item(1) ? 1
                                                   : h == Item(2) ? 2
                                                                  : 3));
            }
            seen += '\n';
        }
        ADD_FAILURE() << "no point hits the item\n" << seen;
    }
    C3DListWidget row;
    Selections selections;
};

TEST_F(List3D, ItemsStepBySixthsOfTheirWidth) {
    for (int i = 0; i < 4; ++i) {
        // A width of 60 gives a step of 60 / 6 = 10, so the items overlap heavily, at 0, 10, 20
        // and 30.
        EXPECT_EQ(RectOf(Item(i)).x, 10 * i);
        EXPECT_EQ(RectOf(Item(i)).y, 10);
    }
    EXPECT_EQ(RectOf(&row.itemContainer).w, 90);  // the last x plus 60
}

TEST_F(List3D, LayoutTurnsTheSidesAboutTheirOrigins) {
    row.SetFocusItem(Item(1));
    row.ReCalLayout(true);
    struct Want {
        float angle;
        int ox, oy, oz;
        unsigned z;
    };
    // Origins count from the item's own top left corner. An x of -60 puts the axis one item width
    // left of the item, 120 puts it one width past the right edge, and 40 is half the height of
    // 80. Among the items after the focus, the nearer one gets the higher key.
    const Want want[] = {{-40, -60, 40, 0, 0x40000},
                         {0, -60, 40, 0, 0x60000},
                         {40, 120, 40, 0, 0x40001},
                         {40, 120, 40, 0, 0x40000}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(Item(i)->rotateAngle, want[i].angle);
        EXPECT_EQ(Item(i)->orig3D.x, want[i].ox);
        EXPECT_EQ(Item(i)->orig3D.y, want[i].oy);
        EXPECT_EQ(Item(i)->orig3D.z, want[i].oz);
        EXPECT_EQ(Item(i)->zOrder, want[i].z);
        EXPECT_FLOAT_EQ(Item(i)->viewDistance, 240);
    }
    // Without a focus item, the third one is turned like those before a focus, but about its own
    // left edge.
    row.SetFocusItem(nullptr);
    row.ReCalLayout(true);
    EXPECT_FLOAT_EQ(Item(2)->rotateAngle, -40);
    EXPECT_EQ(Item(2)->orig3D.x, 0);
}

TEST_F(List3D, ClickingAnotherItemScrollsOneStepAndTurnsBoth) {
    row.SetFocusItem(Item(0));
    row.ReCalLayout(true);
    Release(Item(0));  // the focus itself: no animation, reported once (first showing)
    EXPECT_EQ(Threads(), 0);
    EXPECT_EQ(selections.events.size(), 1u);
    // The view jumps one step of 10 at once and the selection is reported at once; only the two
    // turns, one thread each, take time.
    Release(Item(1));
    WRect v;
    row.itemContainer.GetViewPort(&v);
    EXPECT_EQ(v.x, 10);
    EXPECT_EQ(Threads(), 2);
    EXPECT_EQ(row.GetSelectedItem(), Item(1));
    EXPECT_EQ(selections.events.size(), 2u);
    // The event carries the address of the list, not of the item; a listener has to ask the list
    // which item is selected.
    EXPECT_EQ(selections.events.back(), reinterpret_cast<intptr_t>(&row));
    RunOut();
    EXPECT_FLOAT_EQ(Item(0)->rotateAngle, -40);
    EXPECT_FLOAT_EQ(Item(1)->rotateAngle, 0);
    Release(Item(1));
    EXPECT_EQ(selections.events.size(), 2u);  // the same item again: nothing new
    EXPECT_EQ(Threads(), 0);
    row.SetFocusItem(Item(1));
    // The first argument turns away and the second comes to face the viewer. The view goes from 10
    // back to 0.
    row.PlayItemSwitchAnimation(Item(3), Item(1));  // two places left: one step only
    row.itemContainer.GetViewPort(&v);
    EXPECT_EQ(v.x, 0);
    RunOut();
    // This item stands after the new focus, so it ends at 40, where the one before the focus in
    // the earlier switch ended at -40.
    EXPECT_FLOAT_EQ(Item(3)->rotateAngle, 40);
    EXPECT_FLOAT_EQ(Item(1)->rotateAngle, 0);
}

TEST_F(List3D, AnItemAddedAfterTheLayoutKeepsTheFocusOnTop) {
    row.SetFocusItem(Item(1));
    row.ReCalLayout(true);
    // The keys are recorded before the additions, since adding at the front or at the end must not
    // renumber the items already laid out.
    std::vector<unsigned> keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back(Item(i)->zOrder);
    }
    ASSERT_EQ(Item(1)->zOrder, ZORDER_TOPMOST);
    MakeItems({{0, 0, 60, 80}, {0, 0, 60, 80}});
    ASSERT_TRUE(row.AddItem(Item(4), 0));
    ASSERT_TRUE(row.AddItem(Item(5), -1));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Item(i)->zOrder, keys[size_t(i)]) << i;
    }
    for (int i : {4, 5}) {
        EXPECT_LT(Item(i)->zOrder, ZORDER_TOPMOST);
    }
}

TEST_F(List3D, TurnedCardsAndTheirReflectionsStandOnTheListsBackground) {
    row.bkColor = 0x306030;  // green-ish: 0x306030 reads back as 0x306030
    WRect r(0, 0, 80, 120);
    row.SetRect(&r, true);
    row.SetFocusItem(Item(1));
    row.ReCalLayout(true);
    scr.PaintAll();
    const vexo::testing::Image shown = scr.Picture();
    // The picture is written for a person to look at; no check reads it back.
    vexo::testing::WritePngFile(::testing::TempDir() + "list3d_cards.png", shown);
    // No item is black, and the list paints all of its rectangle: black is a hole.
    int black = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 80; ++x) {
            black += shown.At(x, y) == 0x000000u ? 1 : 0;
        }
    }
    // A single count over the 80 by 120 points gives one failure instead of one per black point.
    EXPECT_EQ(black, 0);
    EXPECT_EQ(shown.At(2, 112), 0x306030u);  // below the reflections
}

// ---- bar ----

class Bar : public AnimatedWidgets {
  protected:
    Bar() {
        // Held by pointer so that the destructor, or a test, can end the bar while the items still
        // live.
        bar = std::make_unique<CBarWidget>();
        WRect r(0, 0, 200, 100);
        bar->SetRect(&r, true);
        scr.root.InsertWidget(bar.get(), ZORDER_NORMAL);
        bar->SetDisplayManage(&scr.dm);
        bar->GetEventModel()->AddListener(&selections.listener);
        MakeItems({{0, 0, 32, 32}, {0, 0, 32, 32}, {0, 0, 32, 32}});
        for (int i = 0; i < 3; ++i) {
            bar->AddItem(Item(i), -1);
        }
    }
    ~Bar() override {
        scr.root.RemoveWidget(bar.get());
        bar.reset();  // frees its reflections while the items live
        // Touches each surviving item after the bar is gone; the results are not needed. The null
        // test skips an item that a test deleted itself.
        for (auto& i : items) {
            if (i) {
                i->GetContainer();
            }
        }
    }
    void Mouse(int code, int x, int y) {
        WPoint p(x, y);
        bar->HandleMouseEvent(code, &p, 0);
    }
    std::unique_ptr<CBarWidget> bar;
    Selections selections;
};

TEST_F(Bar, ItemsStandInARowWithTheirReflections) {
    // Each step is the width of 32 plus a gap of 10: 10, 52, 94.
    const int xs[] = {10, 52, 94};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RectOf(Item(i)).x, xs[i]);
        EXPECT_EQ(RectOf(Item(i)).y, 10);
        auto* g = static_cast<CGhostWidget*>(Item(i)->GetGhost());
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->IsGhost());
        EXPECT_EQ(g->mirrorPos, 43);
    }
    // Reflections are children of the same container, so three items count as six; code that walks
    // the children meets both kinds.
    EXPECT_EQ(bar->itemContainer.childCount, 6);
    EXPECT_EQ(Item(0)->garbageCount, 0);  // the bar owns the reflections
}

TEST_F(Bar, TheHoveredItemBouncesOnceAndComesBack) {
    Mouse(WEVENT_MOUSE_MOVE, 20, 20);
    Mouse(WEVENT_MOUSE_MOVE, 22, 22);  // within the same item: one bounce
    EXPECT_EQ(Threads(), 1);
    EXPECT_TRUE(Item(0)->IsAnimating());
    // The bounce takes 15 ticks up and 15 down.
    Tick(15);
    EXPECT_EQ(RectOf(Item(0)).y, 0);  // up by itemTop
    Tick(15);
    EXPECT_EQ(RectOf(Item(0)).y, 10);
    EXPECT_FALSE(Item(0)->IsAnimating());
    Mouse(WEVENT_MOUSE_MOVE, 20, 60);  // the reflection: no hover, nothing starts
    EXPECT_EQ(bar->GetSelectedItem(), nullptr);
    // The tick comes before the count, so a bounce wrongly started over the reflection would still
    // be running and show up.
    Tick();
    EXPECT_EQ(Threads(), 0);
    Mouse(WEVENT_MOUSE_MOVE, 20, 20);  // back onto it: bounces again
    EXPECT_EQ(Threads(), 1);
}

TEST_F(Bar, AReleaseAnnouncesANewHoverItemOnce) {
    Mouse(WEVENT_MOUSE_MOVE, 60, 20);
    Mouse(WEVENT_MOUSE_UP, 60, 20);
    EXPECT_EQ(selections.events.size(), 1u);
    EXPECT_EQ(bar->GetSelectedItem(), Item(1));
    // A second release on the same hover item is not a new selection.
    Mouse(WEVENT_MOUSE_UP, 60, 20);
    EXPECT_EQ(selections.events.size(), 1u);
}

TEST_F(Bar, RemovingAnItemTakesItsReflectionAlong) {
    Mouse(WEVENT_MOUSE_MOVE, 60, 20);  // item 1 bounces and is the hover item
    EXPECT_FALSE(bar->RemoveItem(nullptr));
    EXPECT_FALSE(bar->RemoveItem(Item(1)->GetGhost()));  // a reflection is no item
    ASSERT_TRUE(bar->RemoveItem(Item(1)));
    EXPECT_EQ(Item(1)->GetGhost(), nullptr);
    EXPECT_EQ(bar->itemContainer.GetWidgetIndex(Item(1)), -1);
    // The item and its reflection both go: 6 - 2 = 4.
    EXPECT_EQ(bar->itemContainer.childCount, 4);
    EXPECT_EQ(bar->GetSelectedItem(), nullptr);
    EXPECT_FALSE(bar->RemoveItem(Item(1)));
    // 40 ticks are more than the 30 a whole bounce takes.
    Tick(40);  // the bounce stopped with it
    EXPECT_EQ(Threads(), 0);
    // The row does not close up: the last item stays at 94 after the middle one has gone.
    EXPECT_EQ(RectOf(Item(2)).x, 94);
}

TEST_F(Bar, DeletingAnItemWhileTheBarLivesIsSafe) {
    CWidget* gone = Item(0);
    // Fetched while the item still exists, because afterwards there is nothing left to ask for it.
    auto* ghost = gone->GetGhost();
    ASSERT_NE(ghost, nullptr);
    items[0].reset();  // deleted with the bar alive: it leaves the bar first
    EXPECT_EQ(bar->itemContainer.childCount, 4);
    EXPECT_EQ(bar->itemContainer.GetWidgetIndex(ghost), -1);
    // The point lies within the deleted item's old place, x 10 to 41, so a pointer left in the bar
    // would be followed here or in the paint that comes next.
    Mouse(WEVENT_MOUSE_MOVE, 20, 20);  // where it stood: nothing
    scr.PaintAll();
    scr.root.RemoveWidget(bar.get());
    bar.reset();  // nothing of it is touched here (ASan)
}

TEST(MirrorWidgets, AnswerAsTheyShould) {
    CMirrorContainer c;
    WPoint p(1, 1);
    EXPECT_TRUE(c.HandleMouseEvent(WEVENT_MOUSE_UP, &p, 0));
    EXPECT_EQ(c.GetSelectedItem(), nullptr);
    CMirrorBarWidget m;
    CWidget w;
    EXPECT_TRUE(m.MirrorMirror(&w));
    // The same widget is added twice on purpose: the count of 2 shows that duplicates are kept.
    EXPECT_TRUE(m.MirrorMirror(&w));
    EXPECT_EQ(m.mirrorList.count, 2);
    EXPECT_EQ(m.CustDraw(nullptr), 0);
}

}  // namespace
