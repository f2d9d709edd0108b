// The vertical list of host widgets: hover mask, drag to reorder with animated docking,
// and animated removal.
#include "vexo/animation/list_widget.h"

#include <algorithm>
#include <cstring>

#include "animation/item_area.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_record.h"
#include "vexo/core/memory.h"
#include "vexo/widgets/mouse_capture.h"

using vexo::animation::NewRecord;

CListWidget::CListWidget() {
    InsertWidget(&itemContainer, ZORDER_NORMAL);
    InsertWidget(&bkWidget, ZORDER_BACKGROUND);
    InsertWidget(&maskWidget, ZORDER_TOPMOST);
    maskWidget.SetBackgroundColor(255);
}

// The listener comes off the engine first, so that a slide ending later does not report to a
// destroyed list. Slides still running do not need bgSurface, because each photo carries its own
// copy of the part it crosses.
CListWidget::~CListWidget() {
    vexo::animation::GetAnimateEngine()->RemoveAnimateListener(&listener);
    vexo::animation::ForgetWidget(this);
    delete bgSurface;
    RemoveWidget(&maskWidget);
    RemoveWidget(&bkWidget);
    RemoveWidget(&itemContainer);
}

// Takes the maximum over all items instead of reading the last child, because order and place can
// differ: a dragged item goes to the end of the order wherever it is drawn. Items at 0 and 40,
// each 40 high, give 80; an empty list gives 0.
int CListWidget::ItemsBottom() {
    int bottom = 0;
    for (CWidget* c = itemContainer.firstChild; c; c = c->next) {
        WRect r;
        c->GetRect(&r);
        bottom = std::max(bottom, r.y + r.h);
    }
    return bottom;
}

int CListWidget::SetRect(WRect* r, bool flag) {
    // The view is worked out from r before the base class receives the same non-const pointer.
    // With a view 300 high and items reaching down to 420, the area becomes 420 high.
    const WRect view = vexo::animation::ItemView(*r);
    CContainerWidget::SetRect(r, flag);
    WRect area = view;
    area.h = std::max(view.h, ItemsBottom());  // the items keep the room they need
    vexo::animation::ShowItemArea(itemContainer, bkWidget, bkColor, view, area);
    return 0;
}

// The item keeps its height but gets a new place and width. Below a previous item at y 80 that is
// 40 high it lands at y 120, with that item's x and width. Returns 0 when the container refuses
// the insertion.
int CListWidget::AddItem(CWidget* item, int position) {
    WRect l;
    itemContainer.GetRect(&l);
    WRect r;
    item->GetRect(&r);
    if (!itemContainer.InsertWidget(position, item)) {
        return 0;
    }
    // The neighbour can be read only after the insertion, which is what links the item into the
    // order.
    if (CWidget* p = item->prev) {
        WRect pr;
        p->GetRect(&pr);
        r.x = pr.x;
        r.y = pr.y + pr.h;
        r.w = pr.w;
    } else {
        r.x = 0;
        r.y = 0;
        r.w = l.w;
    }
    item->SetRect(&r, /*flag=*/true);
    if (l.h < r.y + r.h) {
        l.h = r.y + r.h;
        itemContainer.SetRect(&l, /*flag=*/true);
    }
    return 1;
}

// Returns null when no surface can be made, which SlidePhoto accepts. travel is in screen
// coordinates and must cover both ends of the slide, since the copied background is what repaints
// the places the photo leaves.
CMemoryFrameSurface* CListWidget::Photograph(CWidget* w, const WRect& travel) {
    CMemoryFrameSurface* photo = w->CreateMemoryFrameSurface(nullptr, /*flag=*/false);
    if (photo && bgSurface) {
        // The photo's own copy of the background along its way: the list (and its
        // background picture) may go while the photo still slides.
        WRect b, area;
        bgSurface->GetRect(&b);
        if (IntersectRect(&area, &b, &travel)) {
            CMemBitmap* copy = bgSurface->CopySurface(&area);
            photo->AddGarbage(copy);
            photo->AddBackGround(&area, copy);
        }
    }
    return photo;
}

CWidget* CListWidget::MaskedItem() {
    CWidget* m = maskWidget.GetMaskedWidget();
    if (m && itemContainer.GetWidgetIndex(m) < 0) {
        // Removed (and perhaps deleted) since it was masked: never touched again.
        maskWidget.maskedWidget = nullptr;
        return nullptr;
    }
    return m;
}

