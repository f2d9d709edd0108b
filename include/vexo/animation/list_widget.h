// A vertical list of host-owned widgets in a scrollable area: hover mask, drag to
// reorder with animated docking, and animated removal.
//
// Threads: UI thread. The end events of its animations arrive on the UI thread too
// (HandleModelEvent; vexo::animation::CreateUiHeardAnimateThread). The list lives in the
// animation layer because it drives the engine.
#pragma once

#include "vexo/core/export.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

// The empty interface of list items; the list does not require it.
class VEXO_API CListItemInterfae {
  public:
    virtual ~CListItemInterfae() = default;
};

class VEXO_API CListWidget : public CContainerWidget {
  public:
    CListWidget();
    // Deletes bgSurface; stops hearing the engine. The items are left alone (the host
    // removes and deletes them; vexo::animation::ForgetWidget first if they may move).
    ~CListWidget() override;

    // The list's rectangle; its items' area takes the list's size or what the items
    // need, whichever is larger.
    using CContainerWidget::SetRect;
    int SetRect(WRect* r, bool flag) override;
    bool IsContinueWhileOutView() override { return false; }
    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;
    // Kind 3 sequence ends that name a widget: the widget is placed at the record's end
    // point, shown and repainted (on the UI thread).
    void HandleModelEvent(ModelEvent* e) override;
    bool Scroll(int dx, int dy) override;
    bool HandleKeyDown(unsigned, unsigned, unsigned) override { return true; }

    // Appended operations, in this order.
    // Animated removal of the item at position: 0 when there is none, else 1.
    virtual int RemoveItem(int position);
    // Animated removal: the item's picture slides out to the right, the items below
    // wait 10 ticks and glide up (while the display is not ready they move up at once).
    // 0 (nothing changes) for null or a widget that is not an item of the list, else 1.
    // The items' area shrinks by the item's height (not below the list's own).
    virtual int RemoveItem(CWidget* item);
    // Inserts item before the one at position (-1 appends) under its predecessor: 1, or
    // 0 when there is no child at position.
    virtual int AddItem(CWidget* item, int position);
    virtual CWidget* GetItem(WPoint* screenPt);
    virtual void DockFloatWidget();
    // Where item belongs: under its predecessor (the first item at its x and y 0).
    virtual void GetDockPosition(CWidget* item, int& x, int& y);
    virtual void HandleFloatItemMove(WPoint& screenPt);
    virtual CWidget* GetSelectedItem() { return selectedItem; }
    // Called on every release over an item, after selectedItem is set; does nothing.
    virtual void HandleItemSelected(CWidget*) {}

    CContainerWidget itemContainer;
    CBackGroundWidget bkWidget;
    CMaskWidget maskWidget;
    CMemoryFrameSurface* bgSurface = nullptr;  // owned
    CWidget* selectedItem = nullptr;
    CWidget* floatItem = nullptr;
    CWidget* dockTarget = nullptr;

  private:
    // The item under the hover mask, or null when there is none or it has left the list.
    CWidget* MaskedItem();
    // Starts a sequence sliding photo (of w, or of a removed item with w null) from one
    // screen point to another after waitTicks ticks; false, and nothing started, without
    // a photo or a record.
    bool SlidePhoto(CMemoryFrameSurface* photo, CWidget* w, int fromX, int fromY, int toX, int toY,
                    int waitTicks, float accel);
    // The height the items need (their lowest bottom).
    int ItemsBottom();
    // A photograph of w with its own copy of the list's background over travel (the
    // screen rectangle it will slide through).
    CMemoryFrameSurface* Photograph(CWidget* w, const WRect& travel);
    // A started sequence gliding w from (x0, y0) to (x1, y1), client coordinates of
    // itemContainer.
    void Glide(CWidget* w, int x0, int y0, int x1, int y1, float accel);
};
