// A horizontal bar of host-owned items over a reflective floor: each item gets a
// reflection, bounces when the mouse moves onto it, and a release announces it. Also the
// two mirror classes of the family, which have almost no behaviour.
//
// Threads: UI thread; the bounces step on the timer thread and move the items as widget
// work on the UI thread (animate_engine.h).
#pragma once

#include <vector>

#include "vexo/core/export.h"
#include "vexo/core/objlist.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/ghost_widget.h"

class VEXO_API CBarWidget : public CContainerWidget {
  public:
    CBarWidget();
    // Stops hearing the engine and frees the reflections it made. The items are left
    // alone; an item deleted while it stands in the bar leaves it first (RemoveItem).
    ~CBarWidget() override;

    int CustDraw(CFrameSurface* s) override { return CContainerWidget::CustDraw(s); }
    using CContainerWidget::SetRect;
    int SetRect(WRect* r, bool flag) override;
    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;
    void HandleModelEvent(ModelEvent*) override {}

    // Appended operations, in this order.
    // Inserts and places item with a reflection under it: false when there is no child
    // at position.
    virtual bool AddItem(CWidget* item, int position);
    // Sends WIDGET_EVENT_ITEM_SELECTED with the bar's address.
    virtual void HandleItemSelected(CWidget* previous, CWidget* current);

    CWidget* GetSelectedItem() { return hoverItem; }
    // Takes item and its reflection out of the bar (the reflection is freed, the item
    // left to the host) and repaints the bar; the items after it keep their places.
    // False when item is not one of the bar's items.
    bool RemoveItem(CWidget* item);

    int itemGap = 10;
    int itemTop = 10;
    CContainerWidget itemContainer;
    CBackGroundWidget bkWidget;
    CWidget* hoverItem = nullptr;
    CWidget* prevSelected = nullptr;
    CWidget* lastSelected = nullptr;

  private:
    // Takes g out of the bar and frees it.
    void DropReflection(CGhostWidget* g);

    std::vector<CGhostWidget*> reflections_;  // owned
};

class VEXO_API CMirrorBarWidget : public CWidget {
  public:
    // Frees the list's nodes (not the widgets).
    ~CMirrorBarWidget() override { mirrorList.clear(); }
    int CustDraw(CFrameSurface*) override { return 0; }
    void HandleModelEvent(ModelEvent*) override {}
    // Lists w (not owned); true.
    virtual bool MirrorMirror(CWidget* w);

    CObjList mirrorList;
};

class VEXO_API CMirrorContainer : public CContainerWidget {
  public:
    bool HandleMouseEvent(int, WPoint*, int) override { return true; }
    virtual CWidget* GetSelectedItem() { return nullptr; }
    virtual void HandleItemSelected(CWidget*) {}
    static void HandleAnimateListener(void*, ModelEvent*) {}

    CContainerWidget inner;  // constructed and destroyed, never used
};
