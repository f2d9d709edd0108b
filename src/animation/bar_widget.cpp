/*
 * Lays items out in a row with a mirrored ghost for each, bounces the item under the pointer and
 * reports selection changes. AddItem places an item and takes over its ghost; RemoveItem undoes
 * both, and BarsForgetWidget runs it on the live bars when a widget is destroyed. Mouse moves set
 * hoverItem and a button release copies it to lastSelected, so a selection depends on the moves
 * before it. Ghosts share the container with the items, so lookups have to tell them apart.
 */
#include "vexo/animation/bar_widget.h"

#include <algorithm>
#include <vector>

#include "animation/controller_factory.h"
#include "animation/item_area.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_record.h"
#include "vexo/core/intrusive_list.h"

using vexo::animation::NewRecord;

namespace {
// The bars that live, told when a widget is destroyed (UI thread only, like widgets).
std::vector<CBarWidget*>& LiveBars() {
    static std::vector<CBarWidget*> bars;
    return bars;
}
}  // namespace

namespace vexo::animation {
void BarsForgetWidget(CWidget* w) {
    // A bar may free reflections here, which are widgets too: walk a copy.
    const std::vector<CBarWidget*> bars = LiveBars();
    for (CBarWidget* b : bars) {
        b->RemoveItem(w);
    }
}
}  // namespace vexo::animation

CBarWidget::CBarWidget() {
    InsertWidget(&itemContainer, ZORDER_NORMAL);
    InsertWidget(&bkWidget, ZORDER_BACKGROUND);
    // An item deleted while it stands in the bar takes its reflection with it.
    vexo::animation::InstallWidgetGoneHook();
    LiveBars().push_back(this);
}

CBarWidget::~CBarWidget() {
    // Leaving the list comes first, so a widget destroyed during the teardown below does not lead
    // BarsForgetWidget back into this half-dismantled bar.
    std::erase(LiveBars(), this);
    vexo::animation::GetAnimateEngine()->RemoveAnimateListener(&listener);
    for (CGhostWidget* g : reflections_) {
        DropReflection(g);
    }
    reflections_.clear();
    RemoveWidget(&bkWidget);
    RemoveWidget(&itemContainer);
}

void CBarWidget::DropReflection(CGhostWidget* g) {
    itemContainer.RemoveWidget(g);
    // The source may have been given another ghost since, so its pointer is cleared only if it
    // still names this one.
    if (g->source && g->source->GetGhost() == g) {
        g->source->SetGhost(nullptr);
    }
    vexo::animation::ForgetWidget(g);
    delete g;
}

bool CBarWidget::RemoveItem(CWidget* item) {
    if (!item || item->IsGhost() || itemContainer.GetWidgetIndex(item) < 0) {
        return false;
    }
    WRect shown;
    itemContainer.GetRect(&shown);
    itemContainer.ClientToScreen(&shown);
    for (auto it = reflections_.begin(); it != reflections_.end(); ++it) {
        if ((*it)->source == item) {
            CGhostWidget* g = *it;
            reflections_.erase(it);
            DropReflection(g);
            break;
        }
    }
    itemContainer.RemoveWidget(item);
    vexo::animation::ForgetWidget(item);  // no bounce step reaches it afterwards
    // One widget can be hovered and selected at once, so all three pointers are checked; one left
    // behind would dangle after the item is destroyed.
    for (CWidget** named : {&hoverItem, &prevSelected, &lastSelected}) {
        if (*named == item) {
            *named = nullptr;
        }
    }
    shown.z = 0;
    InvalidateRectAsScreen(&shown, nullptr);
    return true;
}

int CBarWidget::SetRect(WRect* r, bool flag) {
    const WRect view = vexo::animation::ItemView(*r);
    CContainerWidget::SetRect(r, flag);
    vexo::animation::ShowItemArea(itemContainer, bkWidget, bkColor, view,
                                  vexo::animation::RowItemArea(itemContainer, view));
    return 0;
}

bool CBarWidget::AddItem(CWidget* item, int position) {
    WRect r;
    // With itemGap 10, an item following one at x 10 and width 50 lands at 10 + 50 + 10 = 70; with
    // no predecessor it starts at (itemGap, itemTop).
    if (!vexo::animation::PlaceRowItem(
            itemContainer, item, position, itemGap, itemTop,
            [this](const WRect& before) { return before.x + before.w + itemGap; }, r)) {
        return false;
    }
    auto* ghost = new CGhostWidget;
    ghost->SetMirrorPos(r.y + r.h + 1);
    ghost->AttachWidget(item);
    // The bar owns its reflections: out of the item's garbage list, into the bar's.
    vexo::core::IntrusiveList<vexo::core::ListLinks<CCommonObject, &CCommonObject::garbageNext,
                                                    &CCommonObject::garbagePrev>>
        garbage{item->garbageFirst, item->garbageLast, item->garbageCount};
    garbage.Unlink(ghost);
    reflections_.push_back(ghost);
    itemContainer.InsertWidget(0, ghost);
    return true;
}

void CBarWidget::HandleItemSelected(CWidget*, CWidget*) {
    SendModelEvent(WIDGET_EVENT_ITEM_SELECTED, reinterpret_cast<intptr_t>(this));
}

bool CBarWidget::HandleMouseEvent(int code, WPoint* screenPt, int) {
    // With A selected and B hovered, a release makes prevSelected A and lastSelected B and sends
    // the event. A second release on B makes both B and sends nothing; one with no hovered item
    // selects null.
    if (code == WEVENT_MOUSE_UP) {
        prevSelected = lastSelected;
        lastSelected = hoverItem;
        if (prevSelected != lastSelected) {
            HandleItemSelected(prevSelected, lastSelected);
        }
    }
    if (code != WEVENT_MOUSE_MOVE) {
        return true;
    }
    CWidget* old = hoverItem;
    hoverItem = itemContainer.GetWidget(screenPt, nullptr);
    if (!hoverItem || hoverItem == old) {
        return true;
    }
    if (hoverItem->IsGhost()) {
        hoverItem = nullptr;
        return true;
    }
    // An item still in motion gets no second bounce, and since hoverItem already names it, the
    // pointer has to leave and return to start one.
    if (hoverItem->IsAnimating()) {
        return true;
    }
    CAnimateThread* t = vexo::animation::CreateUiHeardAnimateThread(&listener);
    auto* p = NewRecord<ANIMATE_SIN_MOVE_WIDGET_PARAM_T>(t, 6.0f, 0.0f);
    p->widget = hoverItem;
    p->axis = 'Y';
    p->startAngle = 0;
    p->endAngle = 180;
    p->amplitude = float(itemTop);
    if (AddSinMoveWidgetFrame(p)) {
        StartThread(t);
    } else {
        // The record was not taken over, so it is freed here, and the engine drops the unstarted
        // thread before it is deleted.
        VEXO_FREE(p);
        vexo::animation::GetAnimateEngine()->RemoveAnimateThread(t);
        delete t;
    }
    return true;
}

bool CMirrorBarWidget::MirrorMirror(CWidget* w) {
    mirrorList.add(w);
    return true;
}
