// Exits with animations running on the real timer: a static display built before the
// engine started, a surface moving on it for ever, widget-less waits. Under ASan and TSan
// the exit must be clean (exit code 0, no report).
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "vexo/animation/animate_engine.h"
#include "vexo/core/memory.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/window.h"

namespace {

vexo::platform::CHeadlessWindow g_window(120, 80);
CDisplayManage g_display(&g_window, 120, 80);

std::mutex g_m;
std::condition_variable g_cv;
bool g_ended = false;

void Hear(void*, ModelEvent* e) {
    if (e->type == ANIMATE_EVENT_THREAD_END) {
        std::lock_guard<std::mutex> l(g_m);
        g_ended = true;
        g_cv.notify_all();
    }
}

template <class T>
T* Record(CAnimateThread* t) {
    auto* p = static_cast<T*>(VEXO_MALLOC(int(sizeof(T))));
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    p->thread = t;
    return p;
}

}  // namespace

int main() {
    static ModelListener earRecord;  // stays listed until exit
    ModelListener* ear = &earRecord;
    ear->callback = &Hear;
    ear->enabled = 1;
    StartAnimateEngine(1);
    for (int i = 0; i < 20; ++i) {
        CAnimateThread* t = CreateNewAnimateThread(ear);
        auto* w = Record<ANIMATE_TICK_TICK_T>(t);
        w->ticks = i == 0 ? 3 : 1000000;
        AddTickTickFrame(w);
        StartThread(t);
    }
    WRect r(0, 0, 20, 20);
    CMemoryFrameSurface* s = g_display.CreateNewMemorySurface(&r);
    s->FillRect(&r, 0x0000FF);
    s->Aggregate();
    CAnimateThread* t = CreateNewAnimateThread(ear);
    auto* m = Record<ANIMATE_MOVE_PARAM_T>(t);
    m->surface = s;
    m->speed = 1;
    m->fromX = m->toX = 0;  // start equal to end: never finishes
    AddMoveFrame(m);
    StartThread(t);
    {
        std::unique_lock<std::mutex> l(g_m);
        if (!g_cv.wait_for(l, std::chrono::seconds(20), [] { return g_ended; })) {
            std::fprintf(stderr, "no tick came\n");
            return 1;
        }
    }
    std::printf("exiting with %d sequences running\n",
                vexo::animation::GetAnimateEngine()->GetThreadCount());
    return 0;
}
