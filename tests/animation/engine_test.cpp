// The engine's sequences on the manual clock: starting, chaining, ending, removal.
#include <gtest/gtest.h>

#include "anim_fixture.h"

namespace {

using namespace vexo::animation::testing;

using Engine = EngineTest;

// Speed and acceleration stay 0 because this frame is measured in ticks alone. After
// AddTickTickFrame no test frees the record, whereas a record that was refused is freed by its
// caller.
ANIMATE_TICK_TICK_T* Wait(CAnimateThread* t, int ticks) {
    auto* p = NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
    p->ticks = ticks;
    AddTickTickFrame(p);
    return p;
}

TEST_F(Engine, AWaitEndsInItsLastTickAndTheNextFrameStepsAtTheFollowingOne) {
    CAnimateThread* t = NewThread();
    Wait(t, 3);
    CMemoryFrameSurface* s = Photo(WRect(0, 0, 20, 20), 0x0000FF);
    auto* m = NewRecord<ANIMATE_MOVE_PARAM_T>(t, 5, 0);
    m->surface = s;
    m->toX = 100;
    AddMoveFrame(m);
    StartThread(t);
    Tick(2);
    EXPECT_EQ(t->currentFrame, t->firstFrame);
    Tick();  // the wait ends; the move starts in this tick
    ASSERT_EQ(t->currentFrame, t->lastFrame);
    // Becoming current is not yet a step: tick 3 leaves the move at index 0 and x 0, and tick 4
    // adds the speed, 0 + 5 = 5.
    EXPECT_EQ(Current<CAnimateMoveController>(t)->tickIndex, 0);
    EXPECT_EQ(Current<CAnimateMoveController>(t)->curX, 0.0f);
    Tick();
    EXPECT_EQ(Current<CAnimateMoveController>(t)->curX, 5.0f);
    WRect r;
    s->GetRect(&r);
    EXPECT_EQ(r.x, 5);
    // The wait is over, yet nothing was heard: an end is reported for the whole sequence after its
    // last frame, not for each frame.
    EXPECT_TRUE(ends.kinds.empty());
}

TEST_F(Engine, ASequenceWithoutFramesStaysStopped) {
    CAnimateThread* t = NewThread();
    StartThread(t);
    EXPECT_TRUE(t->IsStop());
    EXPECT_EQ(t->currentFrame, nullptr);
    Tick(3);
    EXPECT_TRUE(ends.kinds.empty());
    // With no frame there is nothing to finish, so the ticks neither report an end nor remove the
    // sequence.
    EXPECT_EQ(Threads(), 1);
}

TEST_F(Engine, OneListenerEntryPerListenerAndRecordsOwnThread) {
    CAnimateThread* a = NewThread();
    CAnimateThread* b = NewThread();
    CAnimateEngine* e = vexo::animation::GetAnimateEngine();
    {
        // The listener list is read directly, so the engine's lock is held for the read and
        // released with this block.
        vexo::platform::CRecursiveLockGuard guard(e->lock);
        EXPECT_EQ(e->model.count, 1);
    }
    auto* p = NewRecord<ANIMATE_TICK_TICK_T>(a, 0, 0);
    // CreateNewFrame chooses the controller by kind, so a direct call has to fill it in first.
    p->kind = ANIMATE_KIND_TICK_TICK;
    p->ticks = 1;
    CreateNewFrame(b, nullptr, p);  // the record's own thread counts
    EXPECT_EQ(a->frameCount, 1);
    EXPECT_EQ(b->frameCount, 0);
}

TEST_F(Engine, KindsWithoutAControllerAddNothing) {
    CAnimateThread* t = NewThread();
    // 0 and 255 are the two ends of what an unsigned char can hold. A refused kind must leave the
    // frame list as it was.
    for (unsigned char kind : {0, 1, 2, 11, 255}) {
        auto* p = NewRecord<ANIMATE_PARAM_T_struct>(t, 0, 0);
        p->kind = kind;
        CreateNewFrame(nullptr, nullptr, p);
        EXPECT_EQ(t->frameCount, 0) << int(kind);
        VEXO_FREE(p);  // still the caller's
    }
}

TEST_F(Engine, ASurfaceSequenceEndsRemovesItsSurfaceAndGoesAtTheNextTick) {
    CAnimateThread* t = NewThread();
    CMemoryFrameSurface* s = Photo(WRect(10, 10, 30, 20), 0x00FF00);
    auto* m = NewRecord<ANIMATE_MOVE_PARAM_T>(t, 50, 0);
    m->surface = s;
    m->fromX = m->fromY = m->toY = 10;
    // The first tick brings x from 10 to exactly 60. Arriving does not finish a move, only a step
    // past the end does, so the end comes at the second tick.
    m->toX = 60;
    AddMoveFrame(m);
    StartThread(t);
    Tick();
    EXPECT_EQ(dm.GetSurfaceCount(), 1);  // registered by the move
    EXPECT_TRUE(ends.kinds.empty());
    Tick();  // 110 passes 60: snapped, done
    ASSERT_EQ(ends.records.size(), 1u);
    EXPECT_EQ(ends.records[0], m);
    EXPECT_EQ(ends.kinds[0], ANIMATE_KIND_MOVE);
    EXPECT_EQ(dm.GetSurfaceCount(), 0);  // flagged, removed and destroyed by the flush
    // Ending and leaving are separate steps: the stopped sequence is still counted until the next
    // tick takes it out.
    EXPECT_EQ(Threads(), 1);
    EXPECT_TRUE(t->IsStop());
    Tick();
    EXPECT_EQ(Threads(), 0);
    EXPECT_TRUE(vexo::animation::GetAnimateEngine()->CheckInvariants());
}

TEST_F(Engine, ASequenceWithoutASurfaceGoesAtTheNextTickToo) {
    CAnimateThread* t = NewThread();
    Wait(t, 1);
    StartThread(t);
    Tick();
    EXPECT_EQ(ends.kinds, std::vector<int>{ANIMATE_KIND_TICK_TICK});
    Tick();
    EXPECT_EQ(Threads(), 0);
}

TEST_F(Engine, FramesAddedToARunningSequenceRunAfterTheOthers) {
    CAnimateThread* t = NewThread();
    Wait(t, 2);
    StartThread(t);
    Tick();
    // Added with one tick of the first wait left. That wait ends at tick 2, finds a successor and
    // reports nothing; the new one uses up tick 3, and a single end event covers both.
    Wait(t, 1);
    Tick();  // first wait ends; the second starts
    EXPECT_TRUE(ends.kinds.empty());
    Tick();
    EXPECT_EQ(ends.kinds.size(), 1u);
}

TEST_F(Engine, RemovalAndDeletionFromInsideATick) {
    CAnimateThread* a = NewThread();
    CAnimateThread* b = NewThread();
    CAnimateThread* c = NewThread();
    Wait(a, 1);
    Wait(b, 5);
    Wait(c, 5);
    StartThread(a);
    StartThread(b);
    StartThread(c);
    // The callback runs inside the tick, when a ends, while the engine is still walking its list.
    // RemoveAnimateThread hands b back to the test, but DeleteMe only marks c, which the engine
    // keeps until it destroys it.
    ends.onEnd = [&](ANIMATE_PARAM_T_struct*) {
        // b follows a in the list: the walk must skip it, not step into it.
        EXPECT_EQ(vexo::animation::GetAnimateEngine()->RemoveAnimateThread(b), 1);
        c->DeleteMe();
    };
    Tick();
    // Only a reached its end; being removed or marked does not count as one.
    EXPECT_EQ(ends.kinds.size(), 1u);
    EXPECT_EQ(b->currentFrame->controller->tickIndex, 0);  // b never ticked after removal
    EXPECT_TRUE(vexo::animation::GetAnimateEngine()->CheckInvariants());
    delete b;  // the caller's now
    // The callback still refers to b, which is deleted now, so it must not run again.
    ends.onEnd = nullptr;
    Tick();
    EXPECT_EQ(Threads(), 0);  // a (finished) and c (marked) destroyed
}

TEST_F(Engine, PausedEngineAdvancesNothingUntilStartedAgain) {
    CAnimateThread* t = NewThread();
    Wait(t, 2);
    StartThread(t);
    Tick();
    vexo::animation::StopAnimateEngine();
    Tick(5);
    EXPECT_TRUE(ends.kinds.empty());
    StartAnimateEngine(kPeriod);
    StartAnimateEngine(kPeriod);  // a second start neither restarts nor doubles the ticks
    // The tick counted before the pause is kept: 1 before and 1 after make up the wait of 2.
    Tick();
    EXPECT_EQ(ends.kinds.size(), 1u);
}

}  // namespace
