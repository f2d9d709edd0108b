// Sequences whose host lets go of them or hands them incomplete records: a widget
// destroyed while its picture turns, a sequence used after it ended, records without the
// surface or widget their kind needs, and a zoom whose steps outgrow its start size.
#include <gtest/gtest.h>

#include "anim_fixture.h"
#include "vexo/animation/widget_controllers.h"
#include "widgets/widget_fixture.h"

namespace {

using namespace vexo::animation::testing;
using vexo::widgets::testing::FillWidget;
using vexo::widgets::testing::Screen;

class SequenceLifetime : public EngineBase {
  protected:
    SequenceLifetime() { scr.PaintAll(); }
    ::Screen scr;
};

// Only builds the record. It stays the caller's until AddFlipFrame accepts it, and the widget and
// surface may be null so that a refusal can be tested.
ANIMATE_FLIP_PARAM_T* Flip(CAnimateThread* t, CWidget* w, CMemoryFrameSurface* s) {
    auto* p = NewRecord<ANIMATE_FLIP_PARAM_T>(t, 10, 0);
    p->widget = w;
    p->surface = s;
    p->endAngle = 90;
    p->viewDistance = 200;
    p->origZ = -300;
    return p;
}

// A widget's picture animated by a kind that names the widget: the move (as the list
// glides an item's photograph; the surface is listed) and the flip (the surface is not).
ANIMATE_PARAM_T_struct* AnimatePicture(bool move, CAnimateThread* t, CWidget* w,
                                       CMemoryFrameSurface* s) {
    if (!move) {
        return Flip(t, w, s);
    }
    // A level move of 100 pixels at 2 a tick takes 50 ticks, so the picture is still on its way
    // when the test destroys the widget after three.
    auto* m = NewRecord<ANIMATE_MOVE_PARAM_T>(t, 2, 0);
    m->widget = w;
    m->surface = s;
    m->fromX = m->fromY = m->toY = 40;
    m->toX = 140;
    // Returned as the common base; the caller casts it back according to the same flag.
    return m;
}

// The widget is deleted without ForgetWidget, so its destruction alone has to end the sequence and
// release the picture. Both kinds run on one screen, and the first must leave no surface behind or
// the counts of the second are wrong.
TEST_F(SequenceLifetime, AWidgetDestroyedWhileItsPictureMovesTakesTheSurfaceAlong) {
    for (bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "flip");
        auto* w = new FillWidget(40, 40, 30, 20, 0x0000FF);
        scr.root.InsertWidget(w, ZORDER_NORMAL);
        scr.PaintAll();
        CAnimateThread* t = NewThread();
        CMemoryFrameSurface* s = w->CreateMemoryFrameSurface(nullptr, false);
        ASSERT_NE(s, nullptr);
        ANIMATE_PARAM_T_struct* p = AnimatePicture(move, t, w, s);
        ASSERT_TRUE(move ? AddMoveFrame(static_cast<ANIMATE_MOVE_PARAM_T*>(p))
                         : AddFlipFrame(static_cast<ANIMATE_FLIP_PARAM_T*>(p)));
        StartThread(t);
        Tick(3);
        EXPECT_EQ(scr.dm.GetSurfaceCount(), move ? 1 : 0);
        // The root keeps only a pointer, so the widget has to leave it before the delete.
        scr.root.RemoveWidget(w);
        delete w;
        // These ticks would touch the deleted widget if a sequence still named it.
        Tick(3);
        EXPECT_EQ(Threads(), 0);
        EXPECT_EQ(scr.dm.GetSurfaceCount(), 0);  // and the unlisted one is freed (ASan)
        EXPECT_TRUE(scr.dm.CheckInvariants());
        // What the moving picture left on the window is drawn again from the tree.
        EXPECT_EQ(scr.Px(50, 50), 0x000000u);
    }
}

