// The widget motion controllers and the flip, tick by tick on the manual clock, on a
// headless widget tree.
#include <gtest/gtest.h>

#include "anim_fixture.h"
#include "vexo/animation/widget_controllers.h"
#include "widgets/widget_fixture.h"

namespace {

using namespace vexo::animation::testing;
using vexo::widgets::testing::FillWidget;
using vexo::widgets::testing::Screen;

// Puts one 30 by 20 widget at (40, 60) on a headless screen and paints it once, so each test
// starts from a drawn, resting widget. Expected positions in the tests are worked out from these
// numbers.
class WidgetControllers : public EngineBase {
  protected:
    WidgetControllers() : item(40, 60, 30, 20, 0x0000FF) {
        scr.root.InsertWidget(&item, ZORDER_NORMAL);
        scr.PaintAll();
    }
    // Some tests finish in the middle of an animation, so the engine has to let go of the widget
    // before it is destroyed.
    ~WidgetControllers() override { vexo::animation::ForgetWidget(&item); }
    // Gives the place on the screen as animated, including the zoom. Inside this class the plain
    // name Screen means this method, which is why the member below is declared with ::Screen.
    WRect Screen() {
        WRect r;
        item.GetRectAsScreen(&r);
        return r;
    }
    ::Screen scr;
    FillWidget item;
};

TEST_F(WidgetControllers, SineBounceRisesByTheAmplitudeAndComesBackIn30Ticks) {
    CAnimateThread* t = NewThread();
    // 6 degrees a tick reach 180 after 30 ticks. The widget is lifted by amplitude * sin(angle),
    // so it is highest at tick 15 and back in place at tick 30.
    auto* p = NewRecord<ANIMATE_SIN_MOVE_WIDGET_PARAM_T>(t, 6, 0);
    p->widget = &item;
    p->axis = 'Y';
    p->endAngle = 180;
    p->amplitude = 20;
    ASSERT_TRUE(AddSinMoveWidgetFrame(p));
    EXPECT_TRUE(item.IsAnimating());
    // A second bounce of an animating widget is refused and the record stays ours.
    auto* again = NewRecord<ANIMATE_SIN_MOVE_WIDGET_PARAM_T>(t, 6, 0);
    again->widget = &item;
    EXPECT_FALSE(AddSinMoveWidgetFrame(again));
    EXPECT_EQ(t->frameCount, 1);
    VEXO_FREE(again);
    StartThread(t);
    Tick(15);
    EXPECT_EQ(Screen().y, 40);             // 90 degrees: 20 above 60
    // (50, 45) is above the resting place, which starts at y 60, so only the lifted widget can
    // have coloured it. Pixels read back have the colour bytes in the opposite order to the fill
    // colour 0x0000FF.
    EXPECT_EQ(scr.Px(50, 45), 0xFF0000u);  // drawn there
    Tick(14);
    EXPECT_TRUE(ends.kinds.empty());
    EXPECT_TRUE(item.IsAnimating());
    Tick();
    EXPECT_EQ(Screen().y, 60);
    EXPECT_EQ(ends.kinds.size(), 1u);
    // The end clears the flag; while it was set, a further bounce was refused.
    EXPECT_FALSE(item.IsAnimating());
}

TEST_F(WidgetControllers, SinePulseDoublesTheSizeAtNinetyDegrees) {
    CAnimateThread* t = NewThread();
    auto* p = NewRecord<ANIMATE_SIN_MOVE_WIDGET_PARAM_T>(t, 90, 0);
    p->widget = &item;
    p->axis = 'H';
    p->endAngle = 180;
    // The zoom is 1 + amplitude * sin(angle) / height. One tick of 90 degrees gives 1 + 20 / 20 =
    // 2, turning 30 by 20 into 60 by 40.
    p->amplitude = 20;  // the widget's height
    ASSERT_TRUE(AddSinMoveWidgetFrame(p));
    StartThread(t);
    Tick();
    EXPECT_FLOAT_EQ(item.zoom, 2.0f);
    EXPECT_EQ(Screen().w, 60);
    EXPECT_EQ(Screen().h, 40);
}

TEST_F(WidgetControllers, LineMovePlacesAtTheStartAndGlides) {
    CAnimateThread* t = NewThread();
    auto* p = NewRecord<ANIMATE_LINE_MOVE_WIDGET_PARAM_T>(t, 1, 0.2f);
    p->widget = &item;
    p->fromX = 10;
    p->fromY = 100;
    p->toX = 10;
    p->toY = 40;
    item.SetAnimatingFlag(true);  // added regardless
    ASSERT_TRUE(AddLineMoveWidgetFrame(p));
    StartThread(t);
    EXPECT_EQ(Screen().x, 10);  // put at the start at once
    EXPECT_EQ(Screen().y, 100);
    // y falls by 1.2, 1.4, 1.6, ...: 98.8, 97.4, 95.8
    const int ys[] = {98, 97, 95};
    // Screen positions are the exact ones cut down to whole pixels: 98.8 shows as 98 and 95.8 as
    // 95.
    for (int y : ys) {
        Tick();
        EXPECT_EQ(Screen().y, y);
    }
    auto* line = Current<CAnimateLineMoveWidgetController>(t);
    int ticks = 3;
    // The bound keeps the test from hanging if the end never comes.
    while (ends.kinds.empty() && ticks < 100) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(Screen().y, 40);
    // 19 steps cover 57 and 20 cover 62, which would put y at 38; it is set to the end value
    // instead.
    EXPECT_FLOAT_EQ(line->curY, 40.0f);
    // 1.2 + 1.4 + ... (n terms) is n + 0.1 n (n + 1): past 60 first at n = 20.
    EXPECT_EQ(ticks, 20);
    EXPECT_FALSE(item.IsAnimating());
}

TEST_F(WidgetControllers, TurnDeceleratesButNeverStopsShort) {
    struct Case {
        float speed, accel, start, end;
        float startZ, endZ, zSpeed;
        std::vector<float> angles;
    };
    // Step n is speed + n * accel: 45 - 20 = 25, then 45 - 40 = 5. The third would be -15 and turn
    // the widget back, so a step of 2 in the direction of the speed takes over: 30, 32, 34. The
    // second case is the mirror image. In the third the angle is done after one tick and holds at
    // 90 until the depth arrives.
    const Case cases[] = {
        {45, -20, 0, 90, 0, 0, 0, {25, 30, 32, 34, 36}},
        {-45, 20, 0, -90, 0, 0, 0, {-25, -30, -32, -34}},
        // The depth has its own law and the frame waits for both.
        {90, 0, 0, 90, 0, 30, 10, {90, 90, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        ends.kinds.clear();
        CAnimateThread* t = NewThread();
        auto* p = NewRecord<ANIMATE_3D_ROTATE_WIDGET_PARAM_T>(t, c.speed, c.accel);
        p->widget = &item;
        p->startAngle = c.start;
        p->endAngle = c.end;
        p->startZ = c.startZ;
        p->endZ = c.endZ;
        p->zSpeed = c.zSpeed;
        p->origY = 10;
        Add3DRotateWidgetFrame(p);
        StartThread(t);
        auto* turn = Current<CAnimate3DRotateWidgetController>(t);
        for (float a : c.angles) {
            Tick();
            EXPECT_FLOAT_EQ(turn->angle, a);
            EXPECT_FLOAT_EQ(item.rotateAngle, a);
        }
        if (c.zSpeed != 0) {
            EXPECT_FLOAT_EQ(turn->depth, 30);  // 20 + 30 passes 30 at the third tick
            EXPECT_EQ(ends.kinds.size(), 1u);
        } else {
            EXPECT_TRUE(ends.kinds.empty());
        }
        // From 30 degrees at tick 2 the remaining 60 take 30 more ticks at 2 each, so 40 extra
        // ticks are enough. Where the sequence has already ended, they must not report a second
        // end.
        Tick(40);
        EXPECT_EQ(ends.kinds.size(), 1u);
        EXPECT_FLOAT_EQ(item.rotateAngle, c.end);  // left turned at its end angle
        // The widget is shared by the cases, so the turn is undone before the next one.
        item.RestoreToOrig();
    }
}

TEST_F(WidgetControllers, FlipTurnsThePictureOverTheContainer) {
    CAnimateThread* t = NewThread();
    CMemoryFrameSurface* s = item.CreateMemoryFrameSurface(nullptr, /*flag=*/false);
    ASSERT_NE(s, nullptr);
    auto* p = NewRecord<ANIMATE_FLIP_PARAM_T>(t, 10, 0);
    p->widget = &item;
    p->surface = s;
    p->endAngle = 90;
    p->viewDistance = 200;
    p->origX = 15;
    p->origZ = -300;
    p->reflect = true;
    p->reflectFactor = 0.5f;
    AddFlipFrame(p);
    StartThread(t);
    EXPECT_TRUE(item.IsAnimating());
    auto* flip = Current<CAnimateFlipController>(t);
    for (int i = 1; i <= 8; ++i) {
        Tick();
        EXPECT_EQ(flip->angle, 10 * i);
        EXPECT_FLOAT_EQ(flip->orig.z, std::min(-300.0f + 20 * i, -100.0f));
    }
    EXPECT_NE(item.animateBmp, nullptr);  // the widget shows the turned picture
    EXPECT_TRUE(ends.kinds.empty());
    Tick();
    EXPECT_EQ(flip->angle, 90);
    EXPECT_EQ(ends.kinds.size(), 1u);
    EXPECT_TRUE(item.IsAnimating());  // the flip leaves it set
    Tick();                           // the sequence and its unlisted surface go
}

TEST_F(WidgetControllers, ForgottenWidgetsAreNotTouchedAgain) {
    CAnimateThread* t = NewThread();
    auto* p = NewRecord<ANIMATE_LINE_MOVE_WIDGET_PARAM_T>(t, 5, 0);
    p->widget = &item;
    p->fromX = 40;
    p->fromY = 60;
    p->toX = 140;
    p->toY = 60;
    AddLineMoveWidgetFrame(p);
    StartThread(t);
    Tick();
    EXPECT_EQ(Screen().x, 45);
    vexo::animation::ForgetWidget(&item);
    // Without the call above, three more ticks at speed 5 would bring x to 60. Instead the widget
    // stays at 45 and the sequence leaves the engine early, far from its end at 140.
    Tick(3);
    EXPECT_EQ(Screen().x, 45);
    EXPECT_EQ(Threads(), 0);
}

TEST_F(WidgetControllers, AWidgetDestroyedWhileItBouncesIsLeftAlone) {
    // Allocated by hand because it has to die in the middle of its animation, before the fixture
    // does.
    auto* w = new FillWidget(100, 60, 20, 20, 0x00FF00);
    scr.root.InsertWidget(w, ZORDER_NORMAL);
    CAnimateThread* t = NewThread();
    auto* p = NewRecord<ANIMATE_SIN_MOVE_WIDGET_PARAM_T>(t, 6, 0);
    p->widget = w;
    p->axis = 'Y';
    p->endAngle = 180;
    p->amplitude = 10;
    ASSERT_TRUE(AddSinMoveWidgetFrame(p));
    StartThread(t);
    // 5 ticks of 6 degrees make 30 of 180, so the widget is destroyed in mid-bounce. The 40 ticks
    // that follow are more than the 25 the bounce had left.
    Tick(5);
    scr.root.RemoveWidget(w);
    delete w;  // its destructor makes the engine forget it
    Tick(40);  // nothing reaches the freed widget (ASan would say)
    EXPECT_EQ(Threads(), 0);
}

}  // namespace