// Builds one animation thread holding an optional wait and then the photo's move, in screen
// coordinates. w is the widget to place when the slide ends, or null if there is none. False means
// that there was no photo or no move record, and the caller then has to place the widget itself.
bool CListWidget::SlidePhoto(CMemoryFrameSurface* photo, CWidget* w, int fromX, int fromY, int toX,
                             int toY, int waitTicks, float accel) {
    if (!photo) {
        return false;  // the display is not ready: nothing to slide
    }
    CAnimateThread* t = vexo::animation::CreateUiHeardAnimateThread(&listener);
    if (waitTicks > 0) {
        auto* wait = NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
        if (wait) {
            wait->ticks = waitTicks;
            wait->widget = w;
            if (!AddTickTickFrame(wait)) {
                VEXO_FREE(wait);
            }
        }
    }
    auto* m = NewRecord<ANIMATE_MOVE_PARAM_T>(t, 1.0f, accel);
    const bool added = m != nullptr;
    if (m) {
        m->surface = photo;
        m->widget = w;
        m->fromX = fromX;
        m->fromY = fromY;
        m->toX = toX;
        m->toY = toY;
        if (!AddMoveFrame(m)) {
            VEXO_FREE(m);
        }
    }
    if (!added) {
        delete photo;  // never handed to a frame
    }
    StartThread(t);
    return added;
}

// Only pictures slide: the item leaves the container at once, while each follower stays put until
// its photo arrives and HandleModelEvent places it. The item's screen rectangle and its photo must
// be taken before it is unlinked. The item itself is not deleted here.
int CListWidget::RemoveItem(CWidget* item) {
    if (!itemContainer.Holds(item)) {
        return 0;  // not one of ours: its own container's list must stay as it is
    }
    // Read before the removal, which unlinks the item from its neighbours.
    CWidget* follower = item->next;
    WRect s;
    item->GetRectAsScreen(&s);
    if (maskWidget.GetMaskedWidget() == item) {
        maskWidget.Mask(nullptr, 0);
        maskWidget.maskedWidget = nullptr;
        maskWidget.InvalidateContent(nullptr);
    }
    // The background is captured at the first removal and then kept for later ones, until the list
    // is destroyed.
    if (!bgSurface) {
        bgSurface = bkWidget.CreateMemoryFrameSurface(nullptr, /*flag=*/false);
    }
    WRect out(s.x, s.y, s.w * 2, s.h);  // from its place to one width to the right
    // The null widget makes HandleModelEvent ignore the end of this slide, as the item has no
    // place to return to.
    SlidePhoto(Photograph(item, out), nullptr, s.x, s.y, s.x + s.w, s.y, 0, 10.0f);
    itemContainer.RemoveWidget(item);
    for (CWidget* f = follower; f; f = f->next) {
        WRect ft;
        f->GetRectAsScreen(&ft);
        // Covers the follower's old and new places together. With a removed height of 40, a
        // follower at y 120 that is 50 high gives a strip from 80 to 170.
        WRect up(ft.x, ft.y - s.h, ft.w, ft.h + s.h);
        if (!SlidePhoto(Photograph(f, up), f, ft.x, ft.y, ft.x, ft.y - s.h, 10, 0.2f)) {
            // Nothing to show the glide with: the follower moves up at once.
            WRect r;
            f->GetRect(&r);
            r.y -= s.h;
            f->SetRect(&r, /*flag=*/true);
        }
    }
    // The items' area gives back the removed item's room (not below the list's height).
    WRect l, mine;
    itemContainer.GetRect(&l);
    GetRect(&mine);
    // With a list 300 high, an area of 420 and a removed item of 40, the area shrinks to 380. A
    // view scrolled to 100 is then pulled back to 80, the last offset at which 300 rows still fit.
    const int h = std::max(mine.h, l.h - s.h);
    if (h != l.h) {
        WRect v;
        itemContainer.GetViewPort(&v);
        v.y = std::max(0, std::min(v.y, h - v.h));
        l.h = h;
        itemContainer.SetRect(&l, /*flag=*/true);
        itemContainer.SetViewPort(&v);
    }
    return 1;
}

int CListWidget::RemoveItem(int position) {
    CWidget* item = itemContainer.GetWidget(position);
    return item ? RemoveItem(item) : 0;
}

CWidget* CListWidget::GetItem(WPoint* screenPt) {
    return itemContainer.GetWidget(screenPt, nullptr);
}

