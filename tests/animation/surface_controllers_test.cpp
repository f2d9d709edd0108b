// The surface controllers tick by tick on the manual clock.
#include <gtest/gtest.h>

#include "anim_fixture.h"

namespace {

using namespace vexo::animation::testing;

using SurfaceControllers = EngineTest;

TEST_F(SurfaceControllers, SlideStepsByTheLawAndEndsOnTheDistance) {
    struct Case {
        float speed, accel;
        int distance, direction;
        std::vector<int> offsets;  // blit offset y after each tick but the last
        int ticks;
    };
    // The first step is the speed itself and each later one adds the acceleration: 1, 3, 5. The
    // next would be 7, but only 10 - 9 = 1 is left. Distance is a plain length; direction 1 turns
    // the offsets negative.
    const Case cases[] = {
        {1, 2, 10, 0, {1, 4, 9}, 4},     // 1, 3, 5, then the last 1
        {1, 2, 10, 1, {-1, -4, -9}, 4},  // upwards
        {0, 0, 3, 0, {1, 2}, 3},         // a step below 1 still slides 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction * 100 + c.distance);
        // One fixture serves the whole loop, so the ends heard in the previous case have to be
        // cleared.
        ends.kinds.clear();
        CAnimateThread* t = NewThread();
        CMemoryFrameSurface* s = Photo(WRect(20, 40, 50, 30), 0xFF0000);
        auto* p = NewRecord<ANIMATE_SLIP_PARAM_T>(t, c.speed, c.accel);
        p->surface = s;
        p->distance = c.distance;
        p->direction = c.direction;
        AddSlipFrame(p);
        StartThread(t);
        auto* slide = Current<CAnimateSlipController>(t);
        for (int off : c.offsets) {
            Tick();
            int x = 0, y = 0;
            s->GetBitBltOffset(x, y);
            EXPECT_EQ(y, off);
            EXPECT_TRUE(ends.kinds.empty());
        }
        Tick();
        // The controller can still be read after the end, because the sequence stays until the
        // tick that closes the loop body.
        EXPECT_EQ(slide->travelled, c.distance);
        EXPECT_EQ(ends.kinds, std::vector<int>{ANIMATE_KIND_SLIP});
        Tick();  // the sequence goes
    }
}

TEST_F(SurfaceControllers, MoveFollowsTheLineAndSnapsX) {
    struct Case {
        int fromX, fromY, toX, toY;
        float speed, accel;
        int ticks;                              // the tick that ends the frame
        std::vector<std::pair<int, int>> path;  // surface corner after ticks 1, 2, ...
    };
    // Unlike the slide, the first step already includes the acceleration. Speed applies along x
    // and y follows the line: 20 of 100 in x gives 10 of 50 in y. With equal x values the speed
    // applies to y: 100 - 30 = 70, then 70 - 40 = 30 is past 40. Landing exactly on the end does
    // not finish the move, hence 11 ticks for 100 at speed 10.
    const Case cases[] = {
        {0,
         0,
         100,
         0,
         10,
         0,
         11,
         {{10, 0},
          {20, 0},
          {30, 0},
          {40, 0},
          {50, 0},
          {60, 0},
          {70, 0},
          {80, 0},
          {90, 0},
          {100, 0}}},
        {0, 0, 100, 50, 20, 0, 6, {{20, 10}, {40, 20}, {60, 30}, {80, 40}, {100, 50}}},
        // Leftwards and down: y moves towards its end too.
        {100, 0, 0, 50, 20, 0, 6, {{80, 10}, {60, 20}, {40, 30}, {20, 40}, {0, 50}}},
        {10, 100, 10, 40, 20, 10, 2, {{10, 70}}},  // up by 30, then 40 passes the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toX * 1000 + c.toY);
        ends.kinds.clear();
        CAnimateThread* t = NewThread();
        CMemoryFrameSurface* s = Photo(WRect(c.fromX, c.fromY, 20, 10), 0x00FFFF);
        auto* p = NewRecord<ANIMATE_MOVE_PARAM_T>(t, c.speed, c.accel);
        p->surface = s;
        p->fromX = c.fromX;
        p->fromY = c.fromY;
        p->toX = c.toX;
        p->toY = c.toY;
        AddMoveFrame(p);
        StartThread(t);
        auto* move = Current<CAnimateMoveController>(t);
        for (auto [x, y] : c.path) {
            Tick();
            WRect r;
            s->GetRect(&r);
            EXPECT_EQ(r.x, x);
            EXPECT_EQ(r.y, y);
        }
        // Covers ticks between the listed path and the ending one. In the present cases the path
        // reaches up to the ending tick, as in 10 + 1 = 11, so nothing runs here.
        for (int i = int(c.path.size()) + 1; i < c.ticks; ++i) {
            Tick();
        }
        EXPECT_TRUE(ends.kinds.empty());
        Tick();
        EXPECT_EQ(ends.kinds.size(), 1u);
        EXPECT_EQ(int(move->curX), c.toX);
        Tick();
    }
}

TEST_F(SurfaceControllers, MoveOutsideTheViewPortEndsAtOnceWithoutDrawing) {
    CAnimateThread* t = NewThread();
    CMemoryFrameSurface* s = Photo(WRect(0, 0, 20, 20), 0x00FFFF);
    // The move covers x 0 to 70 and y 0 to 20 including the surface's size, so it never meets this
    // view port.
    WRect vp(150, 100, 40, 40);
    s->SetViewPort(&vp);
    auto* p = NewRecord<ANIMATE_MOVE_PARAM_T>(t, 5, 0);
    p->surface = s;
    p->toX = 50;
    AddMoveFrame(p);
    StartThread(t);
    // Starts at -1 so that a 0 further down proves that the callback ran and read the rectangle.
    WRect r(-1, -1, 0, 0);
    ends.onEnd = [&](ANIMATE_PARAM_T_struct*) { s->GetRect(&r); };  // still alive here
    Tick();
    EXPECT_EQ(ends.kinds.size(), 1u);
    // Still at the start: the step of 5 was not taken.
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(dm.GetSurfaceCount(), 0);  // never registered, so deleted at its end
    Tick();
}

TEST_F(SurfaceControllers, ZoomScalesUntilItPassesTheLimit) {
    CAnimateThread* t = NewThread();
    CMemoryFrameSurface* s = Photo(WRect(80, 60, 20, 10), 0xFF00FF);
    auto* p = NewRecord<ANIMATE_ZOOM_PARAM_T>(t, 0.5f, 0);
    p->surface = s;
    p->zoomIn = true;
    // Scaling starts at 1 and grows by 0.5 a tick, so the width of 20 becomes 30, 40, 50 and 60.
    p->factor = 1.0f;
    p->maxScale = 3;
    AddZoomFrame(p);
    StartThread(t);
    auto* zoom = Current<CAnimateZoomController>(t);
    const float scales[] = {1.5f, 2.0f, 2.5f, 3.0f};
    const int widths[] = {30, 40, 50, 60};
    for (int i = 0; i < 4; ++i) {
        Tick();
        EXPECT_FLOAT_EQ(zoom->scale, scales[i]);
        WRect r;
        s->GetRect(&r);
        EXPECT_EQ(r.w, widths[i]);
        EXPECT_TRUE(ends.kinds.empty());
    }
    // Scale 3 at tick 4 equals the limit without passing it. Tick 5 would give 3.5, so the scale
    // is set back to 3 and the frame ends.
    Tick();
    EXPECT_FLOAT_EQ(zoom->scale, 3.0f);
    EXPECT_EQ(ends.kinds.size(), 1u);
    Tick();
}

}  // namespace
