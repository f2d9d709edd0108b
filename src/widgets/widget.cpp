// CWidget: state, geometry, coordinate conversions, invalidation and events. Drawing is
// in widget_draw.cpp, rotation in widget_rotate.cpp.
#include "vexo/widgets/widget.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>

#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/mouse_capture.h"
#include "widgets/dispatch_scope.h"
#include "widgets/float_limits.h"
#include "widgets/mouse_capture_route.h"

CWidget::CWidget() {
    InitListener();
}

namespace {
// Atomic, so the hook can be set on one thread while widgets die on another. A new hook replaces
// the former one and null turns it off.
std::atomic<vexo::widgets::WidgetGoneHook> g_widgetGone{nullptr};
}  // namespace

void vexo::widgets::SetWidgetGoneHook(WidgetGoneHook hook) {
    g_widgetGone.store(hook);
}

CWidget::~CWidget() {
    // Told first, while the widget still stands in its lists: a bar takes its item out
    // with the item's reflection, the animation engine forgets it.
    if (vexo::widgets::WidgetGoneHook gone = g_widgetGone.load()) {
        gone(this);
    }
    // A widget destroyed while linked leaves its container's list, so that no paint or
    // event reaches it there (a ghost that dies with its source, a host that deletes a
    // child without removing it first).
    if (linkedIn != nullptr) {
        linkedIn->RemoveWidget(this);
    }
    vexo::widgets::ReleaseMouse(this);
    LetFollowersGo();
    // A surface still listed for this widget's animation must not lead a later flush to
    // it. Only through the current manager: a manager destroyed before its widgets is
    // current no more.
    if (displayManage != nullptr && displayManage == GetCurrentDisplay()) {
        displayManage->ForgetWidget(static_cast<CWidget*>(this));
    }
    delete[] id;
    delete cacheBmp;
    delete animateBmp;
    delete rotateSrcBmp;
    transformCache.Clear();
}

// The widgets in this widget's garbage (its ghost, its lift widgets) die with it: each
// leaves its container now, and its place is repainted while the display manager is
// certainly alive (current).
void CWidget::LetFollowersGo() {
    for (CCommonObject* o = garbageFirst; o != nullptr; o = o->garbageNext) {
        auto* f = dynamic_cast<CWidget*>(o);
        if (f == nullptr || f == this || f->linkedIn == nullptr) {
            continue;
        }
        CContainerWidget* c = f->linkedIn;
        WRect place;
        f->GetRectAsScreen(&place);
        c->RemoveWidget(f);
        place.z = 0;
        if (displayManage != nullptr && displayManage == GetCurrentDisplay() && place.w > 0 &&
            place.h > 0) {
            c->InvalidateRectAsScreen(&place, nullptr);
        }
    }
}

void CWidget::InitListener() {
    // The context is this very object, so it must not pass from one widget to another;
    // CopySettingsFrom leaves listener alone for that reason.
    listener.callback = &CWidget::handleModelEvent;
    listener.context = this;
}

void CWidget::handleModelEvent(void* context, ModelEvent* e) {
    static_cast<CWidget*>(context)->HandleModelEvent(e);
}

// Bitmaps and the rotation cache are not copied: the destructor deletes the bitmaps, and two
// widgets must not own the same one. Container, focus and listener stay the copy's own too.
void CWidget::CopySettingsFrom(const CWidget& o) {
    bkColor = o.bkColor;
    rect = o.rect;
    visible = o.visible;
    isGhost = o.isGhost;
    widgetType = o.widgetType;
    dragMoveEnabled = o.dragMoveEnabled;
    origRect = o.origRect;
    orig3D = o.orig3D;
    rotateAngle = o.rotateAngle;
    viewDistance = o.viewDistance;
    lastRect = o.lastRect;
    zoom = o.zoom;
    alpha = o.alpha;
    keyStepX = o.keyStepX;
    keyStepY = o.keyStepY;
    bmpCacheEnabled = o.bmpCacheEnabled;
    payload = o.payload;
    noMemoryCapture = o.noMemoryCapture;
    viewPort = o.viewPort;
    mouseEnabled = o.mouseEnabled;
    rotated = o.rotated;
    SetId(o.id);
}

void CWidget::InvalidateScreenRectFromDisplay(WRect* r, bool) {
    InvalidateScreenArea(r);
}

void CWidget::GetTransformRect(WRect* out) {
    *out = transformRect;
}

void CWidget::SetTransformRect(WRect* r) {
    transformRect = *r;
}

