// The process-wide engine and timer. Both live in this one file so that their order is
// fixed: the engine is constructed first and destroyed last, so the timer (whose
// destructor stops it and waits for a tick in progress) is gone before the engine goes.
#include "animation/mm_timer_instance.h"
#include "vexo/animation/animate_engine.h"

namespace {
CAnimateEngine g_engine;
CMMTimer g_timer;
}  // namespace

namespace vexo::animation {

CMMTimer& ProcessTimer() {
    return g_timer;
}

bool StartProcessTimer(unsigned int period) {
    TIMECAPS caps;
    CMMTimer::GetDevCaps(&caps);
    return g_timer.Start(period, caps.wPeriodMax);
}

void StopProcessTimer() {
    g_timer.Stop();
}

void AttachProcessTimer(CMMTimerListener& listener) {
    g_timer.AttachListener(listener);
}

void DetachProcessTimer(CMMTimerListener& listener) {
    g_timer.DetachListener(listener);
}

CAnimateEngine* GetAnimateEngine() {
    return &g_engine;
}

void StopAnimateEngine() {
    g_timer.Stop();
}

void SetUiLoop(vexo::platform::CHostLoop* loop) {
    g_engine.SetUiLoop(loop);
}

void ForgetWidget(CWidget* w) {
    g_engine.ForgetWidget(w);
}

}  // namespace vexo::animation
