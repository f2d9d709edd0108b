// The container: z-order bands and positional insertion, drawing order, opacity layers,
// event routing and focus, the overlap exclusion of animated children, and input from
// the platform through the host loop.
#include <gtest/gtest.h>

#include <algorithm>

#include <random>

#include "vexo/platform/host_loop.h"
#include "vexo/widgets/root_input.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;
using vexo::platform::InputEvent;
using vexo::platform::InputType;
using vexo::platform::MouseButton;

namespace {

// Checks how a container orders, draws and feeds its children. Tests on a bare CContainerWidget
// look only at keys, links and counts; tests with a Screen paint and read pixels, or send events
// into the root and read what the ProbeWidgets recorded. The drag and translation tests start a
// step earlier, with platform InputEvents that the root input code turns into widget events.
// Children are locals of the test, and many tests unlink them with RemoveWidget before the
// container goes out of scope.
TEST(Container, ZOrderBands) {
    struct Case {
        unsigned band;
        unsigned keys[3];
    };
    // Normal and topmost keys count up from their band's base, so a later child lies higher.
    // Background keys count down, 0x20000 then 0x1FFFF, so a later one lies deeper. A value that
    // is none of these bands is stored as it stands, and its children share one key.
    const Case cases[] = {
        {ZORDER_NORMAL, {0x40000, 0x40001, 0x40002}},
        {ZORDER_BACKGROUND, {0x20000, 0x1FFFF, 0x1FFFE}},
        {ZORDER_TOPMOST, {0x60000, 0x60001, 0x60002}},
        {0x1234, {0x1234, 0x1234, 0x1234}},
    };
    for (const Case& c : cases) {
        CContainerWidget box;
        CWidget w[3];
        for (auto& x : w)
            box.InsertWidget(&x, c.band);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w[i].zOrder, c.keys[i]) << std::hex << c.band << " child " << i;
        EXPECT_TRUE(box.CheckInvariants());
        for (auto& x : w)
            box.RemoveWidget(&x);
    }
}

// The drawing order against the plain exchange sort, on random keys (with ties) and on
// lists already in order, where the fast path returns the list as it stands.
TEST(Container, ZOrderIsByKeyThenListOrder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // From 0 to 11 children, so the empty list is covered as well.
        const int n = int(rng() % 12);
        std::vector<CWidget> w(static_cast<size_t>(n));
        CContainerWidget box;
        const bool ordered = round % 4 == 0;
        for (int i = 0; i < n; ++i) {
            // Ordered rounds, one in four, use keys 0, 0, 1, 1, 2 and so on, already sorted but
            // with ties. The others draw from just five keys, so ties are common there too. None
            // of these values is a band, so they reach zOrder unchanged.
            box.InsertWidget(&w[size_t(i)], ordered ? unsigned(i / 2) : unsigned(rng() % 5));
        }
        // The expected order starts from the sibling links and not from ZOrdered, so the reference
        // does not depend on the code under test.
        std::vector<CWidget*> ref;
        for (CWidget* c = box.firstChild; c != nullptr; c = c->next)
            ref.push_back(c);
        // By key; equal keys in list order (an exchange sort would let the order of two
        // equal keys depend on the other children).
        std::stable_sort(ref.begin(), ref.end(),
                         [](CWidget* x, CWidget* y) { return x->zOrder < y->zOrder; });
        EXPECT_EQ(box.ZOrdered(), ref) << "round " << round;
        for (auto& x : w)
            box.RemoveWidget(&x);
    }
}

TEST(Container, TopMostAndHitOrder) {
    CContainerWidget box;
    CWidget a, b, c;
    for (CWidget* w : {&a, &b, &c}) {
        w->SetRect(0, 0, 50, 50);
        box.InsertWidget(w, ZORDER_NORMAL);
    }
    WPoint p(10, 10);
    EXPECT_EQ(box.GetWidget(&p, nullptr), &c);  // the last inserted is hit first
    // The second argument is where the search left off: the answer is the next widget under the
    // point after c, which lets a caller walk down through a stack of overlapping widgets.
    EXPECT_EQ(box.GetWidget(&p, &c), &b);
    box.TopMost(&a);
    EXPECT_EQ(box.lastChild, &a);
    // Raising a child moves it to the end of the list and gives it a topmost key. The offset is 2
    // although no other child is topmost, which fits a count of the two other children and not of
    // the band's own.
    EXPECT_EQ(a.zOrder, 0x60002u);
    EXPECT_EQ(box.GetWidget(&p, nullptr), &a);
    WPoint out(60, 10);
    EXPECT_EQ(box.GetWidget(&out, nullptr), nullptr);
    for (CWidget* w : {&a, &b, &c})
        box.RemoveWidget(w);
}