bool CListWidget::Scroll(int dx, int dy) {
    if (!vexo::animation::ScrollItemView(itemContainer, dx, dy)) {
        return false;
    }
    InvalidateContent(nullptr);
    return true;
}

// Puts the real widget where its photo stopped. Glides are skipped by their kind, since their
// controller moves the widget itself. The length is checked before the data is read as an end
// record.
void CListWidget::HandleModelEvent(ModelEvent* e) {
    if (e->type != ANIMATE_EVENT_THREAD_END || e->length < int(sizeof(ANIMATE_THREAD_END_T))) {
        return;
    }
    const auto* end = reinterpret_cast<const ANIMATE_THREAD_END_T*>(e->data);
    ANIMATE_PARAM_T_struct* p = end->param;
    if (p->kind != ANIMATE_KIND_MOVE || !p->widget) {
        return;
    }
    auto* m = static_cast<ANIMATE_MOVE_PARAM_T*>(p);
    CWidget* w = p->widget;
    const int x = m->toX, y = m->toY;
    // Heard on the UI thread (CreateUiHeardAnimateThread); a widget destroyed since is
    // no longer named by the record.
    CContainerWidget* c = w->GetContainer();
    if (!c) {
        return;  // taken out of the list meanwhile
    }
    {
        WRect r, old;
        w->GetRect(&r);
        // The old screen rectangle is taken before SetRect, so that the vacated place can still be
        // repainted afterwards.
        w->GetRectAsScreen(&old);
        WRect at(x, y, 0, 0);
        c->ScreenToClient(&at);
        r.x = at.x;
        r.y = at.y;
        w->SetRect(&r, /*flag=*/true);
        w->SetVisible(true);
        w->InvalidateContent(nullptr);
        // The place it left shows what is there now, not the item's old picture.
        old.z = 0;
        c->InvalidateRectAsScreen(&old, nullptr);
    }
}

// A press arms the drag, the first move after it lifts the item under the pointer, and the release
// docks it. Without a drag, moves only shift the hover mask. A release that ends a drag returns
// false.
bool CListWidget::HandleMouseEvent(int code, WPoint* screenPt, int) {
    WPoint p = *screenPt;
    if (code == WEVENT_MOUSE_UP) {
        // The hit test and the selection come before docking, so they see the dragged item where
        // it was dropped.
        selectedItem = GetItem(&p);
        if (selectedItem) {
            HandleItemSelected(selectedItem);
        }
        if (floatItem) {
            DockFloatWidget();
            floatItem->SetAlpha(255);
            // Opaque again on the window too: a glide home repaints it as it moves, but
            // an item dropped where it was has no glide.
            floatItem->InvalidateContent(nullptr);
            dockTarget = nullptr;
        }
        floatItem = nullptr;
        if (dragging) {
            dragging = false;
            return false;
        }
    } else if (code == WEVENT_MOUSE_DOWN) {
        if (dragging) {
            dragging = false;
            return false;
        }
        dragging = true;
        lastMousePt = p;
        vexo::widgets::CaptureMouse(this);  // the drag's moves and release, wherever
    } else if (code == WEVENT_MOUSE_MOVE) {
        if (dragging) {
            if (!floatItem) {
                floatItem = GetItem(&p);
                if (floatItem) {
                    floatItem->SetAlpha(100);
                    // Reinserting the item on top draws it over the others and also takes it out
                    // from between its neighbours, so their prev links describe the list without
                    // it. DockFloatWidget later finds its new index from its height on screen.
                    itemContainer.RemoveWidget(floatItem);
                    itemContainer.InsertWidget(floatItem, ZORDER_TOPMOST);
                }
            }
            if (floatItem) {
                if (maskWidget.IsVisible()) {
                    maskWidget.SetVisible(false);
                    maskWidget.InvalidateContent(nullptr);
                }
                HandleFloatItemMove(p);
            }
        } else {
            CWidget* h = itemContainer.GetWidget(&p, nullptr);
            CWidget* m = MaskedItem();
            if (h != m) {
                maskWidget.Mask(h, 80);
                if (m) {
                    m->InvalidateContent(nullptr);
                }
            }
        }
    }
    lastMousePt = p;
    return true;
}

