// The animation engine's frames, sequences and the engine itself: the tick's three phases
// (steps under the engine's lock, surface work, widget work for the UI thread).
//
//   ---- CAnimateFrame ----    one record and its controller
//   ---- CAnimateThread ----   a sequence of frames, chained on each frame's end
//   ---- CAnimateEngine ----   the list of sequences, the tick, the work queues
//   ---- free functions ----   the process-wide engine's exported calls
#include "vexo/animation/animate_engine.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "animation/controller_factory.h"
#include "animation/mm_timer_instance.h"
#include "vexo/animation/animate_controller.h"
#include "vexo/core/intrusive_list.h"
#include "vexo/core/memory.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/host_loop.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/widget.h"

using vexo::platform::CRecursiveLockGuard;

// ---- CAnimateFrame ----

CAnimateFrame::CAnimateFrame(CMemoryFrameSurface* s, ANIMATE_PARAM_T_struct* p)
    : surface(s), param(p) {}

// The controller goes first because it still holds param. The record comes from the library heap,
// so no destructor runs for it. The surface is not destroyed here; EndSurface sees to that.
CAnimateFrame::~CAnimateFrame() {
    delete controller;
    VEXO_FREE(param);
}

void CAnimateFrame::Start() {
    controller->Start();
}

void CAnimateFrame::Update(void*) {
    controller->Update();
}

void CAnimateFrame::AddListener(ModelListener* l) {
    controller->AddListener(l);
}

// ---- CAnimateThread ----

CAnimateThread::CAnimateThread() {
    listener.callback = &CAnimateThread::HandleAnimateInteractionEvent;
    listener.context = this;
    listener.enabled = 1;
}

namespace {

// Destroys s, or flags it for the flush to destroy when the current display lists it (a
// surface listed by its maker). Takes the display's locks: not with the engine's held.
void DropUnregisteredSurface(CMemoryFrameSurface* s) {
    struct Ask {
        CMemoryFrameSurface* s;
        bool listed = false;
    } ask{s};
    vexo::display::WithCurrentDisplay(
        [](CDisplayManage* dm, void* c) VEXO_NO_TSA {
            auto* a = static_cast<Ask*>(c);
            if (!dm) {
                return;
            }
            CLockGuard guard(dm->lock);
            for (CFrameSurface* it = dm->surfaceFirst; it; it = it->next) {
                if (it == a->s) {
                    a->s->SetRemoveFlag(true);
                    a->s->SetDestroyFlag(true);
                    a->listed = true;
                }
            }
        },
        &ask);
    if (!ask.listed) {
        delete s;
    }
}

// Surface phase: ends each of surfaces (EndSurface) and has the UI thread draw the area
// they showed again from the tree; hide: they are not shown once more first (their
// widget went).
void EndAndRepaint(const std::vector<CMemoryFrameSurface*>& surfaces, bool hide) {
    auto shown = std::make_shared<std::vector<WRect>>();
    for (CMemoryFrameSurface* s : surfaces) {
        WRect r;
        s->GetRect(&r);
        shown->push_back(r);
        if (hide) {
            s->SetUpdated(false);
        }
        vexo::animation::EndSurface(s);
    }
    vexo::animation::GetAnimateEngine()->QueueWidgetWork(nullptr, [shown]() {
        CDisplayManage* dm = GetCurrentDisplay();
        for (WRect r : *shown) {
            if (dm) {
                dm->InvalidateScreenRectFromDisplay(&r, /*flag=*/false);
            }
        }
    });
}

}  // namespace

CAnimateThread::~CAnimateThread() {
    if (!surfacesEnded) {
        // Destroyed before its end (taken back by its host with RemoveAnimateThread): the
        // surfaces its frames were given and never handed to the display are its own to
        // free (a photograph waiting behind a pause, say); those handed over are the
        // display's.
        std::vector<CMemoryFrameSurface*> given, registered;
        for (CAnimateFrame* f = firstFrame; f; f = f->next) {
            CMemoryFrameSurface* s = f->param ? f->param->surface : nullptr;
            if (!s) {
                continue;
            }
            auto& into = f->controller && f->controller->SurfaceRegistered() ? registered : given;
            if (std::find(into.begin(), into.end(), s) == into.end()) {
                into.push_back(s);
            }
        }
        for (CMemoryFrameSurface* s : given) {
            if (std::find(registered.begin(), registered.end(), s) == registered.end()) {
                DropUnregisteredSurface(s);
            }
        }
    }
    for (CAnimateFrame* f = firstFrame; f;) {
        CAnimateFrame* next = f->next;
        delete f;
        f = next;
    }
}

