// A row of host-owned items seen in perspective like cards: the focus item faces the
// viewer, the others are turned aside; clicking another item scrolls one step and turns
// the old focus away and the new one in.
//
// Threads: UI thread; the turns step on the timer thread and reach the items as widget
// work on the UI thread (animate_engine.h).
#pragma once

#include "vexo/core/export.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

class VEXO_API C3DListWidget : public CContainerWidget {
  public:
    C3DListWidget();
    // Stops hearing the engine; the items are left alone.
    ~C3DListWidget() override;

    int CustDraw(CFrameSurface* s) override { return CContainerWidget::CustDraw(s); }
    using CContainerWidget::SetRect;
    int SetRect(WRect* r, bool flag) override;
    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;
    void HandleModelEvent(ModelEvent*) override {}
    bool Scroll(int dx, int dy) override;
    bool HandleKeyDown(unsigned, unsigned, unsigned) override { return true; }

    // Appended operations, in this order.
    // Inserts and places item (-1 appends): false when there is no child at position.
    virtual bool AddItem(CWidget* item, int position);
    // Sends WIDGET_EVENT_ITEM_SELECTED with this widget's address.
    virtual void HandleItemSelected(CWidget* previous, CWidget* current);
    // Turns every item to its place around the focus item; nothing is repainted.
    virtual void ReCalLayout(bool turnFocus);
    virtual void SetFocusItem(CWidget* item) { focusItem = item; }
    virtual CWidget* GetItem(WPoint* screenPt);
    // One scroll step and the two turns (from away, to in).
    virtual void PlayItemSwitchAnimation(CWidget* from, CWidget* to);

    CWidget* GetSelectedItem() { return focusItem; }

    int itemStepDivisor = 6;
    int firstItemY = 10;
    int sideAngle = 40;
    float distanceFactor = 3.0f;
    float originZFactor = 0.0f;
    float originXFactor = 1.0f;
    CContainerWidget itemContainer;
    CBackGroundWidget bkWidget;
    CWidget* focusItem = nullptr;
    CWidget* prevShownItem = nullptr;
    CWidget* shownItem = nullptr;
};