// Gives the place directly beneath the previous item, or y 0 with the item's own x for the first
// one. It does not allow for the lifted item, so callers add that item's height where it is
// needed.
void CListWidget::GetDockPosition(CWidget* item, int& x, int& y) {
    if (CWidget* p = item->prev) {
        WRect pr;
        p->GetRect(&pr);
        x = pr.x;
        y = pr.y + pr.h;
        return;
    }
    WRect r;
    item->GetRect(&r);
    x = r.x;
    y = 0;
}

// The item follows the pointer vertically, and the neighbour it touches moves the opposite way by
// the same amount, so the two trade places. If the item goes down 5 from 40, its neighbour at 80
// rises to 75.
void CListWidget::HandleFloatItemMove(WPoint& screenPt) {
    int dy = screenPt.y - lastMousePt.y;
    WRect r0;
    floatItem->GetRect(&r0);
    WRect r = r0;
    r.y += dy;
    if (r.y <= 0) {
        r.y = 0;
        // dy is cut along with the position, because the neighbour moves by it too: from y 3 with
        // a dy of -10, both use -3.
        dy = -r0.y;
    }
    int tx = r0.x, ty = r0.y + dy, tz = 0;
    int bx = r0.x, by = r0.y + dy + r0.h, bz = 0;
    itemContainer.ClientToScreen(&tx, &ty, &tz);
    itemContainer.ClientToScreen(&bx, &by, &bz);
    WPoint top(tx, ty), bottom(bx, by);
    CWidget* a = itemContainer.GetWidget(&top, floatItem);
    CWidget* b = itemContainer.GetWidget(&bottom, floatItem);
    floatItem->SetRect(&r, /*flag=*/true);
    CWidget* u = b ? b : a;
    // The neighbour just left snaps to its proper place. With a dock position of 40 it stays there
    // if the item is at 75, but goes to 80 if a 40 high item is at 35, leaving room above it.
    if (dockTarget && dockTarget != u) {
        WRect d;
        dockTarget->GetRect(&d);
        int x = 0, y = 0;
        GetDockPosition(dockTarget, x, y);
        if (y > r.y) {
            y += r.h;
        }
        if (d.y != y) {
            d.y = y;
            dockTarget->SetRect(&d, /*flag=*/true);
        }
    }
    if (u) {
        WRect ur;
        u->GetRect(&ur);
        ur.y -= dy;
        u->SetRect(&ur, /*flag=*/true);
    }
    itemContainer.InvalidateContent(nullptr);
    dockTarget = u;
}

// Takes container coordinates and converts them, because the line move works on the screen. The
// two points must differ, which both callers check.
void CListWidget::Glide(CWidget* w, int x0, int y0, int x1, int y1, float accel) {
    int z = 0;
    itemContainer.ClientToScreen(&x0, &y0, &z);
    itemContainer.ClientToScreen(&x1, &y1, &z);
    CAnimateThread* t = vexo::animation::CreateUiHeardAnimateThread(&listener);
    auto* m = NewRecord<ANIMATE_LINE_MOVE_WIDGET_PARAM_T>(t, 1.0f, accel);
    m->widget = w;
    m->fromX = x0;
    m->fromY = y0;
    m->toX = x1;
    m->toY = y1;
    AddLineMoveWidgetFrame(m);
    StartThread(t);
}

// The item is taken out first, so that the target's dock position and the index count are found
// without it.
void CListWidget::DockFloatWidget() {
    CWidget* f = floatItem;
    itemContainer.RemoveWidget(f);
    WRect fr;
    f->GetRect(&fr);
    if (CWidget* t = dockTarget) {
        WRect tr;
        t->GetRect(&tr);
        int x = 0, y = 0;
        GetDockPosition(t, x, y);
        if (tr.y > fr.y) {
            y += fr.h;
        }
        if (tr.y != y) {
            Glide(t, tr.x, tr.y, tr.x, y, 0.2f);
        }
    }
    int i = 0;
    CWidget* at = itemContainer.firstChild;
    for (; at; at = at->next, ++i) {
        WRect ar;
        at->GetRect(&ar);
        // The item goes before the first one whose top is level with or below its own: among tops
        // 0, 40 and 120, an item dropped at 75 gets index 2.
        if (ar.y >= fr.y) {
            break;
        }
    }
    itemContainer.InsertWidget(at ? i : -1, f);
    int x = 0, y = 0;
    GetDockPosition(f, x, y);
    if (y != fr.y) {
        Glide(f, fr.x, fr.y, fr.x, y, 1.0f);
    }
    // Dropped where it belongs: a glide from a point to itself would never end.
}