// Takes ownership of p only when it returns true. The controller is made first, so an unknown kind
// fails before anything is linked and p is still the caller's to free.
bool CAnimateThread::AddNewAnimateFrame(CMemoryFrameSurface* s, ANIMATE_PARAM_T_struct* p) {
    CAnimateController* c = vexo::animation::MakeController(p->kind, s);
    if (!c) {
        return false;
    }
    auto* f = new CAnimateFrame(s, p);
    f->controller = c;
    vexo::core::ListOf(firstFrame, lastFrame, frameCount).PushBack(f);
    f->ear.callback = listener.callback;
    f->ear.context = listener.context;
    f->ear.enabled = listener.enabled;
    f->AddListener(&f->ear);
    c->SetParam(p);
    return true;
}

int CAnimateThread::RemoveAnimateFrame(CAnimateFrame* f) {
    if (!vexo::core::ListOf(firstFrame, lastFrame, frameCount).Remove(f)) {
        return 0;
    }
    if (currentFrame == f) {
        currentFrame = nullptr;
    }
    return 1;
}

void CAnimateThread::Start() {
    if (!firstFrame) {
        return;
    }
    stopped = false;
    firstFrame->Start();
    currentFrame = firstFrame;
}

CAnimateFrame* CAnimateThread::GetNextFrame(CAnimateController* c) {
    for (CAnimateFrame* f = firstFrame; f; f = f->next) {
        if (f->controller == c) {
            return f->next;
        }
    }
    return nullptr;
}

// Runs inside the step of the frame that has just ended, so f is started now and first stepped on
// the next tick.
void CAnimateThread::SetNextFrame(CAnimateFrame* f) {
    currentFrame = f;
    f->Start();
}

void CAnimateThread::Update(void* data) {
    if (currentFrame) {
        currentFrame->Update(data);
    }
}

void CAnimateThread::HandleAnimateInteractionEvent(void* thread, ModelEvent* e) {
    if (e->type != ANIMATE_EVENT_FRAME_END || e->length < int(sizeof(ANIMATE_FRAME_END_T))) {
        return;
    }
    auto* self = static_cast<CAnimateThread*>(thread);
    const auto end = *reinterpret_cast<const ANIMATE_FRAME_END_T*>(e->data);
    if (CAnimateFrame* n = self->GetNextFrame(end.controller)) {
        self->SetNextFrame(n);
        return;
    }
    ANIMATE_THREAD_END_T payload{end.param};
    self->Stop();
    self->DeleteMe();  // ended: no frame is added or started from here on
    self->surfacesEnded = true;
    self->model.NotifyEvent(ANIMATE_EVENT_THREAD_END, reinterpret_cast<intptr_t>(&payload),
                            int(sizeof payload));
    vexo::animation::GetAnimateEngine()->QueueUiEnd(self, end.param);
    // The display manager removes and destroys the last record's surface at the flush
    // after the step drawn last; so it does the surfaces of earlier frames, which would
    // otherwise be left to nobody (each surface once).
    std::vector<CMemoryFrameSurface*> surfaces;
    if (end.param->surface) {
        surfaces.push_back(end.param->surface);
    }
    for (CAnimateFrame* f = self->firstFrame; f; f = f->next) {
        CMemoryFrameSurface* s = f->param ? f->param->surface : nullptr;
        if (s && std::find(surfaces.begin(), surfaces.end(), s) == surfaces.end()) {
            surfaces.push_back(s);
        }
    }
    if (!surfaces.empty()) {
        // What they showed last is drawn again from the tree: a picture that no surface
        // holds any more would otherwise stay on the window, and be painted over piece
        // by piece (a zoom that ended, cut into by the widgets repainted under it).
        vexo::animation::GetAnimateEngine()->QueueSurfaceWork(
            end.controller, [surfaces]() { EndAndRepaint(surfaces, /*hide=*/false); });
    }
    // Widget-only sequences go as well (DeleteMe above): kept until unload they would
    // pile up in a long-running client.
}