// The photograph is 30 wide and goes from x 20 to 100 in steps of 10. It first reaches under the
// upper widget, which covers x 80 to 110, at tick 4, when it spans 60 to 90. From tick 6 it also
// covers the second probe at x 105.
TEST_F(SequenceLifetime, AMovingPictureStaysUnderTheWidgetsStackedAboveIt) {
    using vexo::widgets::testing::kBlue;
    using vexo::widgets::testing::kBluePx;
    using vexo::widgets::testing::kGreen;
    using vexo::widgets::testing::kGreenPx;
    FillWidget below(20, 40, 30, 20, kBlue);
    FillWidget above(80, 40, 30, 20, kGreen);
    scr.root.InsertWidget(&below, ZORDER_NORMAL);
    scr.root.InsertWidget(&above, ZORDER_NORMAL);
    scr.PaintAll();
    CAnimateThread* t = NewThread();
    CMemoryFrameSurface* photo = below.CreateMemoryFrameSurface(nullptr, false);
    ASSERT_NE(photo, nullptr);
    auto* m = NewRecord<ANIMATE_MOVE_PARAM_T>(t, 10, 0);
    m->surface = photo;
    m->fromX = 20;
    m->fromY = m->toY = 40;
    m->toX = 100;
    ASSERT_TRUE(AddMoveFrame(m));
    StartThread(t);
    for (int i = 1; i <= 9; ++i) {
        Tick();
        SCOPED_TRACE(i);
        EXPECT_EQ(scr.Px(85, 50), kGreenPx);  // the widget above shows through
        EXPECT_EQ(scr.Px(105, 45), kGreenPx);
        if (i == 5) {
            // The lower widget ends at x 50, so blue at 75 can only come from the picture, which
            // spans 70 to 100 at this tick.
            EXPECT_EQ(scr.Px(75, 50), kBluePx);  // the picture at x 70 beside it
        }
    }
    Tick();
    EXPECT_EQ(Threads(), 0);
    // Both widgets are locals and die before the screen, so they must be out of the tree by the
    // end of the test.
    scr.root.RemoveWidget(&above);
    scr.root.RemoveWidget(&below);
}

// The upper widget spans y 30 to 50 and the card starts at y 40. The probe at y 45 lies where the
// two overlap, the one at y 35 beyond the card's own top edge.
TEST_F(SequenceLifetime, ATurningPictureStaysUnderTheWidgetsStackedAboveIt) {
    using vexo::widgets::testing::kGreen;
    using vexo::widgets::testing::kGreenPx;
    FillWidget card(40, 40, 60, 40, 0x0000FF);
    FillWidget above(60, 30, 20, 20, kGreen);  // over the card's top edge
    scr.root.InsertWidget(&card, ZORDER_NORMAL);
    scr.root.InsertWidget(&above, ZORDER_NORMAL);
    scr.PaintAll();
    CAnimateThread* t = NewThread();
    CMemoryFrameSurface* s = card.CreateMemoryFrameSurface(nullptr, false);
    ASSERT_NE(s, nullptr);
    auto* p = Flip(t, &card, s);
    // Half the card's width of 60, so it turns about its middle.
    p->origX = 30;
    p->endAngle = 60;
    ASSERT_TRUE(AddFlipFrame(p));
    StartThread(t);
    for (int i = 1; i <= 7; ++i) {
        Tick();
        SCOPED_TRACE(i);
        EXPECT_EQ(scr.Px(70, 35), kGreenPx);
        EXPECT_EQ(scr.Px(70, 45), kGreenPx);
    }
    // The turn may still name the card, so it is let go before the card leaves the tree and the
    // scope.
    vexo::animation::ForgetWidget(&card);
    scr.root.RemoveWidget(&above);
    scr.root.RemoveWidget(&card);
}

// Checks two moments: inside the end callback, when the sequence still exists but is over, and
// after its destruction, when t is only a pointer value. Adding, starting and removing must all be
// refused then without relying on an object behind t.
TEST_F(SequenceLifetime, AnEndedSequenceRefusesNewWork) {
    CAnimateThread* t = NewThread();
    auto* first = NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
    first->ticks = 1;
    ASSERT_TRUE(AddTickTickFrame(first));
    StartThread(t);
    bool refusedAtTheEnd = false;
    ends.onEnd = [&](ANIMATE_PARAM_T_struct*) {
        auto* late = NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
        late->ticks = 1;
        // Ownership follows the result: an accepted record is the engine's, and freeing it here as
        // well would free it twice.
        refusedAtTheEnd = !AddTickTickFrame(late);
        if (refusedAtTheEnd) {
            VEXO_FREE(late);  // still ours
        }
    };
    Tick();
    // The handler captures locals of this test by reference, so it must not stay in the fixture.
    ends.onEnd = nullptr;
    EXPECT_TRUE(refusedAtTheEnd);
    Tick();  // the ended sequence is destroyed; the host still holds t
    ASSERT_EQ(Threads(), 0);
    auto* after = NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
    after->ticks = 1;
    EXPECT_FALSE(AddTickTickFrame(after));
    VEXO_FREE(after);
    EXPECT_FALSE(StartThread(t));
    EXPECT_EQ(vexo::animation::GetAnimateEngine()->RemoveAnimateThread(t), 0);
    Tick();
    EXPECT_EQ(Threads(), 0);
}

