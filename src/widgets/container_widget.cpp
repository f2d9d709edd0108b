// CContainerWidget: the child list, z-order, drawing of children, event routing, focus
// and the overlap exclusion of animated children.
#include "vexo/widgets/container_widget.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "vexo/core/intrusive_list.h"
#include "widgets/dispatch_scope.h"
#include "widgets/mouse_capture_route.h"

namespace {

using ChildList = vexo::core::IntrusiveList<vexo::core::NextPrevLinks<CWidget>, int>;

// Calls visit(widget, depth below w) for w and every descendant, without recursion.
template <class Visit>
void ForSubtree(CWidget* w, Visit visit) {
    std::vector<std::pair<CWidget*, int>> todo{{w, 0}};
    while (!todo.empty()) {
        auto [n, depth] = todo.back();
        todo.pop_back();
        visit(n, depth);
        if (auto* c = dynamic_cast<CContainerWidget*>(n)) {
            for (CWidget* child = c->firstChild; child != nullptr; child = child->next) {
                todo.emplace_back(child, depth + 1);
            }
        }
    }
}

// Sets w's level, and its descendants' below it: a subtree moved to another depth keeps
// the levels that leaving children out of memory captures relies on.
void SetLevel(CWidget* w, int level) {
    ForSubtree(w, [level](CWidget* n, int depth) { n->level = level + depth; });
}

// The levels below w (0 for a widget without children).
int Height(CWidget* w) {
    int height = 0;
    ForSubtree(w, [&height](CWidget*, int depth) { height = std::max(height, depth); });
    return height;
}

// Sets a container's paint origin for the length of its painting (see widget.h).
class PaintOriginScope {
  public:
    explicit PaintOriginScope(CWidget* w)
        : w_(w), wasSet_(w->paintOriginSet), was_(w->paintOrigin) {
        WPoint o(0, 0);
        w->paintOriginSet = false;
        w->ClientToScreen(&o.x, &o.y, &o.z);  // the parent's origin makes this one step
        w->paintOrigin = o;
        w->paintOriginSet = true;
    }
    ~PaintOriginScope() {
        w_->paintOriginSet = wasSet_;
        w_->paintOrigin = was_;
    }
    PaintOriginScope(const PaintOriginScope&) = delete;
    PaintOriginScope& operator=(const PaintOriginScope&) = delete;

  private:
    CWidget* w_;
    bool wasSet_;
    WPoint was_;
};

}  // namespace

CContainerWidget::CContainerWidget() {
    widgetType = 1;
    bmpCacheEnabled = false;
}

CContainerWidget::~CContainerWidget() {
    // Every child still linked is alive (a child leaves the list when it is destroyed):
    // it stops naming this container, so that nothing reaches it through the child.
    // Without a tree above it, it does not paint onto the window either (a widget with no
    // container paints as a root would).
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        c->linkedIn = nullptr;
        c->container = nullptr;
        c->SetDisplayManage(nullptr);
    }
}

// Passes d on to the children, null included; the overlap callback is registered only when there
// is a manager to hold it.
void CContainerWidget::SetDisplayManage(CDisplayManage* d) {
    displayManage = d;
    if (d != nullptr) {
        d->SetOverlapExcluder(&vexo::widgets::ExcludeOverlappingSiblings, nullptr);
    }
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        c->SetDisplayManage(d);
    }
}

void CContainerWidget::Adopt(CWidget* child) {
    child->linkedIn = this;
    child->SetContainer(this);
    child->SetDisplayManage(GetDisplayManage());
}

bool CContainerWidget::Holds(const CWidget* child) const {
    return child != nullptr && child->linkedIn == this;
}

bool CContainerWidget::CanAdopt(CWidget* child) const {
    if (child == nullptr || child == this) {
        return false;
    }
    // Linked in some list already: a second link would corrupt both lists.
    if (child->linkedIn != nullptr) {
        return false;
    }
    // An ancestor of this container would close a cycle.
    int depth = 0;
    for (const CWidget* w = this; w != nullptr; w = w->linkedIn, ++depth) {
        if (w == child) {
            return false;
        }
    }
    // Painting recurses once a level: the tree stays within a depth the stack holds.
    return depth + Height(child) <= kMaxTreeDepth;
}

int CContainerWidget::InsertWidget(CWidget* child, unsigned z) {
    if (!CanAdopt(child)) {
        return -1;
    }
    const unsigned before = unsigned(childCount);
    switch (z) {
        case ZORDER_BACKGROUND:
            child->zOrder = ZORDER_BACKGROUND - before;
            break;
        case ZORDER_NORMAL:
        case ZORDER_TOPMOST:
            child->zOrder = z + before;
            break;
        default:
            child->zOrder = z;
            break;
    }
    child->listOrderZ = false;
    ChildList(firstChild, lastChild, childCount).PushBack(child);
    ++edits_;
    Adopt(child);
    SetLevel(child, level + 1);
    return 0;
}

