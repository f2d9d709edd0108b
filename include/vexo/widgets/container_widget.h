// The widget that holds other widgets: a doubly linked child list threaded through the
// children's prev and next, drawing and hit testing by z-order key, event routing from
// the last child to the first, focus moving a child to the end, and the exclusion that
// keeps an animated child's surface off the siblings stacked above it.
//
// The container links its children and never deletes them; the host owns its widgets. A
// child destroyed while linked leaves the list; a container destroyed first leaves its
// children unlinked from it (still linked to each other). UI thread only, except
// ReCalOverlapInvalidSurface, which the display flush runs (see below).
#pragma once

#include <vector>

#include "vexo/core/export.h"
#include "vexo/widgets/widget.h"

// Z-order bands of InsertWidget(child, zOrder). Keys compare as unsigned; a higher key
// draws later (on top) and is hit first.
constexpr unsigned ZORDER_BACKGROUND = 0x20000;  // 0x20000 - children before: later below
constexpr unsigned ZORDER_NORMAL = 0x40000;      // 0x40000 + children before
constexpr unsigned ZORDER_TOPMOST = 0x60000;     // 0x60000 + children before
// Own addition: the band of children added with InsertWidget(position, child). Their
// keys follow list order (ZORDER_LISTED + their rank among such children), above the
// normal band and below the topmost one, so that lists sort by position and a dragged
// item raised with TopMost lands above them all.
constexpr unsigned ZORDER_LISTED = 0x50000;

// Own addition: the deepest a tree may be, its root at depth 0 (painting recurses once a
// level; a deeper insertion is refused).
constexpr int kMaxTreeDepth = 256;

class VEXO_API CContainerWidget : public CWidget {
  public:
    CContainerWidget();
    // The children still linked stop naming it (container, linkedIn and their subtrees'
    // display manager null); they stay linked to each other, no longer drawn.
    ~CContainerWidget() override;

    int CustDraw(CFrameSurface* s) override;
    int HandleEvent(int code, intptr_t data, int extra) override;
    // Sets this container's display manager and every descendant's. With a manager,
    // installs the overlap exclusion of widget surfaces on it.
    void SetDisplayManage(CDisplayManage* d) override;

    // Appended operations, in this order.
    // Moves a child to the end of the list with a key of the topmost band; it keeps
    // whatever else the container holds for it. Nothing for a widget that is not a child.
    virtual void TopMost(CWidget* child);
    // position -1 appends and returns child; otherwise links child before the child at
    // that position and returns that child; null (nothing linked) when there is none, or
    // when child is refused (see CanAdopt).
    virtual CWidget* InsertWidget(int position, CWidget* child);
    // Appends child with a key from the band table. 0; -1 (nothing changed) when child is
    // refused (see CanAdopt). Nothing repainted.
    virtual int InsertWidget(CWidget* child, unsigned zOrder);
    // Unlinks child when listed here (it then names no container); clears the links of a
    // child listed nowhere; leaves a child of another container alone. Returns 0.
    virtual int RemoveWidget(CWidget* child);
    virtual int DoLayout(CWidget* child, WRect* r);
    // Keeps the memory surface s of a child off the children listed after it that it
    // overlaps. Runs inside the display flush, under the display manager's lock.
    virtual int ReCalOverlapInvalidSurface(CMemoryFrameSurface* s);

    // Whether child is linked in this container's list.
    bool Holds(const CWidget* child) const;
    // Whether child may be inserted here: not null, not this container, not linked in any
    // container's list (remove it first), not an ancestor of this container, and the
    // tree would stay within kMaxTreeDepth.
    bool CanAdopt(CWidget* child) const;

    int GetWidgetIndex(CWidget* child);
    CWidget* GetWidget(int position);
    // The topmost child (by key) whose TestPoint holds and that is not exclude, or null.
    CWidget* GetWidget(WPoint* screenPt, CWidget* exclude);
    // Moves child to the end of the list and climbs to the root. Returns 0.
    int OnChildGainFocus(CWidget* child);
    int DrawBoundary(int, int) { return 0; }

    // The children in drawing order: ascending key, equal keys in list order.
    std::vector<CWidget*> ZOrdered();
    // True when the child list's links agree with childCount and every child names this
    // container.
    bool CheckInvariants() const;

    CWidget* firstChild = nullptr;
    CWidget* lastChild = nullptr;
    int childCount = 0;

  private:
    void Adopt(CWidget* child);
    // Gives the children of the listed band keys that follow list order.
    void RenumberListed();
    bool DrawChild(CFrameSurface* s, CWidget* c, const WRect& clip);
    void DrawTranslucent(CFrameSurface* s, CWidget* c, const WRect& o);

    unsigned edits_ = 0;  // changes of the child list, for routing over a snapshot
};

namespace vexo::widgets {
// The display manager's overlap excluder for widget surfaces (CDisplayManage::
// SetOverlapExcluder): the surface's widget (a CWidget*, as CreateWidgetSurface sets it)
// asks its container to keep the surface off the siblings above it.
VEXO_API void ExcludeOverlappingSiblings(CFrameSurface* surface, void* widget, void* context);
}  // namespace vexo::widgets
