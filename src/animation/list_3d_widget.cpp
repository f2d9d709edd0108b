/*
 * Shows a row of overlapping items in which the focused one faces front and its neighbours are
 * turned by sideAngle. A button release stores the item under the pointer in focusItem and then
 * plays the switch, in that order because ReCalLayout reads focusItem. The switch scrolls by one
 * step, lays out the row and starts two rotations, one for the item losing focus and one for the
 * item gaining it.
 */
#include "vexo/animation/list_3d_widget.h"

#include <algorithm>

#include "animation/item_area.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_record.h"

using vexo::animation::NewRecord;

C3DListWidget::C3DListWidget() {
    InsertWidget(&itemContainer, ZORDER_NORMAL);
    InsertWidget(&bkWidget, ZORDER_BACKGROUND);
}

C3DListWidget::~C3DListWidget() {
    // The listener is withdrawn first, so the engine does not call into a widget that is being
    // taken apart.
    vexo::animation::GetAnimateEngine()->RemoveAnimateListener(&listener);
    RemoveWidget(&bkWidget);
    RemoveWidget(&itemContainer);
}

int C3DListWidget::SetRect(WRect* r, bool flag) {
    const WRect view = vexo::animation::ItemView(*r);
    CContainerWidget::SetRect(r, flag);
    // The view starts at (0, 0), so setting a rectangle also undoes earlier scrolling.
    vexo::animation::ShowItemArea(itemContainer, bkWidget, bkColor, view,
                                  vexo::animation::RowItemArea(itemContainer, view));
    return 0;
}

bool C3DListWidget::AddItem(CWidget* item, int position) {
    WRect placed;
    // Items overlap: after one at x 0 with width 200, a divisor of 4 puts the next at 50. No tilt
    // is set here; that takes a ReCalLayout call.
    return vexo::animation::PlaceRowItem(
        itemContainer, item, position, 0, firstItemY,
        [this](const WRect& before) { return before.x + before.w / itemStepDivisor; }, placed);
}

void C3DListWidget::HandleItemSelected(CWidget*, CWidget*) {
    SendModelEvent(WIDGET_EVENT_ITEM_SELECTED, reinterpret_cast<intptr_t>(this));
}

void C3DListWidget::ReCalLayout(bool turnFocus) {
    CWidget* first = itemContainer.firstChild;
    if (!first) {
        return;
    }
    WRect fr;
    first->GetRect(&fr);
    const int w = fr.w, h = fr.h;
    const float d = float(h) * distanceFactor;
    if (!focusItem) {
        for (CWidget* c = first; c; c = c->next) {
            c->viewDistance = d;
            WPoint o(0, 0);
            c->RotateY(&o, float(-sideAngle));
        }
        return;
    }
    const int oz = int(-float(h) * originZFactor);
    // Width 200 and a factor of 0.5 give x -100 on the left and 300 on the right, so the pivots
    // lie beyond the item's edges. The first item's size serves for the whole row.
    WPoint left(int(-float(w) * originXFactor), h / 2);
    left.z = oz;
    WPoint right(int(float(w) + float(w) * originXFactor), h / 2);
    right.z = oz;
    if (turnFocus) {
        WPoint o = left;
        focusItem->RotateY(&o, 0.0f);
    }
    // The keys given here are the layout's: an item inserted later must not renumber
    // them by list position (the focus item would no longer draw on top).
    focusItem->zOrder = ZORDER_TOPMOST;
    focusItem->listOrderZ = false;
    focusItem->viewDistance = d;
    // If ZORDER_NORMAL were 100, left neighbours would get 100, 99, 98 going outwards and right
    // ones 101, 100, 99, so the order falls with distance from the focus.
    unsigned z = ZORDER_NORMAL;
    for (CWidget* c = focusItem->prev; c; c = c->prev, --z) {
        c->viewDistance = d;
        c->zOrder = z;
        c->listOrderZ = false;
        WPoint o = left;
        c->RotateY(&o, float(-sideAngle));
    }
    z = ZORDER_NORMAL + 1;
    for (CWidget* c = focusItem->next; c; c = c->next, --z) {
        c->viewDistance = d;
        c->zOrder = z;
        c->listOrderZ = false;
        WPoint o = right;
        c->RotateY(&o, float(sideAngle));
    }
}

CWidget* C3DListWidget::GetItem(WPoint* screenPt) {
    return itemContainer.GetWidget(screenPt, nullptr);
}

bool C3DListWidget::Scroll(int dx, int dy) {
    if (!vexo::animation::ScrollItemView(itemContainer, dx, dy)) {
        return false;
    }
    InvalidateContent(nullptr);
    return true;
}

bool C3DListWidget::HandleMouseEvent(int code, WPoint* screenPt, int) {
    if (code != WEVENT_MOUSE_UP) {
        return true;
    }
    CWidget* old = focusItem;
    focusItem = GetItem(screenPt);
    if (focusItem) {
        PlayItemSwitchAnimation(old, focusItem);
    }
    prevShownItem = shownItem;
    shownItem = focusItem;
    if (prevShownItem != shownItem) {
        HandleItemSelected(prevShownItem, shownItem);
    }
    return true;
}

void C3DListWidget::PlayItemSwitchAnimation(CWidget* from, CWidget* to) {
    if (!from || !to || from == to) {
        return;
    }
    WRect rf, rt;
    from->GetRect(&rf);
    to->GetRect(&rt);
    const bool rightwards = rf.x < rt.x;
    const int step = rf.w / itemStepDivisor;
    Scroll(rightwards ? step : -step, 0);
    InvalidateContent(nullptr);
    // Passing false leaves the new focus item's angle to the rotation started below.
    ReCalLayout(false);
    const float s = float(sideAngle) / 2.0f;
    // With sideAngle 60, s is 30 and a is 60 / 6 - 0.5 = 9.5; they go into the record with
    // opposite signs, both flipped for a leftward switch.
    const float a = float(sideAngle) / (2.0f * 3.0f) - 0.5f;
    const float side = float(sideAngle);
    const int outside = int(-float(rf.w) * originXFactor);
    const int beyond = int(float(rf.w) + float(rf.w) * originXFactor);
    struct Turn {
        CWidget* w;
        float start, end;
        int origX;
        bool repaint;
    };
    // Going rightwards with sideAngle 60, the old item turns from 0 to -60 and the new one from 60
    // to 0. Angles and pivots match those ReCalLayout gives the left and right sides, so with
    // items of one size a later layout causes no jump.
    const Turn turns[2] = {
        {from, 0, rightwards ? -side : side, rightwards ? outside : beyond, false},
        {to, rightwards ? side : -side, 0, rightwards ? beyond : outside, true},
    };
    for (const Turn& t : turns) {
        CAnimateThread* seq = vexo::animation::CreateUiHeardAnimateThread(&listener);
        auto* p = NewRecord<ANIMATE_3D_ROTATE_WIDGET_PARAM_T>(seq, rightwards ? -s : s,
                                                              rightwards ? a : -a);
        p->widget = t.w;
        p->startAngle = t.start;
        p->endAngle = t.end;
        p->origX = t.origX;
        p->origY = rf.h / 2;
        p->startZ = p->endZ = float(int(-float(rf.h) * originZFactor));
        p->repaintContainer = t.repaint;
        Add3DRotateWidgetFrame(p);
        StartThread(seq);
    }
}