int CWidget::InvalidateRectAsScreen(WRect* screenRect, CFrameSurface* s) {
    if (container != nullptr && zoom != 1.0f) {
        // A zoomed widget shows its own and its children's pictures stretched, not where
        // their rectangles say: what changes inside it is repainted over all of it.
        WRect all;
        GetRectAsScreen(&all);
        UnionRect(&all, &all, screenRect);
        all.z = 0;
        container->InvalidateRectAsScreen(&all, s);
        return 0;
    }
    if (container != nullptr) {
        container->InvalidateRectAsScreen(screenRect, s);
        return 0;
    }
    if (displayManage == nullptr || !displayManage->IsDisplayReady()) {
        return -1;
    }
    // A subtree taken out of the tree is no root: it must not paint over the window.
    if (displayManage->root != nullptr &&
        displayManage->root != static_cast<CWidgetDisplayInterface*>(this)) {
        return -1;
    }
    if (s == nullptr) {
        s = displayManage->BeginPaint(screenRect);
        if (s == nullptr) {
            return -1;
        }
    }
    s->SetClipRect(screenRect);
    s->SetViewPort(screenRect);
    Draw(s);
    if (!s->IsMemorySurface()) {
        displayManage->EndPaint(s);
    }
    return 0;
}

CWidget* CWidget::GetRootContainer() {
    CWidget* w = this;
    while (w->GetContainer() != nullptr) {
        w = w->GetContainer();
    }
    return w;
}

int CWidget::InvalidateScreenArea(WRect* screenRect) {
    InvalidateRectAsScreen(screenRect, nullptr);
    return 0;
}

int CWidget::SetRect(WRect* r, bool) {
    const WRect n = *r;  // r may be one of our own members
    lastRect = n;
    // At any other zoom the rectangle is a scaled one; keeping it out of origRect stops repeated
    // zooms from adding up.
    if (zoom == 1.0f) {
        origRect = n;
    }
    // A move keeps the cached picture and only shifts it. The rectangle is in the container's
    // coordinates, so the container converts it to the screen.
    if (n.w == rect.w && n.h == rect.h) {
        if (container != nullptr && cacheBmp != nullptr) {
            WRect moved = n;
            container->ClientToScreen(&moved);
            cacheBmp->SetRect(&moved);
        }
    } else if (cacheBmp != nullptr) {
        contentDirty = true;
        delete cacheBmp;
        cacheBmp = nullptr;
    }
    rect = n;
    // Sent after rect is stored, because listeners such as CGhostWidget read the new place through
    // GetRect.
    SendModelEvent(WIDGET_EVENT_RECT_CHANGED, reinterpret_cast<intptr_t>(this));
    return 0;
}

void CWidget::SetRect(int x, int y, int w, int h) {
    WRect r(x, y, w, h);
    SetRect(&r, true);
}

int CWidget::GetRect(WRect* out) {
    *out = rect;
    return 0;
}

void CWidget::SetContainer(CContainerWidget* c) {
    container = c;
}

CContainerWidget* CWidget::GetContainer() {
    return container;
}

void CWidget::SetId(const char* text) {
    char* copy = nullptr;
    if (text != nullptr) {
        size_t n = std::strlen(text);
        copy = new char[n + 1];
        std::memcpy(copy, text, n + 1);
    }
    // Freed after the copy is made, so text may be the present id.
    delete[] id;
    id = copy;
}

bool CWidget::IsContinueWhileOutView() {
    return true;
}

int CWidget::GainFocus() {
    focused = true;
    if (container != nullptr) {
        container->OnChildGainFocus(this);
    }
    return 0;
}

int CWidget::LostFocus() {
    focused = false;
    return 0;
}

int CWidget::IsFocus() {
    return focused ? 1 : 0;
}

void CWidget::GetViewPort(WRect* out) {
    // Width 0 means that no view port was set; the whole widget at its own origin is used.
    if (viewPort.w != 0) {
        *out = viewPort;
        return;
    }
    GetRect(out);
    out->x = 0;
    out->y = 0;
}

void CWidget::HandleModelEvent(ModelEvent*) {}

bool CWidget::SetViewPort(WRect* r) {
    WRect m;
    GetRect(&m);
    if (r->x < 0 || r->y < 0) {
        return false;
    }
    // Sums in 64 bits, so a huge rectangle cannot wrap round and pass. A refused one leaves the
    // old view port.
    if (int64_t(r->x) + r->w > m.w || int64_t(r->y) + r->h > m.h) {
        return false;
    }
    viewPort = *r;
    return true;
}

void CWidget::SetKeyScrollStep(int x, int y) {
    assert(x > 0 && y > 0);
    keyStepX = x;
    keyStepY = y;
}

