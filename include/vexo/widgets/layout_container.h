// Containers that place their children by rule: the constraint container computes each
// child's x, y, width and height from its own size or from the child's predecessor and
// grows to hold them; the grid container places items in equal cells with equal gaps;
// the grid menu is a grid of picture items with a hover picture and a background.
//
// Ownership: the constraint copies, picture widgets and property copies these containers
// make belong to them and are freed with them (a constraint copy also when its child is
// removed). The children the host inserts stay the host's.
#pragma once

#include <cstdint>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

// Rule kinds of a constraint. C is the container's rectangle, P the child's predecessor
// in list order, v the value.
constexpr int32_t WC_FROM_LEFT = 0x100;       // v
constexpr int32_t WC_FROM_RIGHT = 0x101;      // C.w + v
constexpr int32_t WC_FROM_TOP = 0x102;        // v
constexpr int32_t WC_FROM_BOTTOM = 0x103;     // C.h + v
constexpr int32_t WC_PERCENT_WIDTH = 0x104;   // v * C.w / 100
constexpr int32_t WC_PERCENT_HEIGHT = 0x105;  // v * C.h / 100
constexpr int32_t WC_CENTER_X = 0x106;        // C.w / 2 + v
constexpr int32_t WC_CENTER_Y = 0x107;        // C.h / 2 + v
constexpr int32_t WC_KEEP = 0x108;            // the child's current value
constexpr int32_t WC_PREV_LEFT = 0x200;       // P.x + v (v without a predecessor)
constexpr int32_t WC_PREV_RIGHT = 0x201;      // P.x + P.w + v
constexpr int32_t WC_PREV_TOP = 0x202;        // P.y + v
constexpr int32_t WC_PREV_BOTTOM = 0x203;     // P.y + P.h + v

// A child's layout rules. Kinds and values are read in their low 16 bits (values as
// signed 16-bit numbers); results are signed 16-bit numbers.
struct WidgetConstraint {
    int32_t xKind = WC_FROM_LEFT;
    int32_t xValue = 0;
    int32_t wKind = WC_KEEP;
    int32_t wValue = 0;
    int32_t yKind = WC_FROM_TOP;
    int32_t yValue = 0;
    int32_t hKind = WC_KEEP;
    int32_t hValue = 0;
    int8_t flag = 0;  // compared by SetConstraint, read by nothing else
};

class VEXO_API CConstraintContainer : public CContainerWidget {
  public:
    CConstraintContainer() = default;
    // Frees the constraint copies; children still listed lose theirs.
    ~CConstraintContainer() override;
    CConstraintContainer(const CConstraintContainer&) = delete;
    CConstraintContainer& operator=(const CConstraintContainer&) = delete;

    // Grows the container to hold r (never shrinks), then SetRect. Returns 0.
    int ExtendBoundary(WRect* r) override;
    // Lays out start (null: the first child) and every child after it that has a
    // constraint, grows to hold them and repaints the visible area. Returns 0.
    int DoLayout(CWidget* start, WRect* r) override;
    // Frees child's constraint copy, then unlinks it.
    int RemoveWidget(CWidget* child) override;

    // Gives child (a child of this container) a copy of c, or updates its copy when any
    // field differs, then lays out from child. Equal constraints change nothing. 0, or -1
    // (nothing changed) when the copy cannot be allocated.
    int SetConstraint(CWidget* child, const WidgetConstraint* c, CWidget* other);
    // Places child by its constraint. Returns 0.
    int LayoutWidget(CWidget* child);

  private:
    bool Owns(const WidgetConstraint* c) const;
    std::vector<WidgetConstraint*> copies_;  // VEXO_MALLOC blocks
};

class VEXO_API CGridContainer : public CContainerWidget {
  public:
    // Stores the grid; false when the cells do not fit the container (then the gaps keep
    // their old values), else computes the gaps and answers true.
    virtual bool SetGridProperty(int cols, int rows, int cellWidth, int cellHeight);
    // Places item in the cell at col, row (from 1) and inserts it in the normal band.
    virtual void InsertItem(CWidget* item, int col, int row);

    int rows = 0;
    int cols = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    int hGap = 0;
    int vGap = 0;
};

// One item of a grid menu. Its picture file holds two pictures side by side, each
// width x height: the normal one at x 0, the hover one at x width.
class VEXO_API CMenuProperty {
  public:
    CMenuProperty() = default;
    CMenuProperty(const CMenuProperty&) = default;
    CMenuProperty& operator=(const CMenuProperty&) = default;
    // A new record with the values copied and the links cleared; the caller owns it.
    static CMenuProperty* Clone(CMenuProperty* p);

    int32_t col = 0;  // from 1
    int32_t row = 0;  // from 1
    int32_t width = 0;
    int32_t height = 0;
    int32_t userValue = 0;
    char imagePath[128] = {};
    int32_t userValue2 = 0;
    CMenuProperty* next = nullptr;
    CMenuProperty* prev = nullptr;
};

class VEXO_API CGridMenuContainer : public CGridContainer {
  public:
    CGridMenuContainer() = default;
    // Deletes the picture widgets it made and the property copies.
    ~CGridMenuContainer() override;
    CGridMenuContainer(const CGridMenuContainer&) = delete;
    CGridMenuContainer& operator=(const CGridMenuContainer&) = delete;

    // Hover: the item under a moving mouse shows its hover picture. No child receives
    // events. Returns 0.
    int HandleEvent(int code, intptr_t data, int extra) override;
    // Adds an item for a copy of p in its cell. False (nothing added) when p's picture
    // path is refused.
    virtual bool AddMenu(CMenuProperty* p);

    // The background picture: block (0, 0, w, h) of path, at (0, 0); replaces (and
    // frees) an earlier one. False when the path is refused.
    bool SetBkGround(const char* path, int w, int h);
    // The item picture widgets, in the order they were added.
    const std::vector<CImageWidget*>& Items() const { return items_; }

    CMenuProperty* firstMenu = nullptr;
    CMenuProperty* lastMenu = nullptr;
    CImageWidget* bkImage = nullptr;    // owned
    CImageWidget* hoverItem = nullptr;  // one of the items

  private:
    void ShowPicture(CImageWidget* item, bool hover);
    std::vector<CImageWidget*> items_;   // owned
    std::vector<CMenuProperty*> props_;  // items_[i]'s property copy (also its payload)
    int menuCount_ = 0;
};
