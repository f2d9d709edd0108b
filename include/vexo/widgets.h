// Every public header of the widgets layer:
// the widget tree, the basic widgets, layouts and views.
#pragma once

#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/deferred_delete.h"
#include "vexo/widgets/ghost_widget.h"
#include "vexo/widgets/layout_container.h"
#include "vexo/widgets/mouse_capture.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/root_input.h"
#include "vexo/widgets/scroll_bar.h"
#include "vexo/widgets/theme.h"
#include "vexo/widgets/view_manager.h"
#include "vexo/widgets/widget.h"
