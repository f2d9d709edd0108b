// The process-wide engine on a manual clock over a headless display, with a listener
// that records the sequence ends, for the animation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vexo/animation/animate_controller.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_record.h"
#include "vexo/core/memory.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"

namespace vexo::animation::testing {

using vexo::animation::NewRecord;

inline constexpr int kPeriod = 10;

// Hears event 5; every end is logged with the tick it came in.
struct EndLog {
    EndLog() {
        listener.callback = &EndLog::Hear;
        listener.context = this;
        listener.enabled = 1;
    }
    static void Hear(void* self, ModelEvent* e) {
        auto* log = static_cast<EndLog*>(self);
        if (e->type != ANIMATE_EVENT_THREAD_END) {
            return;
        }
        const auto* end = reinterpret_cast<const ANIMATE_THREAD_END_T*>(e->data);
        log->kinds.push_back(end->param->kind);
        log->records.push_back(end->param);
        if (log->onEnd) {
            log->onEnd(end->param);
        }
    }
    ModelListener listener;
    std::vector<int> kinds;
    std::vector<ANIMATE_PARAM_T_struct*> records;
    std::function<void(ANIMATE_PARAM_T_struct*)> onEnd;
};

// The engine on a manual clock; what a test leaves in it is cleared afterwards.
class EngineBase : public ::testing::Test {
  protected:
    EngineBase() { StartAnimateEngine(kPeriod); }
    ~EngineBase() override {
        vexo::animation::StopAnimateEngine();
        CAnimateEngine* e = vexo::animation::GetAnimateEngine();
        while (CAnimateThread* t = FirstThread()) {
            e->RemoveAnimateThread(t);
            delete t;
        }
        e->RemoveAnimateListener(&ends.listener);
    }
    static CAnimateThread* FirstThread() {
        CAnimateEngine* e = vexo::animation::GetAnimateEngine();
        vexo::platform::CRecursiveLockGuard guard(e->lock);
        return e->firstThread;
    }
    CAnimateThread* NewThread() { return CreateNewAnimateThread(&ends.listener); }
    void Tick(int n = 1) { clock.Advance(uint64_t(kPeriod) * n); }
    static int Threads() { return vexo::animation::GetAnimateEngine()->GetThreadCount(); }
    template <class C>
    static C* Current(CAnimateThread* t) {
        return t->currentFrame ? static_cast<C*>(t->currentFrame->controller) : nullptr;
    }

    vexo::platform::CManualClock clock;
    EndLog ends;
};

class EngineTest : public EngineBase {
  protected:
    EngineTest() : win(200, 150), dm(&win, 200, 150) {}
    // A memory surface at r painted with colour, as a widget's photograph.
    CMemoryFrameSurface* Photo(WRect r, int colour) {
        CMemoryFrameSurface* s = dm.CreateNewMemorySurface(&r);
        s->FillRect(&r, colour);
        s->Aggregate();
        return s;
    }

    vexo::platform::CHeadlessWindow win;
    CDisplayManage dm;
};

}  // namespace vexo::animation::testing