TEST(Container, PositionalInsertion) {
    CContainerWidget box;
    CWidget a, b, stray, first, tail;
    box.level = 4;
    // This overload takes a position first, and -1 appends; the other one takes the widget first
    // and then a band.
    box.InsertWidget(-1, &a);
    box.InsertWidget(-1, &b);
    // Position 5 does not exist in a list of two, so the call returns null and links nothing. The
    // stray's level is set all the same, to the box's 4 plus 1, so a changed level does not prove
    // that an insertion worked.
    EXPECT_EQ(box.InsertWidget(5, &stray), nullptr);
    EXPECT_EQ(box.childCount, 2);
    EXPECT_EQ(stray.level, 5);
    EXPECT_EQ(stray.container, nullptr);
    // Inserting in front returns the widget that held the position before, here a, while appending
    // returns the new widget itself. A non-null result therefore means success but is not always
    // the widget passed in.
    EXPECT_EQ(box.InsertWidget(0, &first), &a);
    EXPECT_EQ(box.firstChild, &first);
    EXPECT_EQ(box.InsertWidget(-1, &tail), &tail);
    // Positional children sort in list order, below the topmost band.
    EXPECT_EQ(box.ZOrdered(), (std::vector<CWidget*>{&first, &a, &b, &tail}));
    EXPECT_LT(tail.zOrder, ZORDER_TOPMOST);
    box.TopMost(&first);
    EXPECT_EQ(box.ZOrdered().back(), &first);
    // TopMost has moved first to the end, so the list now reads a, b, tail, first, and the indexes
    // count in that order.
    EXPECT_EQ(box.GetWidgetIndex(&b), 1);
    EXPECT_EQ(box.GetWidget(2), &tail);
    EXPECT_EQ(box.GetWidget(9), nullptr);

    box.RemoveWidget(&stray);  // not a child: links cleared, nothing else
    EXPECT_EQ(box.childCount, 4);
    EXPECT_TRUE(box.CheckInvariants());
    for (CWidget* w : {&a, &b, &first, &tail})
        box.RemoveWidget(w);
    EXPECT_EQ(box.childCount, 0);
    EXPECT_EQ(a.prev, nullptr);
    EXPECT_EQ(a.container, nullptr);  // the box may be deleted before it
}

TEST(Container, DrawsByKeyClippedToTheViewport) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(20, 20, 100, 80);
    panel.bkColor = kWhite;
    FillWidget low(0, 0, 60, 60, kRed), high(30, 30, 120, 60, kBlue);
    panel.InsertWidget(&high, ZORDER_TOPMOST);
    panel.InsertWidget(&low, ZORDER_NORMAL);  // listed later, drawn below
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    sc.PaintAll();
    EXPECT_EQ(sc.Px(25, 25), kRedPx);
    EXPECT_EQ(sc.Px(55, 55), kBluePx);
    // The blue child would reach column 169 on the screen, but the panel starts at 20 and is 100
    // wide, so 119 is the last column it may paint.
    EXPECT_EQ(sc.Px(119, 60), kBluePx);
    EXPECT_EQ(sc.Px(121, 60), 0u);  // the child pokes out of the panel: clipped
    EXPECT_EQ(sc.Px(100, 25), 0xFFFFFFu);

    WRect vp(10, 0, 90, 80);  // scrolled 10 right
    ASSERT_TRUE(panel.SetViewPort(&vp));
    sc.PaintAll();
    // With the view starting at 10, the red child's columns 0 to 59 appear at 10 to 69 on the
    // screen, cut on the left by the panel's edge at 20. Column 69 is its last and 71 shows the
    // panel's white.
    EXPECT_EQ(sc.Px(69, 25), kRedPx);
    EXPECT_EQ(sc.Px(71, 25), 0xFFFFFFu);
    panel.RemoveWidget(&high);
    panel.RemoveWidget(&low);
}

