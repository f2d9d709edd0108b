// The widget base: coordinates, viewport and scrolling, zoom, the draw pipeline with its
// cache and memory surfaces, invalidation through the root, keys and drag-to-move.
#include <gtest/gtest.h>

#include "vexo/widgets/mouse_capture.h"
#include "vexo/widgets/widget.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;

namespace {

TEST(Widget, DefaultsAndViewportConversions) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(30, 40, 150, 100);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    CWidget w;
    WRect r(5, 6, 100, 100);
    r.z = 3;
    w.SetRect(&r, true);
    panel.InsertWidget(&w, ZORDER_NORMAL);

    WRect v;
    w.GetViewPort(&v);
    // Until one is set, the viewport starts at 0,0, has the widget's own size and carries its z of
    // 3.
    EXPECT_EQ(Str(v), "0,0,3,100,100");
    EXPECT_EQ(w.level, 2);
    EXPECT_EQ(w.alpha, 255);
    EXPECT_TRUE(w.contentDirty);

    WRect vp(10, 20, 50, 40);
    ASSERT_TRUE(w.SetViewPort(&vp));
    // Going to the screen adds the panel's and the widget's origins and takes off the viewport's:
    // x is 10 + 30 + 5 - 10 = 35, y is 20 + 40 + 6 - 20 = 46.
    int x = 10, y = 20, z = 0;
    w.ClientToScreen(&x, &y, &z);
    EXPECT_EQ(x, 35);
    EXPECT_EQ(y, 46);
    EXPECT_EQ(z, 3);
    w.ScreenToClient(&x, &y, nullptr);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    WRect s;
    w.GetRectAsScreen(&s);  // the client origin, scrolled by the viewport
    EXPECT_EQ(s.x, 25);
    EXPECT_EQ(s.y, 26);

    WPoint p(50, 60);
    // This conversion takes off only the widget's own origin (5,6), so 50,60 becomes 45,54;
    // neither the panel's position nor the viewport offset counts.
    CRectOp::ConvertToClientCoord(&w, &p);
    EXPECT_EQ(p.x, 45);
    EXPECT_EQ(p.y, 54);
    EXPECT_EQ(w.GetRootContainer(), &sc.root);
    // The widgets live on the stack and w is destroyed before panel, so both are unlinked here to
    // leave no container pointing at a dead widget.
    sc.root.RemoveWidget(&panel);
    panel.RemoveWidget(&w);
}

TEST(Widget, SetViewPortLimitsAndScroll) {
    struct Case {
        WRect vp;
        bool accepted;
    };
    // A viewport must lie wholly inside the 100 x 100 widget: 50 + 50 = 100 just touches the edge
    // and passes, while 60 + 50 = 110, 95 + 6 = 101 and a negative x fail.
    const Case cases[] = {
        {WRect(60, 0, 50, 10), false}, {WRect(50, 0, 50, 10), true},  {WRect(-1, 0, 10, 10), false},
        {WRect(0, 95, 10, 6), false},  {WRect(0, 0, 100, 100), true},
    };
    for (const Case& c : cases) {
        CWidget w;
        w.SetRect(0, 0, 100, 100);
        WRect vp = c.vp;
        EXPECT_EQ(w.SetViewPort(&vp), c.accepted) << c.vp.x << "," << c.vp.y;
        WRect got;
        w.GetViewPort(&got);
        // A refused viewport leaves the old one in place, so x still reads 0.
        EXPECT_EQ(got.x, c.accepted ? c.vp.x : 0);
    }
    Screen sc;
    CWidget w;
    w.SetRect(0, 0, 100, 100);
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    WRect vp(0, 0, 100, 100);
    w.SetViewPort(&vp);
    // Scrolling a full-size viewport narrows it instead of pushing it past the widget: x becomes 5
    // and the width 95, so the right edge stays at 100.
    EXPECT_TRUE(w.Scroll(5, 0));
    w.GetViewPort(&vp);
    EXPECT_EQ(Str(vp), "5,0,0,95,100");
    // From x = 5 this would reach -5, outside the widget.
    EXPECT_FALSE(w.Scroll(-10, 0));
}