bool CWidget::Scroll(int dx, int dy) {
    WRect v, before, picture;
    GetViewPort(&v);
    before = v;
    ClientToScreen(&before);  // where it stands now, before the viewport moves
    GetRectAsScreen(&picture);
    v.x += dx;
    v.y += dy;
    v.w -= dx;
    v.h -= dy;
    if (!SetViewPort(&v)) {
        return false;
    }
    InvalidateContent(nullptr);
    // The widget's own picture moves with the offset, out of the place it had and into
    // one it did not have: both are painted again.
    WRect moved;
    GetRectAsScreen(&moved);
    UnionRect(&picture, &picture, &moved);
    picture.z = 0;
    InvalidateRectAsScreen(&picture, nullptr);
    // A viewport that shrank gives back a band to what lies under the widget.
    if (v.w < before.w || v.h < before.h) {
        before.z = 0;
        InvalidateRectAsScreen(&before, nullptr);
    }
    return true;
}

CDisplayManage* CWidget::GetDisplayManage() {
    return displayManage;
}

void CWidget::SetDisplayManage(CDisplayManage* d) {
    displayManage = d;
}

bool CWidget::HandleKeyDown(unsigned, unsigned, unsigned) {
    return true;
}

void CWidget::GetRectAsScreen(WRect* out) {
    GetRect(out);
    // ClientToScreen adds the widget's own position, so it must not be in the start point.
    out->x = 0;
    out->y = 0;
    ClientToScreen(out);
}

int CWidget::InvalidateContent(CFrameSurface* s) {
    WRect v;
    GetViewPort(&v);
    contentDirty = true;
    DropRotationPictures();
    ClientToScreen(&v);
    InvalidateRectAsScreen(&v, s);
    // The reflection shows this content too.
    if (ghostWidget != nullptr && ghostWidget != this) {
        ghostWidget->InvalidateContent(nullptr);
    }
    return 0;
}

int CWidget::Move(WRect*) {
    return 0;
}

int CWidget::Move(int, int) {
    return 0;
}

int CWidget::SetBackgroundColor(int colour) {
    bkColor = colour;
    return 0;
}

int CWidget::ExtendBoundary(WRect*) {
    return 0;
}

void CWidget::UpdateMove(void*) {}

CMemBitmap* CWidget::GetBitMap() {
    return nullptr;
}

int CWidget::SetAlpha(int a) {
    alpha = a;
    return 0;
}

int CWidget::GetAlpha() {
    return alpha;
}

int CWidget::SetVisible(bool v) {
    visible = v;
    return 0;
}

int CWidget::ClientToScreen(int* x, int* y, int* z) {
    for (CWidget* w = this; w != nullptr; w = w->GetContainer()) {
        if (w->paintOriginSet) {
            *x += w->paintOrigin.x;
            *y += w->paintOrigin.y;
            if (z != nullptr) {
                *z += w->paintOrigin.z;
            }
            break;
        }
        WRect r, v;
        w->GetRect(&r);
        w->GetViewPort(&v);
        *x = *x - v.x + r.x;
        *y = *y - v.y + r.y;
        if (z != nullptr) {
            *z += r.z;
        }
    }
    return 0;
}

int CWidget::ClientToScreen(WRect* r) {
    return ClientToScreen(&r->x, &r->y, &r->z);
}

int CWidget::ClientToScreen(WPoint* p) {
    return ClientToScreen(&p->x, &p->y, &p->z);
}

int CWidget::ScreenToClient(int* x, int* y, int*) {
    int ox = 0, oy = 0, oz = 0;
    // Converts the point (0, 0) and subtracts the result, which works because the way to the
    // screen is a pure shift. The third parameter is ignored.
    ClientToScreen(&ox, &oy, &oz);
    *x -= ox;
    *y -= oy;
    return 0;
}

int CWidget::ScreenToClient(WRect* r) {
    return ScreenToClient(&r->x, &r->y, nullptr);
}

bool CWidget::TestPoint(WPoint* screenPt) {
    WPoint p = *screenPt;
    if (rotated) {
        float x = float(p.x), y = float(p.y);
        ConvertPPointTo2DPoint(x, y);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return false;
        }
        p.x = vexo::widgets::SaturatedInt(x);
        p.y = vexo::widgets::SaturatedInt(y);
    }
    WRect r;
    GetRectAsScreen(&r);
    return CRectOp::IsPtIn(&p, &r);
}