CWidget* CContainerWidget::InsertWidget(int position, CWidget* child) {
    if (!CanAdopt(child)) {
        return nullptr;
    }
    SetLevel(child, level + 1);
    ChildList list(firstChild, lastChild, childCount);
    CWidget* result = nullptr;
    if (position == -1) {
        list.PushBack(child);
        result = child;
    } else {
        CWidget* at = firstChild;
        for (int i = 0; at != nullptr && i < position; ++i) {
            at = at->next;
        }
        if (position < 0 || at == nullptr) {
            return nullptr;
        }
        list.InsertBefore(at, child);
        result = at;
    }
    ++edits_;
    child->listOrderZ = true;
    Adopt(child);
    RenumberListed();
    return result;
}

// Gives the children inserted by position consecutive z values in list order and leaves the others
// alone: for listed A, unlisted N, listed B, A gets ZORDER_LISTED and B gets ZORDER_LISTED + 1.
void CContainerWidget::RenumberListed() {
    unsigned rank = 0;
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        if (c->listOrderZ) {
            c->zOrder = ZORDER_LISTED + rank++;
        }
    }
}

int CContainerWidget::RemoveWidget(CWidget* child) {
    if (child == nullptr) {
        return 0;
    }
    if (child->linkedIn == this) {
        ChildList(firstChild, lastChild, childCount).Unlink(child);
        child->linkedIn = nullptr;
        // Out of the tree it names no container: this one may be deleted before it.
        child->SetContainer(nullptr);
        ++edits_;
    } else if (child->linkedIn == nullptr) {
        child->prev = nullptr;
        child->next = nullptr;
    }
    return 0;
}

void CContainerWidget::TopMost(CWidget* child) {
    if (!Holds(child)) {
        return;
    }
    // Only the list position changes: a derived container's removal (which may drop
    // what it keeps for the child, such as its layout rule) must not run.
    CContainerWidget::RemoveWidget(child);
    InsertWidget(child, ZORDER_TOPMOST);
}

int CContainerWidget::DoLayout(CWidget*, WRect*) {
    return 0;
}

int CContainerWidget::GetWidgetIndex(CWidget* child) {
    int i = 0;
    for (CWidget* c = firstChild; c != nullptr; c = c->next, ++i) {
        if (c == child) {
            return i;
        }
    }
    return -1;
}

CWidget* CContainerWidget::GetWidget(int position) {
    if (position < 0) {
        return nullptr;
    }
    CWidget* c = firstChild;
    for (int i = 0; c != nullptr && i < position; ++i) {
        c = c->next;
    }
    return c;
}

std::vector<CWidget*> CContainerWidget::ZOrdered() {
    std::vector<CWidget*> a;
    a.reserve(size_t(childCount));
    bool sorted = true;
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        if (!a.empty() && c->zOrder < a.back()->zOrder) {
            sorted = false;
        }
        a.push_back(c);
    }
    if (sorted) {
        return a;
    }
    // Equal keys keep their list order: an order among them that depended on the other
    // children would change where two of them overlap without either being repainted.
    std::stable_sort(a.begin(), a.end(),
                     [](const CWidget* x, const CWidget* y) { return x->zOrder < y->zOrder; });
    return a;
}

CWidget* CContainerWidget::GetWidget(WPoint* screenPt, CWidget* exclude) {
    std::vector<CWidget*> a = ZOrdered();
    // Walks from the top down, so the first child hit is the one drawn above the others at that
    // point.
    for (auto it = a.rbegin(); it != a.rend(); ++it) {
        if (*it != exclude && (*it)->TestPoint(screenPt)) {
            return *it;
        }
    }
    return nullptr;
}

int CContainerWidget::OnChildGainFocus(CWidget* child) {
    if (child != lastChild && Holds(child)) {
        ChildList list(firstChild, lastChild, childCount);
        list.Unlink(child);
        list.PushBack(child);
        ++edits_;
        RenumberListed();
    }
    if (linkedIn != nullptr) {
        linkedIn->OnChildGainFocus(this);
    }
    return 0;
}

// Draws one child clipped to its part of clip; false when drawing must stop.
bool CContainerWidget::DrawChild(CFrameSurface* s, CWidget* c, const WRect& clip) {
    const bool memory = s->IsCapture();
    if (memory && c->level == hiddenLevel) {
        return true;
    }
    if (!c->visible && !memory) {
        return true;
    }
    WRect screen, o, c0;
    c->GetRectAsScreen(&screen);
    s->GetClipRect(&c0);
    if (!IntersectRect(&o, &screen, &clip)) {
        return true;
    }
    if (CContainerWidget* owner = c->GetContainer()) {
        WRect v;
        owner->GetViewPort(&v);
        owner->ClientToScreen(&v);
        if (!IntersectRect(nullptr, &o, &v)) {
            return IsContinueWhileOutView();
        }
        IntersectRect(&o, &o, &v);
    }
    s->SetClipRect(&o);
    const int a0 = s->GetAlpha();
    s->SetAlpha(c->GetAlpha());
    if (c->GetAlpha() < 255 && !memory) {
        DrawTranslucent(s, c, o);
    } else {
        c->Draw(s);
    }
    s->SetAlpha(a0);
    s->SetClipRect(&c0);
    return true;
}

