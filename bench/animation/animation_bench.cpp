// Animation costs per tick on the manual clock: one controller's step (with the surface
// phase and the flush it causes), and the engine's overhead with 1,000 running sequences
// beside the same 1,000 controllers stepped by a plain loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vexo/animation/animate_controller.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/widget_controllers.h"
#include "vexo/core/memory.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/container_widget.h"

namespace {

// Measures what animation steps cost by driving the engine from a manual clock instead of real
// time. The single-step benchmarks go through StepKind, which builds a Scene, queues one
// long-running frame on a new animate thread, starts it and then advances the clock once per
// iteration. The two 1,000-controller benchmarks work without a Scene: one runs waits through the
// engine, the other calls Update directly, so the gap between them is the engine's share. The
// period here is both what the engine is started with and what the clock advances by, which keeps
// one iteration equal to one period.
constexpr int kPeriod = 16;

// Builds a zero-filled parameter record, so a caller sets only the fields its kind needs and the
// rest stay 0 or null. T must have thread, speed and accel members and must tolerate being filled
// bytewise, since no constructor runs.
template <class T>
T* Record(CAnimateThread* t, float speed, float accel) {
    auto* p = static_cast<T*>(VEXO_MALLOC(int(sizeof(T))));
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    p->thread = t;
    p->speed = speed;
    p->accel = accel;
    return p;
}

// A single solid fill keeps the widget's own painting small and the same on each redraw, so it
// adds little noise to the step being timed.
class Painted : public CWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        s->FillRect(&r, bkColor);
        return 0;
    }
};

// A display, a tree with one 64 x 64 widget, the engine on a manual clock.
struct Scene {
    Scene() : win(640, 480), dm(&win, 640, 480) {
        root.SetRect(0, 0, 640, 480);
        item.SetRect(200, 200, 64, 64);
        item.bkColor = 0x3080F0;
        root.InsertWidget(&item, ZORDER_NORMAL);
        root.SetDisplayManage(&dm);
        dm.RegisterRootContainer(&root);
        dm.SetDisplayReady(true);
        WRect all(0, 0, 640, 480);
        root.InvalidateScreenArea(&all);
        StartAnimateEngine(kPeriod);
    }
    // Teardown order matters: the engine stops first so that no tick steps a thread being deleted,
    // and the widget leaves the root last, while both still exist.
    ~Scene() {
        vexo::animation::StopAnimateEngine();
        vexo::animation::ForgetWidget(&item);
        CAnimateEngine* e = vexo::animation::GetAnimateEngine();
        // Takes the head of the list again on each pass, because removing a thread changes the
        // list. The lock covers only the read and is released before the removal.
        for (;;) {
            CAnimateThread* t = nullptr;
            {
                vexo::platform::CRecursiveLockGuard g(e->lock);
                t = e->firstThread;
            }
            if (!t) {
                break;
            }
            e->RemoveAnimateThread(t);
            delete t;
        }
        root.RemoveWidget(&item);
    }
    // Covers the same rectangle as item, filled with a different colour. The raw pointer goes into
    // the caller's parameter record; nothing here releases it.
    CMemoryFrameSurface* Photo() {
        WRect r(200, 200, 64, 64);
        CMemoryFrameSurface* s = dm.CreateNewMemorySurface(&r);
        s->FillRect(&r, 0x30F080);
        s->Aggregate();
        return s;
    }
    // Declared first, so it is constructed before the engine starts in the constructor body and
    // destroyed after the other members.
    vexo::platform::CManualClock clock;
    vexo::platform::CHeadlessWindow win;
    CDisplayManage dm;
    CContainerWidget root;
    Painted item;
};