TEST(Widget, ZoomKeepsTheCentreAndRepaintsTheLargerRectangle) {
    Screen sc;
    FillWidget w(10, 10, 100, 50, kRed);
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    sc.PaintAll();
    sc.win.TakeChangedRects();

    // The centre is (60,35), so doubling to 200 x 100 puts the corner at 60 - 100 = -40 and 35 -
    // 50 = -15. The area ends before x = 160 and y = 85, which makes (159,84) its last pixel. Zoom
    // repaints by itself, with no PaintAll here.
    w.Zoom(2.0f);
    WRect r;
    w.GetRect(&r);
    EXPECT_EQ(Str(r), "-40,-15,0,200,100");
    EXPECT_EQ(sc.Px(0, 0), kRedPx);  // the picture is stretched over the zoomed area
    EXPECT_EQ(sc.Px(159, 84), kRedPx);
    EXPECT_EQ(sc.Px(165, 90), 0u);

    // The factor applies to the unzoomed rectangle, not the current one, so 1.0 restores
    // 10,10,100,50.
    w.Zoom(1.0f);
    w.GetRect(&r);
    EXPECT_EQ(Str(r), "10,10,0,100,50");
    // The old, larger rectangle was repainted: the area the zoomed widget covered is back.
    EXPECT_EQ(sc.Px(0, 0), 0u);
    EXPECT_EQ(sc.Px(50, 30), kRedPx);
}

// A widget with a viewport of its own draws its picture shifted by the viewport's offset;
// zoomed, the picture stays where the painters put it (stretched about its centre, inside
// its container's clip), and both the old and the new place are repainted.
TEST(Widget, ZoomOfAScrolledWidgetRepaintsWhereItsPictureWas) {
    Screen sc;
    FillWidget w(40, 40, 60, 40, kRed);
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    ASSERT_TRUE(w.Scroll(10, 8));  // its picture now at 30,32 60 x 40
    sc.PaintAll();
    ASSERT_EQ(sc.Px(31, 33), kRedPx);
    w.Zoom(0.5f);  // 30 x 20 about the centre: 45,42 (less the offset) on the screen
    WRect r;
    w.GetRectAsScreen(&r);
    EXPECT_EQ(Str(r), "45,42,0,30,20");
    EXPECT_EQ(sc.Px(31, 33), 0u);  // the band the picture left is repainted
    EXPECT_EQ(sc.Px(46, 43), kRedPx);
    EXPECT_EQ(sc.Px(80, 70), 0u);
    w.Zoom(2.0f);  // 120 x 80 at 10,20, less the offset: 0,12
    EXPECT_EQ(sc.Px(1, 13), kRedPx);
    EXPECT_EQ(sc.Px(119, 91), kRedPx);
    EXPECT_EQ(sc.Px(121, 93), 0u);
    w.Zoom(1.0f);
    EXPECT_EQ(sc.Px(1, 13), 0u);
    EXPECT_EQ(sc.Px(119, 91), 0u);
    EXPECT_EQ(sc.Px(31, 33), kRedPx);
    sc.root.RemoveWidget(&w);
}

TEST(Widget, CacheMovesWithTheWidgetAndRepaintsOnResize) {
    Screen sc;
    FillWidget w(10, 10, 40, 30, kGreen);
    w.EnableBmpCache(true);
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    sc.PaintAll();
    EXPECT_EQ(w.paints, 1);
    EXPECT_FALSE(w.contentDirty);
    ASSERT_NE(w.cacheBmp, nullptr);

    w.SetRect(60, 50, 40, 30);  // same size: the cached picture moves along
    sc.PaintAll();
    EXPECT_EQ(w.paints, 1);
    EXPECT_EQ(sc.Px(60, 50), kGreenPx);
    // This point was inside the old rectangle and is outside the new one, so the root's black
    // background must show again.
    EXPECT_EQ(sc.Px(20, 20), 0u);
    WRect cached;
    w.cacheBmp->GetRect(&cached);
    EXPECT_EQ(cached.x, 60);

    w.SetRect(60, 50, 50, 30);  // new size: painted afresh and cached again
    EXPECT_TRUE(w.contentDirty);
    sc.PaintAll();
    EXPECT_EQ(w.paints, 2);
    EXPECT_FALSE(w.contentDirty);
    // x = 105 lies past the old right edge of 100, so only a paint at the new width can have
    // coloured it.
    EXPECT_EQ(sc.Px(105, 60), kGreenPx);

    // This repaints at once, without a PaintAll, and calls CustDraw although a cached picture
    // exists.
    w.InvalidateContent(nullptr);
    EXPECT_EQ(w.paints, 3);
}

// A repaint of part of a cached widget must not cache the part it did not paint.
TEST(Widget, PartialRepaintDoesNotCacheUnpaintedParts) {
    Screen sc;
    FillWidget w(20, 20, 80, 40, kGreen);
    w.EnableBmpCache(true);
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    // The widget spans x 20 to 100, so each strip covers 40 of its 80 columns.
    WRect left(0, 0, 60, 150), right(60, 0, 140, 150);
    sc.root.InvalidateScreenArea(&left);
    EXPECT_EQ(w.cacheBmp, nullptr);
    sc.root.InvalidateScreenArea(&right);
    EXPECT_EQ(sc.Px(90, 50), kGreenPx);
    EXPECT_EQ(sc.Px(30, 30), kGreenPx);
    sc.PaintAll();
    EXPECT_NE(w.cacheBmp, nullptr);  // a whole repaint caches
    EXPECT_EQ(w.paints, 3);
    // With a whole picture cached, even a partial repaint is served from it and the count stays at
    // 3.
    sc.root.InvalidateScreenArea(&right);
    EXPECT_EQ(w.paints, 3);
    EXPECT_EQ(sc.Px(90, 50), kGreenPx);
}