// ---- CAnimateEngine ----

namespace {

void ForwardToListener(void* context, ModelEvent* e) {
    auto* l = static_cast<ModelListener*>(context);
    if (l->callback && l->enabled == 1) {
        l->callback(l->context, e);
    }
}

struct FlushContext {
    std::vector<CFrameSurface*>* toRegister;
    std::function<void()> run;
};

// Whether p names what its kind works on: a surface, a widget, or both.
bool RecordComplete(unsigned char kind, CMemoryFrameSurface* s, const ANIMATE_PARAM_T_struct* p) {
    switch (kind) {
        case ANIMATE_KIND_MOVE:
        case ANIMATE_KIND_SLIP:
        case ANIMATE_KIND_ZOOM:
            return s != nullptr;
        case ANIMATE_KIND_FLIP:
            return s != nullptr && p->widget != nullptr;
        case ANIMATE_KIND_SIN_MOVE_WIDGET:
        case ANIMATE_KIND_LINE_MOVE_WIDGET:
        case ANIMATE_KIND_3D_ROTATE_WIDGET:
            return p->widget != nullptr;
        default:
            return true;  // a kind without a controller is refused by the factory
    }
}

// The widget a surface was made for. Phase 2 and the display's ForgetWidget change it
// under the current display's lock, so it is read under that lock.
CWidget* WidgetOfSurface(CFrameSurface* s) {
    struct Ask {
        CFrameSurface* s;
        CWidget* w = nullptr;
    } ask{s};
    vexo::display::WithCurrentDisplay(
        [](CDisplayManage* dm, void* c) VEXO_NO_TSA {
            auto* a = static_cast<Ask*>(c);
            if (dm) {
                CLockGuard guard(dm->lock);
                a->w = static_cast<CWidget*>(a->s->GetWidget());
            } else {
                a->w = static_cast<CWidget*>(a->s->GetWidget());
            }
        },
        &ask);
    return ask.w;
}

// UI thread: gives s the screen rectangles of the visible siblings stacked above its
// widget (as the container's overlap exclusion of a still surface takes them), so that
// its composites stay under them without a flush on the timer thread walking the tree.
void GiveStackedAbove(CMemoryFrameSurface* s) {
    if (!s || s->HasExcludedRects()) {
        return;
    }
    CWidget* w = WidgetOfSurface(s);
    if (!w) {
        return;
    }
    try {
        std::vector<WRect> above;
        CContainerWidget* c = w->GetContainer();
        bool after = false;
        for (CWidget* x = c ? c->firstChild : nullptr; x; x = x->next) {
            if (x == w) {
                after = true;
            } else if (after && x->IsVisible()) {
                WRect r;
                x->GetRect(&r);
                c->ClientToScreen(&r);
                above.push_back(r);
            }
        }
        if (!above.empty()) {
            s->SetExcludedRects(above.data(), int(above.size()));
        }
    } catch (const std::bad_alloc&) {
        // without room for the list the surface is drawn over the widgets above it
    }
}

}  // namespace

CAnimateEngine::CAnimateEngine() {
    listener.callback = &CAnimateEngine::HandleAnimateInteractionEvent;
    listener.context = this;
    listener.enabled = 0;
}

CAnimateEngine::~CAnimateEngine() {
    vexo::widgets::SetWidgetGoneHook(nullptr);
    CRecursiveLockGuard guard(lock);
    for (CAnimateThread* t = vexo::core::ListOf(firstThread, lastThread, threadCount).TakeAll();
         t;) {
        CAnimateThread* next = t->next;
        // At exit the displays may be gone before the engine: what its sequences still
        // hold is left to the process's end.
        t->surfacesEnded = true;
        delete t;
        t = next;
    }
}

