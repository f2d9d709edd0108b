// The scrolled item area that the list, the card row and the bar share: a container of
// items seen through a viewport of the widget's own size, over a background widget.
//
// UI thread only, like the widgets that own them.
#pragma once

#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

namespace vexo::animation {

// The item area of a widget of outer rectangle outer (only w, h and z are read), seen at
// (0, 0) in the widget.
WRect ItemView(const WRect& outer);

// A row's item area: as tall as the view, and as wide as the view or what its items
// already take, whichever is larger.
WRect RowItemArea(CContainerWidget& items, const WRect& view);

// Gives the items the area, shows them through view and fills view with colour.
void ShowItemArea(CContainerWidget& items, CBackGroundWidget& bk, int colour, WRect view,
                  WRect area);

// Moves the view over the items by (dx, dy): false when the container refuses it.
bool ScrollItemView(CContainerWidget& items, int dx, int dy);

}  // namespace vexo::animation
