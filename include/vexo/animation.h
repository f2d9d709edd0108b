// Every public header of the animation layer:
// the animation engine, its controllers and the animated widgets.
#pragma once

#include "vexo/animation/animate_controller.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_param.h"
#include "vexo/animation/animate_record.h"
#include "vexo/animation/bar_widget.h"
#include "vexo/animation/list_3d_widget.h"
#include "vexo/animation/list_widget.h"
#include "vexo/animation/mm_timer.h"
#include "vexo/animation/widget_controllers.h"