void CAnimateEngine::Init(int period) {
    {
        CRecursiveLockGuard guard(lock);
        listener.callback = &CAnimateEngine::HandleAnimateInteractionEvent;
        listener.context = this;
        listener.enabled = 1;
        for (CAnimateThread* t = firstThread; t; t = t->next) {
            t->engineEar.enabled = 1;
        }
    }
    // At exit the timer stops before the objects built before this call are destroyed
    // (a host's static display, its widgets), not only before the engine.
    static std::once_flag atExit;
    std::call_once(atExit, []() { std::atexit([]() { vexo::animation::StopProcessTimer(); }); });
    // A widget being destroyed is forgotten: no later step or widget work reaches it.
    vexo::animation::InstallWidgetGoneHook();
    // Attached once however often Init is called: a second entry would tick twice.
    vexo::animation::DetachProcessTimer(*this);
    vexo::animation::AttachProcessTimer(*this);
    vexo::animation::StartProcessTimer(period < 1 ? 1u : unsigned(period));
}

void CAnimateEngine::Halt() {
    vexo::animation::StopProcessTimer();
}

CAnimateThread* CAnimateEngine::AddNewAnimateThread() {
    auto* t = new CAnimateThread;
    CRecursiveLockGuard guard(lock);
    vexo::core::ListOf(firstThread, lastThread, threadCount).PushBack(t);
    t->engineEar.callback = listener.callback;
    t->engineEar.context = listener.context;
    t->engineEar.enabled = listener.enabled;
    t->AddListener(&t->engineEar);
    return t;
}

// Needs the engine lock. If Tick is stepping A in the list A, B, C and a listener removes B,
// walkNext_ moves from B to C, so the walk does not go on to a removed thread.
void CAnimateEngine::Unlink(CAnimateThread* t) {
    if (walkNext_ == t) {
        walkNext_ = t->next;
    }
    vexo::core::ListOf(firstThread, lastThread, threadCount).Unlink(t);
}

bool CAnimateEngine::IsLive(CAnimateThread* t) {
    for (CAnimateThread* it = firstThread; it; it = it->next) {
        if (it == t) {
            return !t->IsDelete();
        }
    }
    return false;
}

// Returns 1 when t was listed, and t is then the caller's to delete. It is compared by address and
// not read until found.
int CAnimateEngine::RemoveAnimateThread(CAnimateThread* t) {
    CRecursiveLockGuard guard(lock);
    for (CAnimateThread* it = firstThread; it; it = it->next) {
        if (it == t) {
            Unlink(t);
            return 1;
        }
    }
    return 0;
}

bool CAnimateEngine::AddNewFrame(CAnimateThread* t, CMemoryFrameSurface* s,
                                 ANIMATE_PARAM_T_struct* p) {
    if (!t || !p || !RecordComplete(p->kind, s, p)) {
        return false;
    }
    GiveStackedAbove(s);  // before the engine's lock: it takes the display's
    CRecursiveLockGuard guard(lock);
    return IsLive(t) && t->AddNewAnimateFrame(s, p);
}

bool CAnimateEngine::StartThread(CAnimateThread* t) {
    if (!t) {
        return false;
    }
    // Under the lock: a tick on the timer thread must not see the sequence half started.
    {
        CRecursiveLockGuard guard(lock);
        if (!IsLive(t)) {
            return false;
        }
        t->Start();
    }
    // The first frame's widget work (a flip's picture of its container) is done before
    // the first tick.
    FinishWidgetWork();
    return true;
}

// Adds at most one proxy per listener. The model is given the proxy's address, here and on
// removal, so elements of proxies_ must not move when others are added or erased.
void CAnimateEngine::AddAnimateListener(ModelListener* l) {
    if (!l) {
        return;
    }
    CRecursiveLockGuard guard(lock);
    for (ModelListener& p : proxies_) {
        if (p.context == l) {
            return;
        }
    }
    ModelListener& p = proxies_.emplace_back();
    p.callback = &ForwardToListener;
    p.context = l;
    p.enabled = 1;
    model.AddListener(&p);
}

void CAnimateEngine::AddUiAnimateListener(ModelListener* l) {
    if (!l) {
        return;
    }
    CRecursiveLockGuard guard(lock);
    if (!IsUiListener(l)) {
        try {
            uiListeners_.push_back(l);
        } catch (const std::bad_alloc&) {
            // not listed: it hears no ends, as a model drops what it cannot copy
        }
    }
}

bool CAnimateEngine::IsUiListener(ModelListener* l) {
    return std::find(uiListeners_.begin(), uiListeners_.end(), l) != uiListeners_.end();
}