// One frame that does not end within the run, stepped once per iteration.
void StepKind(benchmark::State& state, unsigned char kind) {
    Scene sc;
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    switch (kind) {
        case ANIMATE_KIND_MOVE: {  // back and forth would end: a far target instead
            auto* p = Record<ANIMATE_MOVE_PARAM_T>(t, 0.001f, 0);
            p->surface = sc.Photo();
            p->fromX = p->fromY = 200;
            p->toX = 100000;
            p->toY = 250;
            AddMoveFrame(p);
            break;
        }
        case ANIMATE_KIND_SLIP: {
            auto* p = Record<ANIMATE_SLIP_PARAM_T>(t, 0, 0);
            p->surface = sc.Photo();
            // 1 << 30 is 1,073,741,824, a distance out of reach for a benchmark run.
            p->distance = 1 << 30;
            AddSlipFrame(p);
            break;
        }
        case ANIMATE_KIND_ZOOM: {
            // Speed and accel are both 0, so the record asks for no change from a factor of 1.5,
            // which lies below the maxScale of 2.
            auto* p = Record<ANIMATE_ZOOM_PARAM_T>(t, 0.0f, 0);
            p->surface = sc.Photo();
            p->zoomIn = true;
            p->factor = 1.5f;
            p->maxScale = 2;
            AddZoomFrame(p);
            break;
        }
        case ANIMATE_KIND_FLIP: {
            auto* p = Record<ANIMATE_FLIP_PARAM_T>(t, 0.0001f, 0);
            p->surface = sc.item.CreateMemoryFrameSurface(nullptr, /*flag=*/false);
            p->widget = &sc.item;
            p->startAngle = 30;
            p->endAngle = 1e9f;
            p->viewDistance = 300;
            // Half of the widget's width of 64.
            p->origX = 32;
            p->origZ = -100;
            p->reflect = true;
            p->reflectFactor = 0.4f;
            AddFlipFrame(p);
            break;
        }
        case ANIMATE_KIND_SIN_MOVE_WIDGET: {
            auto* p = Record<ANIMATE_SIN_MOVE_WIDGET_PARAM_T>(t, 0.001f, 0);
            p->widget = &sc.item;
            p->axis = 'Y';
            p->startAngle = 10;
            p->endAngle = 1e9f;
            p->amplitude = 10;
            AddSinMoveWidgetFrame(p);
            break;
        }
        case ANIMATE_KIND_3D_ROTATE_WIDGET: {
            auto* p = Record<ANIMATE_3D_ROTATE_WIDGET_PARAM_T>(t, 0.0001f, 0);
            p->widget = &sc.item;
            p->startAngle = 30;
            p->endAngle = 1e9f;
            p->origX = 32;
            p->repaintContainer = true;
            Add3DRotateWidgetFrame(p);
            break;
        }
        // Takes ANIMATE_KIND_TICK_TICK and also any kind without a case above, so a new kind would
        // be measured as a wait until it gets its own case.
        default: {
            auto* p = Record<ANIMATE_TICK_TICK_T>(t, 0, 0);
            p->ticks = 1 << 30;
            AddTickTickFrame(p);
        }
    }
    // Started only after its frame is queued. The thread is not deleted here; Scene's destructor
    // drains it from the engine's list.
    StartThread(t);
    for (auto _ : state) {
        sc.clock.Advance(kPeriod);
    }
}

void BM_StepWait(benchmark::State& s) {
    StepKind(s, ANIMATE_KIND_TICK_TICK);
}
void BM_StepMove(benchmark::State& s) {
    StepKind(s, ANIMATE_KIND_MOVE);
}
void BM_StepSlide(benchmark::State& s) {
    StepKind(s, ANIMATE_KIND_SLIP);
}
void BM_StepZoom(benchmark::State& s) {
    StepKind(s, ANIMATE_KIND_ZOOM);
}
void BM_StepFlip(benchmark::State& s) {
    StepKind(s, ANIMATE_KIND_FLIP);
}
void BM_StepSineBounce(benchmark::State& s) {
    StepKind(s, ANIMATE_KIND_SIN_MOVE_WIDGET);
}
void BM_StepTurn(benchmark::State& s) {
    StepKind(s, ANIMATE_KIND_3D_ROTATE_WIDGET);
}
BENCHMARK(BM_StepWait);
BENCHMARK(BM_StepMove);
BENCHMARK(BM_StepSlide);
BENCHMARK(BM_StepZoom);
BENCHMARK(BM_StepFlip);
BENCHMARK(BM_StepSineBounce);
BENCHMARK(BM_StepTurn);

// 1,000 running sequences of waits: the engine's walk, locks and phases per tick.
void BM_EngineTick1000(benchmark::State& state) {
    vexo::platform::CManualClock clock;
    StartAnimateEngine(kPeriod);
    std::vector<CAnimateThread*> seqs;
    // Each sequence holds a single wait and there is no display or widget, so drawing does not
    // enter the figure.
    for (int i = 0; i < 1000; ++i) {
        CAnimateThread* t = CreateNewAnimateThread(nullptr);
        auto* p = Record<ANIMATE_TICK_TICK_T>(t, 0, 0);
        p->ticks = 1 << 30;
        AddTickTickFrame(p);
        StartThread(t);
        seqs.push_back(t);
    }
    for (auto _ : state) {
        clock.Advance(kPeriod);
    }
    // Stopped before the sequences are deleted, as in Scene's destructor.
    vexo::animation::StopAnimateEngine();
    for (CAnimateThread* t : seqs) {
        vexo::animation::GetAnimateEngine()->RemoveAnimateThread(t);
        delete t;
    }
}
BENCHMARK(BM_EngineTick1000);

// The peer: the same 1,000 wait controllers stepped by a plain loop, no engine.
void BM_PlainLoop1000(benchmark::State& state) {
    std::vector<std::unique_ptr<CAnimateTickTick>> cs;
    // One record configures all 1,000 controllers; its thread stays null because no engine
    // sequence is involved.
    ANIMATE_TICK_TICK_T rec{};
    rec.ticks = 1 << 30;
    for (int i = 0; i < 1000; ++i) {
        cs.push_back(std::make_unique<CAnimateTickTick>());
        cs.back()->SetParam(&rec);
        cs.back()->Start();
    }
    for (auto _ : state) {
        for (auto& c : cs) {
            c->Update();
        }
        // Makes the compiler treat the controllers' memory as observed, so the updates cannot be
        // optimised away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainLoop1000);

}  // namespace

BENCHMARK_MAIN();
