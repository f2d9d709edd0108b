// The scrolled item area shared by the list, the card row and the bar: its viewport and
// the placing of items in a row.
#include "animation/item_area.h"

#include <algorithm>

namespace vexo::animation {

WRect ItemView(const WRect& outer) {
    WRect view(0, 0, outer.w, outer.h);
    view.z = outer.z;
    return view;
}

WRect RowItemArea(CContainerWidget& items, const WRect& view) {
    WRect area;
    items.GetRect(&area);
    area.x = area.y = 0;
    area.w = std::max(area.w, view.w);  // the row keeps the width its items need
    area.h = view.h;
    return area;
}

bool PlaceRowItem(CContainerWidget& items, CWidget* item, int position, int firstX, int firstY,
                  const std::function<int(const WRect& before)>& nextX, WRect& placed) {
    WRect row;
    items.GetRect(&row);
    item->GetRect(&placed);
    if (!items.InsertWidget(position, item)) {
        return false;
    }
    if (CWidget* p = item->prev) {
        WRect before;
        p->GetRect(&before);
        placed.x = nextX(before);
        placed.y = before.y;
        placed.h = before.h;
    } else {
        placed.x = firstX;
        placed.y = firstY;
    }
    item->SetRect(&placed, /*flag=*/true);
    if (row.w < placed.x + placed.w) {
        row.w = placed.x + placed.w;
        items.SetRect(&row, /*flag=*/true);
    }
    return true;
}

void ShowItemArea(CContainerWidget& items, CBackGroundWidget& bk, int colour, WRect view,
                  WRect area) {
    items.SetRect(&area, /*flag=*/true);
    items.SetViewPort(&view);
    bk.SetRect(&view, /*flag=*/true);
    bk.SetBackgroundColor(colour);
}

bool ScrollItemView(CContainerWidget& items, int dx, int dy) {
    WRect v;
    items.GetViewPort(&v);
    v.x += dx;
    v.y += dy;
    return items.SetViewPort(&v);
}

}  // namespace vexo::animation