void CAnimateEngine::QueueUiEnd(CAnimateThread* t, ANIMATE_PARAM_T_struct* record) {
    CRecursiveLockGuard guard(lock);
    if (uiListeners_.empty()) {
        return;
    }
    ++t->uiPins;
    QueueWidgetWork(nullptr, [this, t, record]() { DeliverUiEnd(t, record); });
}

void CAnimateEngine::DeliverUiEnd(CAnimateThread* t, ANIMATE_PARAM_T_struct* record) {
    std::vector<ModelListener*> listeners;
    {
        CRecursiveLockGuard guard(lock);
        listeners = uiListeners_;
    }
    for (ModelListener* l : listeners) {
        {
            // One listener may remove another (its widget deleted from the callback).
            CRecursiveLockGuard guard(lock);
            if (!IsUiListener(l)) {
                continue;
            }
        }
        if (!l->callback || l->enabled != 1) {
            continue;
        }
        // An owned copy of the payload, as a model delivers it (the event frees it).
        auto* payload =
            static_cast<ANIMATE_THREAD_END_T*>(std::malloc(sizeof(ANIMATE_THREAD_END_T)));
        if (!payload) {
            continue;  // not delivered, as a model drops an event it cannot copy
        }
        payload->param = record;
        ModelEvent e;
        e.type = ANIMATE_EVENT_THREAD_END;
        e.data = reinterpret_cast<intptr_t>(payload);
        e.length = int(sizeof(ANIMATE_THREAD_END_T));
        l->callback(l->context, &e);
    }
    CRecursiveLockGuard guard(lock);
    --t->uiPins;
}

void CAnimateEngine::RemoveAnimateListener(ModelListener* l) {
    CRecursiveLockGuard guard(lock);
    std::erase(uiListeners_, l);
    for (auto it = proxies_.begin(); it != proxies_.end(); ++it) {
        if (it->context == l) {
            model.RemoveListener(&*it);
            proxies_.erase(it);
            return;
        }
    }
}

// Listeners run with the engine lock held. It is recursive, so it can be taken again under Tick,
// and a listener may create or start a thread from its callback.
void CAnimateEngine::HandleAnimateInteractionEvent(void* engine, ModelEvent* e) {
    if (e->type != ANIMATE_EVENT_THREAD_END) {
        return;
    }
    auto* self = static_cast<CAnimateEngine*>(engine);
    CRecursiveLockGuard guard(self->lock);
    self->model.NotifyEvent(ANIMATE_EVENT_THREAD_END, e->data, e->length);
}

void CAnimateEngine::Tick() {
    for (CAnimateThread* t = firstThread; t;) {
        if (t->IsDelete() && !t->surfacesEnded) {
            t->surfacesEnded = true;
            if (AbandonSurfaces(t)) {
                // Its surfaces leave the display in this tick's flush; the sequence
                // (whose controllers own what they show) goes at the next tick.
                t = t->next;
                continue;
            }
        }
        if (t->IsDelete() && t->uiPins > 0) {
            t = t->next;  // its end is still to be told on the UI thread
            continue;
        }
        if (t->IsDelete()) {
            CAnimateThread* next = t->next;
            Unlink(t);
            delete t;
            t = next;
            continue;
        }
        walkNext_ = t->next;
        if (!t->IsStop()) {
            t->Update(this);
        }
        t = walkNext_;
    }
    walkNext_ = nullptr;
}

bool CAnimateEngine::AbandonSurfaces(CAnimateThread* t) {
    std::vector<CMemoryFrameSurface*> surfaces;
    for (CAnimateFrame* f = t->firstFrame; f; f = f->next) {
        CMemoryFrameSurface* s = f->param ? f->param->surface : nullptr;
        if (s && std::find(surfaces.begin(), surfaces.end(), s) == surfaces.end()) {
            surfaces.push_back(s);
        }
    }
    if (surfaces.empty()) {
        return false;
    }
    QueueSurfaceWork(nullptr, [surfaces]() { EndAndRepaint(surfaces, /*hide=*/true); });
    return true;
}

void CAnimateEngine::Update(void*) {
    {
        CRecursiveLockGuard guard(lock);
        Tick();
    }
    RunSurfaceWork();
    FinishWidgetWork();
}