TEST(Widget, AnimationPictureStandsInForTheWidget) {
    Screen sc;
    FillWidget w(10, 10, 40, 30, kRed);
    sc.root.InsertWidget(&w, ZORDER_NORMAL);
    // A picture of the widget, as an animation controller makes one, at a new place.
    WRect at(60, 40, 40, 30);
    CMemoryFrameSurface* m = w.CreateWidgetSurface(&at);
    ASSERT_NE(m, nullptr);
    vexo::widgets::FillClipped(m, at, kBlue);
    // The copy must stand on its own, since its source surface is deleted on the next line and the
    // copy is drawn later.
    w.SetAnimateBmp(m->CopySurface(&at));
    delete m;
    WRect r;
    w.GetRect(&r);
    EXPECT_EQ(Str(r), "60,40,0,40,30");  // moved onto the picture
    w.SetAnimatingFlag(true);
    sc.PaintAll();
    EXPECT_EQ(sc.Px(70, 50), kBluePx);
    // While the flag is set, the picture is drawn in place of the CustDraw call.
    EXPECT_EQ(w.paints, 0);
    WRect all(0, 0, 200, 150);
    CMemoryFrameSurface* flat = sc.root.CreateMemoryFrameSurface(&all, false);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(PixelAt(flat->GetSurfaceMemBitmap(), 70, 50), kRedPx);  // captures paint it
    delete flat;
    w.SetAnimatingFlag(false);
    sc.PaintAll();
    EXPECT_EQ(sc.Px(70, 50), kRedPx);
}

TEST(Widget, VisibilityAndMemoryCapture) {
    Screen sc;
    FillWidget hidden(10, 10, 20, 20, kRed);
    hidden.SetVisible(false);
    FillWidget uncaptured(40, 10, 20, 20, kBlue);
    uncaptured.noMemoryCapture = true;
    sc.root.InsertWidget(&hidden, ZORDER_NORMAL);
    sc.root.InsertWidget(&uncaptured, ZORDER_NORMAL);
    sc.PaintAll();
    EXPECT_EQ(sc.Px(15, 15), 0u);
    EXPECT_EQ(sc.Px(45, 15), kBluePx);

    // Screen and capture differ both ways: the capture includes the invisible widget and leaves
    // out the one marked noMemoryCapture. The caller deletes the surface.
    WRect all(0, 0, 200, 150);
    CMemoryFrameSurface* m = sc.root.CreateMemoryFrameSurface(&all, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(PixelAt(m->GetSurfaceMemBitmap(), 15, 15), kRedPx);
    EXPECT_EQ(PixelAt(m->GetSurfaceMemBitmap(), 45, 15), 0u);
    // The cast to CWidget* comes first because a void pointer compares by address, and a base part
    // need not share the address of the whole object.
    EXPECT_EQ(m->GetWidget(), static_cast<void*>(static_cast<CWidget*>(&sc.root)));
    delete m;
}

TEST(Widget, NotReadyDisplayPaintsNothing) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(0, 0, 100, 100);
    FillWidget deep(10, 10, 20, 20, kRed);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    panel.InsertWidget(&deep, ZORDER_NORMAL);
    sc.dm.SetDisplayReady(false);
    WRect r(0, 0, 50, 50);
    // A child reports 0 and the root -1, yet neither paints nor changes the window.
    EXPECT_EQ(deep.InvalidateRectAsScreen(&r, nullptr), 0);
    EXPECT_EQ(sc.root.InvalidateRectAsScreen(&r, nullptr), -1);
    EXPECT_EQ(deep.paints, 0);
    EXPECT_EQ(sc.win.ChangeCount(), 0);
    EXPECT_EQ(deep.CreateMemoryFrameSurface(nullptr, false), nullptr);
    panel.RemoveWidget(&deep);
    sc.root.RemoveWidget(&panel);
}

TEST(Widget, KeyEventsReachHandleKeyDownOnKeyDownOnly) {
    ProbeWidget w(0, 0, 10, 10, kRed);
    WKEY_EVENT_T k{0x41, 3, 0x1E0001};
    EXPECT_EQ(w.HandleEvent(WEVENT_KEY_DOWN, reinterpret_cast<intptr_t>(&k), 0), 0);
    ASSERT_EQ(w.keys.size(), 1u);
    EXPECT_EQ(w.keys[0].key, 0x41u);
    EXPECT_EQ(w.keys[0].repeat, 3u);
    EXPECT_EQ(w.keys[0].flags, 0x1E0001u);
    // A key release also returns 0, so only the unchanged record count shows that HandleKeyDown
    // was not called.
    EXPECT_EQ(w.HandleEvent(WEVENT_KEY_UP, reinterpret_cast<intptr_t>(&k), 0), 0);
    EXPECT_EQ(w.keys.size(), 1u);
}