TEST(Container, TranslucentChildBlendsOnTheWindowOnly) {
    Screen sc;
    FillWidget under(0, 0, 100, 100, kWhite), over(20, 20, 40, 40, kBlue);
    over.SetAlpha(100);
    sc.root.InsertWidget(&under, ZORDER_NORMAL);
    sc.root.InsertWidget(&over, ZORDER_NORMAL);
    sc.PaintAll();
    const uint32_t px = sc.Px(30, 30);
    EXPECT_NEAR(int(px & 0xFF), 255, 2);                // blue stays full
    // Blue at alpha 100 over white leaves red and green at 255 - 100 = 155; the margin of 3 allows
    // for rounding in the blend.
    EXPECT_NEAR(int((px >> 16) & 0xFF), 255 - 100, 3);  // red and green fade by 100/255
    EXPECT_EQ(sc.Px(70, 70), 0xFFFFFFu);

    WRect all(0, 0, 100, 100);
    // The same tree drawn into a memory surface takes the child's full colour, alpha or not. The
    // surface belongs to the caller, which deletes it below.
    CMemoryFrameSurface* m = sc.root.CreateMemoryFrameSurface(&all, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(PixelAt(m->GetSurfaceMemBitmap(), 30, 30), kBluePx);  // straight in
    delete m;
}

TEST(Container, MouseRoutingAndFocus) {
    Screen sc;
    std::vector<std::string> log;
    PanelContainer panel;
    panel.SetRect(10, 10, 100, 100);
    ProbeWidget a(0, 0, 50, 50, kRed), b(20, 20, 50, 50, kBlue), poke(90, 90, 50, 50, kGreen);
    a.name = "a";
    b.name = "b";
    poke.name = "poke";
    for (ProbeWidget* w : {&a, &b, &poke}) {
        w->log = &log;
        panel.InsertWidget(w, ZORDER_NORMAL);
    }
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    ProbeWidget other(150, 0, 40, 40, kRed);
    other.name = "other";
    sc.root.InsertWidget(&other, ZORDER_NORMAL);

    WPoint overlap(40, 40);
    // Mouse events carry a pointer to the point, passed as an integer, so the point must outlive
    // the call. 40,40 lies in both children: on the screen a covers 10 to 59 and b covers 30 to
    // 79. The log shows that the event goes on to a after b has had it.
    sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&overlap), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));  // last to first

    log.clear();
    // The child covers 100 to 149 on the screen but the panel ends at 109, so a part that is
    // clipped from view can't be clicked either.
    WPoint outside(130, 130);  // on the poking child, outside the panel
    sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&outside), 0);
    EXPECT_TRUE(log.empty());

    // Focus raises the whole chain: a goes to the end of its panel's list and the panel to the end
    // of the root's, past the widget inserted after it. The same click then reaches a before b.
    a.GainFocus();
    EXPECT_EQ(panel.lastChild, &a);
    EXPECT_EQ(sc.root.lastChild, &panel);
    log.clear();
    sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&overlap), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

    panel.DisableMouse();
    log.clear();
    sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&overlap), 0);
    EXPECT_TRUE(log.empty());

    WKEY_EVENT_T k{0x20, 1, 0};  // keys reach the whole tree, mouse or not
    sc.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&k), 0);
    // One key for each of the four probes, including the three in the panel whose mouse input is
    // off and the one outside it.
    EXPECT_EQ(a.keys.size() + b.keys.size() + poke.keys.size() + other.keys.size(), 4u);
    for (ProbeWidget* w : {&a, &b, &poke})
        panel.RemoveWidget(w);
}

// A hidden widget takes no input, nor does anything inside a hidden container: the click
// goes to what is shown beneath.
TEST(Container, HiddenWidgetsTakeNoInput) {
    Screen sc;
    std::vector<std::string> log;
    ProbeWidget below(0, 0, 100, 100, kRed);
    below.name = "below";
    PanelContainer panel;
    panel.SetRect(0, 0, 100, 100);
    ProbeWidget inside(10, 10, 50, 50, kBlue), alone(0, 0, 100, 100, kGreen);
    inside.name = "inside";
    alone.name = "alone";
    for (ProbeWidget* w : {&below, &inside, &alone})
        w->log = &log;
    sc.root.InsertWidget(&below, ZORDER_NORMAL);
    panel.InsertWidget(&inside, ZORDER_NORMAL);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    sc.root.InsertWidget(&alone, ZORDER_NORMAL);
    // Hiding goes further than DisableMouse: the key event below must not reach the child of the
    // hidden panel, though that child is itself still visible. Both hidden widgets lie above the
    // visible one, so they would come first if they were not skipped.
    panel.SetVisible(false);
    alone.SetVisible(false);
    WPoint p(20, 20);
    WKEY_EVENT_T k{0x20, 1, 0};
    for (int code : {WEVENT_MOUSE_DOWN, WEVENT_MOUSE_UP, WEVENT_MOUSE_MOVE}) {
        log.clear();
        sc.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
        EXPECT_EQ(log, (std::vector<std::string>{"below"})) << code;
    }
    sc.root.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&k), 0);
    EXPECT_TRUE(inside.keys.empty());
    EXPECT_TRUE(alone.keys.empty());
    EXPECT_EQ(below.keys.size(), 1u);
    // Shown again, it takes input again.
    panel.SetVisible(true);
    log.clear();
    sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
    // Only the panel is shown again; the third probe is still hidden and stays out of the log.
    EXPECT_EQ(log, (std::vector<std::string>{"inside", "below"}));
    panel.RemoveWidget(&inside);
}