void CWidget::Zoom(float factor) {
    // No picture can be made for these: refused, nothing changes.
    if (!std::isfinite(factor) || factor <= 0.0f || factor > vexo::widgets::kMaxZoom) {
        return;
    }
    if (ghostWidget != nullptr) {
        ghostWidget->Zoom(factor);
    }
    zoom = factor;
    // Where the picture is on the screen (a viewport of the widget's own shifts it).
    WRect before;
    GetRectAsScreen(&before);
    const double nw = double(origRect.w) * factor;
    const double nh = double(origRect.h) * factor;
    using vexo::widgets::SaturatedInt;
    WRect n(SaturatedInt(double(origRect.x) - (nw - double(origRect.w)) / 2),
            SaturatedInt(double(origRect.y) - (nh - double(origRect.h)) / 2), SaturatedInt(nw),
            SaturatedInt(nh));
    SetRect(&n, true);
    if (container == nullptr) {
        return;  // nothing to repaint through (a ghost not placed in a container yet)
    }
    // Both places: the rectangle may have changed since the last zoom (a restored turn, a
    // host's SetRect), so the factors do not tell which one is the larger.
    WRect after, larger;
    GetRectAsScreen(&after);
    UnionRect(&larger, &before, &after);
    larger.z = 0;
    container->InvalidateRectAsScreen(&larger, nullptr);
}

int CWidget::InvalidateClientArea(WRect*) {
    // Repaints without setting contentDirty, unlike InvalidateContent.
    WRect v;
    GetViewPort(&v);
    ClientToScreen(&v);
    InvalidateRectAsScreen(&v, nullptr);
    return 0;
}

void CWidget::SetAnimateBmp(CMemBitmap* b) {
    // Takes over b and deletes the former bitmap.
    delete animateBmp;
    animateBmp = b;
    assert(container != nullptr);
    if (b == nullptr || container == nullptr) {
        return;
    }
    WRect r;
    b->GetRect(&r);
    // The bitmap carries a screen rectangle, which becomes the widget's place in its container.
    container->ScreenToClient(&r);
    SetRect(&r, true);
}

bool CWidget::HandleKeyEvent(int code, WKEY_EVENT_T* k, int) {
    if (code == WEVENT_KEY_DOWN) {
        HandleKeyDown(k->key, k->repeat, k->flags);
    }
    return true;
}

int CWidget::HandleEvent(int code, intptr_t data, int extra) {
    vexo::widgets::DispatchScope scope;
    if (vexo::widgets::RouteToCapture(code, data, extra)) {
        return 0;
    }
    if (!visible) {
        // A hidden widget (and so everything inside it) takes no input: a click on the
        // place where it would be belongs to what is shown there.
        return -1;
    }
    if (data == 0) {
        // No record: nothing to read. A mouse event without a point is for no widget.
        return code >= WEVENT_MOUSE_DOWN && code <= WEVENT_MOUSE_MOVE ? -1 : 0;
    }
    if (code == WEVENT_KEY_DOWN || code == WEVENT_KEY_UP) {
        WKEY_EVENT_T copy = *reinterpret_cast<const WKEY_EVENT_T*>(data);
        HandleKeyEvent(code, &copy, extra);
    }
    if (code < WEVENT_MOUSE_DOWN || code > WEVENT_MOUSE_MOVE) {
        return 0;
    }
    if (!mouseEnabled) {
        return -1;
    }
    WPoint p = *reinterpret_cast<const WPoint*>(data);
    WPoint c = p;
    ScreenToClient(&c.x, &c.y, nullptr);
    WRect v;
    GetViewPort(&v);
    if (!CRectOp::IsPtIn(&c, &v)) {
        return -1;
    }
    HandleMouseEvent(code, &p, extra);
    return 0;
}

bool CWidget::HandleMouseEvent(int code, WPoint* screenPt, int) {
    if (!dragMoveEnabled) {
        return true;
    }
    if (code == WEVENT_MOUSE_UP) {
        dragging = false;
        vexo::widgets::ReleaseMouse(this);
    }
    if (code == WEVENT_MOUSE_DOWN) {
        if (dragging) {
            dragging = false;
            vexo::widgets::ReleaseMouse(this);
            return false;
        }
        dragging = true;
        // The moves and the release come here until the drag ends, wherever they are.
        vexo::widgets::CaptureMouse(this);
    }
    if (code == WEVENT_MOUSE_MOVE && dragging) {
        WRect r;
        GetRect(&r);
        r.x += screenPt->x - lastMousePt.x;
        r.y += screenPt->y - lastMousePt.y;
        SetRect(&r, true);
        if (container != nullptr) {
            container->InvalidateClientArea(nullptr);
        }
    }
    lastMousePt = *screenPt;
    return true;
}

int CRectOp::ConvertToClientCoord(CWidget* widget, WPoint* point) {
    WRect r;
    widget->GetRect(&r);
    // Goes one level only, from the container's coordinates to the widget's, and leaves the view
    // port out.
    point->x -= r.x;
    point->y -= r.y;
    return 0;
}