TEST(Widget, MouseEventsOutsideOrDisabledAreRefused) {
    ProbeWidget w(10, 10, 20, 20, kRed);
    WPoint in(15, 15), out(40, 15), edge(30, 30);
    EXPECT_EQ(w.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&in), 0), 0);
    // The edge point equals 10 + 20 on both axes, so the hit test includes the right and bottom
    // borders.
    EXPECT_EQ(w.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&edge), 0), 0);
    EXPECT_EQ(w.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&out), 0), -1);
    EXPECT_EQ(w.HandleEvent(WEVENT_MOUSE_DOWN, 0, 0), -1);  // no point: for no widget
    EXPECT_EQ(w.HandleEvent(WEVENT_KEY_DOWN, 0, 0), 0);
    w.DisableMouse();
    EXPECT_EQ(w.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&in), 0), -1);
    // Only the first two events were recorded: refused ones never reach HandleMouseEvent.
    EXPECT_EQ(w.mouse.size(), 2u);
}

TEST(Widget, FocusIsGainedAndLost) {
    CWidget w;
    EXPECT_EQ(w.IsFocus(), 0);
    w.GainFocus();
    EXPECT_EQ(w.IsFocus(), 1);
    w.LostFocus();
    EXPECT_EQ(w.IsFocus(), 0);
}

TEST(Widget, SetRectTellsListeners) {
    CWidget w, other;
    struct Heard {
        static void Cb(void* ctx, ModelEvent* e) {
            auto* h = static_cast<Heard*>(ctx);
            h->type = e->type;
            h->value = e->data;
        }
        int type = 0;
        intptr_t value = 0;
    } heard;
    ModelListener l;
    l.callback = &Heard::Cb;
    l.context = &heard;
    l.enabled = 1;
    w.GetEventModel()->AddListener(&l);
    w.SetRect(1, 2, 3, 4);
    EXPECT_EQ(heard.type, WIDGET_EVENT_RECT_CHANGED);
    EXPECT_EQ(heard.value, reinterpret_cast<intptr_t>(&w));
    // The listener and its context are destroyed before w, so the model must let go of them first.
    w.GetEventModel()->RemoveListener(&l);
    WRect last;
    w.GetLastRect(&last);
    // The last rectangle is already the new one, with width 3, not the one before the change.
    EXPECT_EQ(last.w, 3);
}

}  // namespace

namespace {

// A drag holds the mouse: the block follows a pointer that leaves it in one move, and
// the release ends the capture.
TEST(Widget, ADragFollowsAPointerThatLeavesTheWidget) {
    Screen sc;
    PanelContainer field;
    field.SetRect(10, 10, 180, 130);
    field.bkColor = kBlue;
    FillWidget block(10, 10, 20, 20, kRed);
    block.EnableMouseMove(true);
    ProbeWidget other(100, 80, 40, 40, kGreen);
    field.InsertWidget(&other, ZORDER_NORMAL);
    field.InsertWidget(&block, ZORDER_NORMAL);
    sc.root.InsertWidget(&field, ZORDER_NORMAL);
    sc.PaintAll();
    auto send = [&](int code, int x, int y) {
        WPoint p(x, y);
        sc.root.HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
    };
    send(WEVENT_MOUSE_DOWN, 25, 25);
    EXPECT_EQ(vexo::widgets::GetMouseCapture(), &block);
    send(WEVENT_MOUSE_MOVE, 125, 105);  // far outside the block, over the other widget
    WRect r;
    block.GetRect(&r);
    EXPECT_EQ(Str(r), "110,90,0,20,20");
    EXPECT_EQ(sc.Px(125, 105), kRedPx);
    EXPECT_EQ(sc.Px(25, 25), kBluePx);
    EXPECT_TRUE(other.mouse.empty());  // the drag's moves are the block's
    send(WEVENT_MOUSE_UP, 160, 60);
    EXPECT_EQ(vexo::widgets::GetMouseCapture(), nullptr);
    send(WEVENT_MOUSE_MOVE, 170, 50);  // no drag any more: the block stays
    block.GetRect(&r);
    EXPECT_EQ(r.x, 110);
    field.RemoveWidget(&block);
    field.RemoveWidget(&other);
    sc.root.RemoveWidget(&field);
}

TEST(Widget, ACapturingWidgetThatGoesReleasesTheMouse) {
    auto* w = new CWidget;
    vexo::widgets::CaptureMouse(w);
    delete w;
    EXPECT_EQ(vexo::widgets::GetMouseCapture(), nullptr);
}

}  // namespace
