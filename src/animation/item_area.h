// The scrolled item area that the list, the card row and the bar share: a container of
// items seen through a viewport of the widget's own size, over a background widget.
//
// UI thread only, like the widgets that own them.
#pragma once

#include <functional>

#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

namespace vexo::animation {

// The item area of a widget of outer rectangle outer (only w, h and z are read), seen at
// (0, 0) in the widget.
WRect ItemView(const WRect& outer);

// A row's item area: as tall as the view, and as wide as the view or what its items
// already take, whichever is larger.
WRect RowItemArea(CContainerWidget& items, const WRect& view);

// Inserts item into the row at position (InsertWidget's) and places it: at nextX(the
// rectangle of the item before it), on that item's line and of its height, or at
// (firstX, firstY) when it comes first; the row widens to hold it. The item's rectangle
// is left in placed. False, with nothing changed, when the container refuses the item.
bool PlaceRowItem(CContainerWidget& items, CWidget* item, int position, int firstX, int firstY,
                  const std::function<int(const WRect& before)>& nextX, WRect& placed);

// Gives the items the area, shows them through view and fills view with colour.
void ShowItemArea(CContainerWidget& items, CBackGroundWidget& bk, int colour, WRect view,
                  WRect area);

// Moves the view over the items by (dx, dy): false when the container refuses it.
bool ScrollItemView(CContainerWidget& items, int dx, int dy);

}  // namespace vexo::animation