TEST_F(SequenceLifetime, RecordsWithoutTheirSurfaceOrWidgetAreRefused) {
    CAnimateThread* t = NewThread();
    auto* move = NewRecord<ANIMATE_MOVE_PARAM_T>(t, 5, 0);
    move->toX = 50;
    EXPECT_FALSE(AddMoveFrame(move));
    auto* slip = NewRecord<ANIMATE_SLIP_PARAM_T>(t, 5, 0);
    slip->distance = 10;
    EXPECT_FALSE(AddSlipFrame(slip));
    auto* zoom = NewRecord<ANIMATE_ZOOM_PARAM_T>(t, 0.5f, 0);
    zoom->maxScale = 2;
    zoom->factor = 1;
    EXPECT_FALSE(AddZoomFrame(zoom));
    auto* flip = Flip(t, nullptr, nullptr);
    EXPECT_FALSE(AddFlipFrame(flip));
    auto* turn = NewRecord<ANIMATE_3D_ROTATE_WIDGET_PARAM_T>(t, 5, 0);
    turn->endAngle = 90;
    EXPECT_FALSE(Add3DRotateWidgetFrame(turn));
    auto* line = NewRecord<ANIMATE_LINE_MOVE_WIDGET_PARAM_T>(t, 5, 0);
    EXPECT_FALSE(AddLineMoveWidgetFrame(line));
    // A refusal must leave no trace in the sequence, not even a counted frame.
    EXPECT_EQ(t->frameCount, 0);
    for (ANIMATE_PARAM_T_struct* p :
         std::initializer_list<ANIMATE_PARAM_T_struct*>{move, slip, zoom, flip, turn, line}) {
        VEXO_FREE(p);  // refused records stay the caller's
    }
    StartThread(t);
    Tick(3);  // nothing runs, nothing crashes
    // With no frame accepted there is no end to report either.
    EXPECT_TRUE(ends.kinds.empty());
}

// The record is complete except for its sequence, so the refusal comes from there. A failed add
// must not leave the widget marked as animating, because no sequence would ever end and clear the
// mark.
TEST_F(SequenceLifetime, AWidgetRefusedByTheEngineIsNotLeftAnimating) {
    FillWidget w(10, 10, 20, 20, 0x00FF00);
    scr.root.InsertWidget(&w, ZORDER_NORMAL);
    auto* p = NewRecord<ANIMATE_SIN_MOVE_WIDGET_PARAM_T>(nullptr, 6, 0);
    p->widget = &w;
    p->axis = 'Y';
    p->endAngle = 180;
    EXPECT_FALSE(AddSinMoveWidgetFrame(p));  // no sequence to add it to
    EXPECT_FALSE(w.IsAnimating());
    VEXO_FREE(p);
    scr.root.RemoveWidget(&w);
}

// The scale rises by 0.5 a tick from 1 to 3, and the factor doubles every step. The last width is
// 10 x 2 x 3 = 60, where maxScale alone would give 30, so room reckoned from maxScale only would
// be too small.
TEST_F(SequenceLifetime, ZoomInWithAFactorKeepsGrowingToItsLastStep) {
    CDisplayManage& dm = scr.dm;
    CAnimateThread* t = NewThread();
    WRect start(90, 70, 10, 6);
    CMemoryFrameSurface* s = dm.CreateNewMemorySurface(&start);
    s->FillRect(&start, 0xFF00FF);
    s->Aggregate();
    auto* p = NewRecord<ANIMATE_ZOOM_PARAM_T>(t, 0.5f, 0);
    p->surface = s;
    p->zoomIn = true;
    p->factor = 2.0f;
    p->maxScale = 3;
    ASSERT_TRUE(AddZoomFrame(p));
    StartThread(t);
    const int widths[] = {30, 40, 50, 60};  // 10 x 2 x 1.5, 2, 2.5, 3
    for (int w : widths) {
        Tick();
        WRect r;
        s->GetRect(&r);
        EXPECT_EQ(r.w, w);
    }
    Tick(2);
    // Exactly one end, reported after the largest step.
    EXPECT_EQ(ends.kinds.size(), 1u);
}

}  // namespace