// A widget that removes a sibling when it is clicked, as a close button does.
class Remover : public FillWidget {
  public:
    using FillWidget::FillWidget;
    // Edits the sibling list while the container is still routing the event through it. Returning
    // true reports the click as handled.
    bool HandleMouseEvent(int, WPoint*, int) override {
        container->RemoveWidget(victim);
        return true;
    }
    // Must be set before the first click, since the handler passes it on without a check.
    CWidget* victim = nullptr;
};

TEST(Container, RoutingSurvivesAHandlerEditingTheList) {
    Screen sc;
    ProbeWidget first(0, 0, 50, 50, kRed);
    Remover remover(0, 0, 50, 50, kBlue);
    sc.root.InsertWidget(&first, ZORDER_NORMAL);
    // Inserted last so that it gets the click first; its victim is the sibling the routing would
    // come to next. An iteration that held on to that neighbour would deliver to a widget no
    // longer in the list.
    sc.root.InsertWidget(&remover, ZORDER_NORMAL);
    remover.victim = &first;
    WPoint p(10, 10);
    sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
    EXPECT_TRUE(first.mouse.empty());
    EXPECT_EQ(sc.root.childCount, 1);
    EXPECT_TRUE(sc.root.CheckInvariants());
}

TEST(Container, AnimatedChildSurfaceStaysOffTheSiblingsAbove) {
    Screen sc;
    FillWidget moving(10, 10, 60, 60, kRed), above(40, 40, 60, 60, kBlue);
    FillWidget apart(150, 10, 20, 20, kGreen);
    sc.root.InsertWidget(&moving, ZORDER_NORMAL);
    sc.root.InsertWidget(&above, ZORDER_NORMAL);
    sc.root.InsertWidget(&apart, ZORDER_NORMAL);
    sc.PaintAll();
    ASSERT_EQ(sc.Px(50, 50), kBluePx);

    // An animation's surface for `moving`, painted green over its whole rectangle.
    CMemoryFrameSurface* s = moving.CreateWidgetSurface(nullptr);
    ASSERT_NE(s, nullptr);
    WRect r;
    moving.GetRectAsScreen(&r);
    // The fill covers all of 10 to 69, including the part from 40 on that lies under the blue
    // sibling. Only if that overlap is kept out of the surface does 50,50 stay blue after the
    // flush.
    s->FillRect(&r, kGreen);
    sc.dm.EndMemoryPaint(s);
    s->SetUpdated(true);
    sc.dm.AddFrameSurface(s);
    sc.dm.FlushSurface();
    EXPECT_EQ(sc.Px(20, 20), kGreenPx);
    EXPECT_EQ(sc.Px(50, 50), kBluePx);  // the sibling above is not covered
    // Taken out of the manager before it is deleted, so that no later flush works with a dead
    // surface.
    sc.dm.RemoveFrameSurface(s);
    delete s;
}