// Called inside Tick, so the lock order is engine lock, then surfaceLock_. Queued work runs with
// surfaceLock_ held and must not take the engine lock, or two threads could wait on each other.
void CAnimateEngine::QueueSurfaceWork(CAnimateController* owner, std::function<void()> fn) {
    CLockGuard guard(surfaceLock_);
    surfaceWork_.push_back({owner, std::move(fn)});
}

void CAnimateEngine::ForgetSurfaceWork(CAnimateController* owner) {
    CLockGuard guard(surfaceLock_);
    std::erase_if(surfaceWork_, [owner](const Work& w) { return w.owner == owner; });
}

namespace {
thread_local std::vector<CFrameSurface*>* tRegister = nullptr;
thread_local CDisplayManage* tDisplay = nullptr;  // the surface phase's, lock held

// Whether dm lists s; dm's lock is held by the surface phase.
bool Listed(CDisplayManage* dm, CFrameSurface* s) VEXO_NO_TSA {
    for (CFrameSurface* it = dm ? dm->surfaceFirst : nullptr; it; it = it->next) {
        if (it == s) {
            return true;
        }
    }
    return false;
}

// Without a display the work still runs, but surfaces waiting in toRegister are not listed. With
// one, they are added and flushed only after all the work is done and the guard is released.
void RunLocked(CDisplayManage* dm, void* c) {
    auto* fc = static_cast<FlushContext*>(c);
    if (!dm) {
        fc->run();
        return;
    }
    {
        CLockGuard dmGuard(dm->lock);
        tDisplay = dm;
        fc->run();
        tDisplay = nullptr;
    }
    for (CFrameSurface* s : *fc->toRegister) {
        dm->AddFrameSurface(s);
    }
    dm->FlushSurface();
}
}  // namespace

namespace vexo::animation {
void InstallWidgetGoneHook() {
    vexo::widgets::SetWidgetGoneHook([](CWidget* w) {
        BarsForgetWidget(w);
        GetAnimateEngine()->ForgetWidget(w);
    });
}

// For RegisterSurface: the surfaces to list after this phase's work.
void RegisterAfterSurfaceWork(CFrameSurface* s) {
    if (tRegister) {
        tRegister->push_back(s);
    }
}

void EndSurface(CMemoryFrameSurface* s) {
    s->SetRemoveFlag(true);
    s->SetDestroyFlag(true);
    // A surface that no display lists (a flip's, or one that never got to be drawn)
    // would never meet the flush that destroys it.
    const bool registering =
        tRegister && std::find(tRegister->begin(), tRegister->end(), s) != tRegister->end();
    // A surface waiting in tRegister is kept, because RunLocked passes that pointer to the display
    // after this work.
    if (!Listed(tDisplay, s) && !registering) {
        delete s;
    }
}
}  // namespace vexo::animation

// surfaceLock_ is held for the whole phase, not just the swap, so ForgetSurfaceWork on another
// thread cannot return while work is still running.
void CAnimateEngine::RunSurfaceWork() {
    CLockGuard guard(surfaceLock_);
    std::vector<Work> work;
    work.swap(surfaceWork_);
    std::vector<CFrameSurface*> toRegister;
    FlushContext ctx{&toRegister, [&work]() {
                         for (Work& w : work) {
                             w.fn();
                         }
                     }};
    tRegister = &toRegister;
    vexo::display::WithCurrentDisplay(&RunLocked, &ctx);
    tRegister = nullptr;
}

void CAnimateEngine::QueueWidgetWork(CWidget* w, std::function<void()> fn) {
    CLockGuard guard(widgetLock_);
    widgetWork_.push_back({w, std::move(fn)});
}

// One post covers all queued items: if a tick queues two and posts, and the next queues a third
// before the drain, drainPosted_ is still true and that drain runs all three. Without a UI loop
// the work runs on the calling thread.
void CAnimateEngine::FinishWidgetWork() {
    {
        CLockGuard guard(widgetLock_);
        if (widgetWork_.empty()) {
            return;
        }
        if (uiLoop_) {
            if (!drainPosted_) {
                drainPosted_ = true;
                uiLoop_->Post([this]() { RunWidgetWork(); });
            }
            return;
        }
    }
    RunWidgetWork();
}