// A translucent child draws into a separate layer that starts as a copy of what is
// painted under it, and the layer is blended into the surface once, over o, the visible
// part: records of the child's own operations, which overlap each other, would blend
// their overlaps twice, and blending into the pixels themselves lets a translucent
// grandchild end up inside its parent's layer.
void CContainerWidget::DrawTranslucent(CFrameSurface* s, CWidget* c, const WRect& o) {
    CMemBitmap* target = s->GetSurfaceBitmap();
    auto* layer = s->CopySurface(&o);
    s->AddGarbage(layer);
    s->SetSurfaceBitmap(layer);
    c->Draw(s);
    s->SetSurfaceBitmap(target);
    s->RemoveRect(layer);
    if (layer->PixelWidth() != o.w || layer->PixelHeight() != o.h) {
        return;
    }
    vexo::platform::CDrawContext* to = target->CreateMemDC();
    vexo::platform::CDrawContext* from = layer->CreateMemDC();
    to->AlphaBlend(o.x - target->rect.x, o.y - target->rect.y, o.w, o.h, from, 0, 0, o.w, o.h,
                   uint8_t(std::clamp(c->GetAlpha(), 0, 255)));
    layer->ReleaseMemDC(from);
    target->ReleaseMemDC(to);
    s->AddDirtyRect(&o, 255, nullptr, false, true, false);
}

int CContainerWidget::CustDraw(CFrameSurface* s) {
    if (s == nullptr) {
        return 0;
    }
    WRect clip;
    s->GetClipRect(&clip);
    if (clip.w <= 0 || clip.h <= 0) {
        return 0;
    }
    PaintOriginScope origin(this);
    for (CWidget* c : ZOrdered()) {
        if (!DrawChild(s, c, clip)) {
            break;
        }
    }
    return 0;
}

int CContainerWidget::HandleEvent(int code, intptr_t data, int extra) {
    vexo::widgets::DispatchScope scope;
    if (vexo::widgets::RouteToCapture(code, data, extra)) {
        return 0;
    }
    if (CWidget::HandleEvent(code, data, extra) == -1) {
        return 0;
    }
    // A handler may remove or refocus children: walk a snapshot, and skip a child that
    // has left the list meanwhile.
    std::vector<CWidget*> order;
    order.reserve(size_t(childCount));
    for (CWidget* c = lastChild; c != nullptr; c = c->prev) {
        order.push_back(c);
    }
    ChildList list(firstChild, lastChild, childCount);
    const unsigned edits = edits_;
    for (CWidget* c : order) {
        if (edits_ != edits && !list.Contains(c)) {
            continue;
        }
        c->HandleEvent(code, data, extra);
    }
    return 0;
}

// Cuts from the surface the areas where siblings cover its widget. Only siblings later in the list
// count, whatever their z: in A, W, B a capture of W ignores A and excludes B if the two overlap.
int CContainerWidget::ReCalOverlapInvalidSurface(CMemoryFrameSurface* s) {
    auto* w = static_cast<CWidget*>(s->GetWidget());
    if (w == nullptr) {
        return 0;
    }
    WRect f;
    w->GetRect(&f);
    bool after = false;
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        if (c == w) {
            after = true;
            continue;
        }
        WRect r;
        c->GetRect(&r);
        if (after && IntersectRect(nullptr, &r, &f)) {
            // Both rectangles were compared in client coordinates; the surface is given the screen
            // position.
            ClientToScreen(&r);
            s->ReCalSurfaceByExcludeRect(&r);
        }
    }
    return 0;
}

bool CContainerWidget::CheckInvariants() const {
    if (!vexo::core::CheckList(firstChild, lastChild, childCount)) {
        return false;
    }
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        if (c->container != this || c->linkedIn != this) {
            return false;
        }
    }
    return true;
}

namespace vexo::widgets {

// The callback that SetDisplayManage registers. The widget pointer must have been made from a
// CWidget*, because the cast back from void* adjusts nothing.
void ExcludeOverlappingSiblings(CFrameSurface* surface, void* widget, void*) {
    auto* w = static_cast<CWidget*>(widget);
    if (surface == nullptr || w == nullptr || !surface->IsMemorySurface()) {
        return;
    }
    if (CContainerWidget* c = w->GetContainer()) {
        c->ReCalOverlapInvalidSurface(static_cast<CMemoryFrameSurface*>(surface));
    }
}

}  // namespace vexo::widgets