// Drag-to-move with the platform's input records through the host loop.
TEST(Container, DragToMoveThroughTheHostLoop) {
    Screen sc;
    FillWidget w(80, 80, 40, 40, kRed);
    w.EnableMouseMove(true);
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    sc.PaintAll();
    vexo::platform::CHostLoop loop;
    // Connected before the loop runs. The posted events wait in the loop until RunUntilIdle hands
    // them over in order.
    vexo::widgets::AttachRootInput(loop, &sc.root);
    auto post = [&](InputType t, int x, int y) {
        InputEvent e;
        e.type = t;
        e.x = x;
        e.y = y;
        e.button = t == InputType::kMouseMove ? MouseButton::kNone : MouseButton::kLeft;
        loop.PostInput(e);
    };
    post(InputType::kMouseDown, 100, 100);
    post(InputType::kMouseMove, 110, 105);
    post(InputType::kMouseMove, 115, 105);
    post(InputType::kMouseUp, 115, 105);
    post(InputType::kMouseMove, 150, 140);  // released: no longer dragging
    loop.RunUntilIdle();
    WRect r;
    w.GetRect(&r);
    // The two moves add up to 15 right and 5 down from the press at 100,100, so 80,80 becomes
    // 95,85. Had the release been missed, the last move would have carried the widget on to
    // 130,120.
    EXPECT_EQ(Str(r), "95,85,0,40,40");
    // Column 131 lies past the old right edge at 119, so red there can only come from the widget's
    // new place.
    EXPECT_EQ(sc.Px(131, 121), kRedPx);
    EXPECT_EQ(sc.Px(85, 82), 0u);  // the old place was repainted
}

TEST(Container, RootInputTranslation) {
    ProbeWidget w(0, 0, 100, 100, kRed);
    struct Case {
        InputType type;
        MouseButton button;
        bool delivered;
    };
    const Case cases[] = {
        {InputType::kMouseDown, MouseButton::kLeft, true},
        {InputType::kMouseDown, MouseButton::kRight, false},
        {InputType::kMouseUp, MouseButton::kLeft, true},
        {InputType::kMouseMove, MouseButton::kNone, true},
        {InputType::kWheel, MouseButton::kNone, false},
        {InputType::kKeyDown, MouseButton::kNone, true},
        {InputType::kKeyUp, MouseButton::kNone, true},
        {InputType::kText, MouseButton::kNone, true},
    };
    for (const Case& c : cases) {
        // One probe takes all the cases, so its lists gather the events in table order. The right
        // press and the wheel must return false and leave no entry, which is why three mouse
        // records are expected from five mouse cases.
        InputEvent e;
        e.type = c.type;
        e.button = c.button;
        e.x = 7;
        e.y = 9;
        e.key = 0x25;
        e.scancode = 0x4B;
        EXPECT_EQ(vexo::widgets::DispatchInput(&w, e), c.delivered)
            << vexo::platform::InputTypeName(c.type);
    }
    ASSERT_EQ(w.mouse.size(), 3u);
    EXPECT_EQ(w.mouse[0].code, WEVENT_MOUSE_DOWN);
    EXPECT_EQ(w.mouse[1].code, WEVENT_MOUSE_UP);
    EXPECT_EQ(w.mouse[2].code, WEVENT_MOUSE_MOVE);
    EXPECT_EQ(w.mouse[2].x, 7);
    ASSERT_EQ(w.keys.size(), 1u);  // key up reaches the widget but not HandleKeyDown
    EXPECT_EQ(w.keys[0].key, 0x25u);
    EXPECT_EQ(w.keys[0].repeat, 1u);
    // The flags follow the Win32 key message layout: the repeat count 1 in the low 16 bits and the
    // scancode 0x4B in the bits from 16 up.
    EXPECT_EQ(w.keys[0].flags, 0x4B0001u);
}

TEST(Container, TreeMatchesTheGoldenPicture) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    Screen sc(120, 80);
    PanelContainer panel;
    panel.SetRect(10, 10, 100, 60);
    panel.bkColor = 0xE0E0E0;
    // The green child is inserted last but into the background band, so it is drawn under the
    // other two; it also reaches 20 pixels past the panel's right edge. With the translucent blue
    // one, the picture covers order, clipping and blending at once.
    FillWidget a(5, 5, 40, 30, kRed), b(25, 20, 50, 30, kBlue), c(60, 10, 60, 20, kGreen);
    b.SetAlpha(160);
    panel.InsertWidget(&a, ZORDER_NORMAL);
    panel.InsertWidget(&b, ZORDER_NORMAL);
    panel.InsertWidget(&c, ZORDER_BACKGROUND);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    sc.PaintAll();
    EXPECT_TRUE(vexo::testing::MatchesGolden(sc.Picture(), Golden("tree.png"), 2));
    for (CWidget* w :
         {static_cast<CWidget*>(&a), static_cast<CWidget*>(&b), static_cast<CWidget*>(&c)})
        panel.RemoveWidget(w);
}

}  // namespace
