// Deferred deletion of widgets and the dispatch span that ends it.
#include "vexo/widgets/deferred_delete.h"

#include "vexo/widgets/container_widget.h"
#include "widgets/dispatch_scope.h"

namespace vexo::widgets {

namespace {

// One list per thread, owned through its garbage list; what is left at the thread's
// end goes with it.
struct Pending {
    CCommonObject waiting;
    int depth = 0;  // event dispatches in progress
};

Pending& ThisThread() {
    thread_local Pending p;
    return p;
}

bool Waiting(const CCommonObject& list, const CWidget* w) {
    for (const CCommonObject* o = list.garbageFirst; o != nullptr; o = o->garbageNext) {
        if (o == w) {
            return true;
        }
    }
    return false;
}

}  // namespace

void DeleteLater(CWidget* w) {
    Pending& p = ThisThread();
    if (w == nullptr || Waiting(p.waiting, w)) {
        return;
    }
    if (CContainerWidget* c = w->linkedIn) {
        WRect place;
        w->GetRectAsScreen(&place);
        c->RemoveWidget(w);
        w->SetVisible(false);
        place.z = 0;
        if (place.w > 0 && place.h > 0) {
            c->InvalidateRectAsScreen(&place, nullptr);
        }
    } else {
        w->SetVisible(false);
    }
    p.waiting.AddGarbage(w);
}

void DeleteDeferred() {
    Pending& p = ThisThread();
    // Detach the list first: a destructor that queues another widget queues it for the
    // next call, not into the list being deleted.
    CCommonObject* o = p.waiting.garbageFirst;
    p.waiting.garbageFirst = nullptr;
    p.waiting.garbageLast = nullptr;
    p.waiting.garbageCount = 0;
    while (o != nullptr) {
        CCommonObject* next = o->garbageNext;
        o->garbageNext = nullptr;
        o->garbagePrev = nullptr;
        delete o;
        o = next;
    }
}

int DeferredCount() {
    return ThisThread().waiting.garbageCount;
}

DispatchScope::DispatchScope() {
    ++ThisThread().depth;
}

DispatchScope::~DispatchScope() {
    Pending& p = ThisThread();
    if (--p.depth == 0 && p.waiting.garbageFirst != nullptr) {
        DeleteDeferred();
    }
}

}  // namespace vexo::widgets