// Takes one item at a time and runs it with widgetLock_ free, so an item can queue more work or
// destroy a widget. ForgetWidget can then still erase that widget's waiting items, which it could
// not do in a swapped-out batch.
void CAnimateEngine::RunWidgetWork() {
    for (;;) {
        std::function<void()> fn;
        {
            CLockGuard guard(widgetLock_);
            drainPosted_ = false;
            if (widgetWork_.empty()) {
                return;
            }
            fn = std::move(widgetWork_.front().fn);
            widgetWork_.erase(widgetWork_.begin());
        }
        fn();
    }
}

void CAnimateEngine::ForgetWidget(CWidget* w) {
    if (!w) {
        return;  // frames without a widget name none
    }
    {
        CRecursiveLockGuard guard(lock);
        for (CAnimateThread* t = firstThread; t; t = t->next) {
            for (CAnimateFrame* f = t->firstFrame; f; f = f->next) {
                if (f->param && f->param->widget == w) {
                    t->Stop();
                    t->DeleteMe();
                    // An end still to be told on the UI thread names no freed widget.
                    f->param->widget = nullptr;
                }
            }
        }
    }
    CLockGuard guard(widgetLock_);
    std::erase_if(widgetWork_, [w](const Work& x) { return x.owner == w; });
}

// A drain posted to the previous loop may not run; left true, drainPosted_ would keep the new loop
// from getting a post.
void CAnimateEngine::SetUiLoop(vexo::platform::CHostLoop* loop) {
    CLockGuard guard(widgetLock_);
    uiLoop_ = loop;
    drainPosted_ = false;
}

int CAnimateEngine::GetThreadCount() {
    CRecursiveLockGuard guard(lock);
    return threadCount;
}

bool CAnimateEngine::CheckInvariants() {
    CRecursiveLockGuard guard(lock);
    return vexo::core::CheckList(firstThread, lastThread, threadCount);
}

// ---- free functions ----

int StartAnimateEngine(int period) {
    vexo::animation::GetAnimateEngine()->Init(period);
    return 1;
}

namespace vexo::animation {
CAnimateThread* CreateUiHeardAnimateThread(ModelListener* listener) {
    CAnimateEngine* e = GetAnimateEngine();
    e->AddUiAnimateListener(listener);
    return e->AddNewAnimateThread();
}
}  // namespace vexo::animation

// The listener is added to the engine, not to the new thread, so it hears other sequences end too;
// the payload's record tells them apart.
CAnimateThread* CreateNewAnimateThread(ModelListener* listener) {
    CAnimateEngine* e = vexo::animation::GetAnimateEngine();
    e->AddAnimateListener(listener);
    return e->AddNewAnimateThread();
}

bool CreateNewFrame(CAnimateThread*, CMemoryFrameSurface*, ANIMATE_PARAM_T_struct* p) {
    return p && vexo::animation::GetAnimateEngine()->AddNewFrame(p->thread, p->surface, p);
}

bool StartThread(CAnimateThread* thread) {
    return vexo::animation::GetAnimateEngine()->StartThread(thread);
}

namespace {
bool AddKind(ANIMATE_PARAM_T_struct* p, unsigned char kind) {
    if (!p) {
        return false;
    }
    p->kind = kind;
    return vexo::animation::GetAnimateEngine()->AddNewFrame(p->thread, p->surface, p);
}
}  // namespace

bool AddMoveFrame(ANIMATE_MOVE_PARAM_T* p) {
    return AddKind(p, ANIMATE_KIND_MOVE);
}
bool AddSlipFrame(ANIMATE_SLIP_PARAM_T* p) {
    return AddKind(p, ANIMATE_KIND_SLIP);
}
bool AddTickTickFrame(ANIMATE_TICK_TICK_T* p) {
    return AddKind(p, ANIMATE_KIND_TICK_TICK);
}
bool AddFlipFrame(ANIMATE_FLIP_PARAM_T* p) {
    return AddKind(p, ANIMATE_KIND_FLIP);
}
bool AddZoomFrame(ANIMATE_ZOOM_PARAM_T* p) {
    return AddKind(p, ANIMATE_KIND_ZOOM);
}
bool Add3DRotateWidgetFrame(ANIMATE_3D_ROTATE_WIDGET_PARAM_T* p) {
    return AddKind(p, ANIMATE_KIND_3D_ROTATE_WIDGET);
}
