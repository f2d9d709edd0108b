// Umbrella header: every public header of libvexo.
#pragma once

#include "vexo/core/common_object.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/core/memory.h"
#include "vexo/core/objlist.h"

// Go rules
#include "vexo/game/chess_qi.h"
#include "vexo/game/dragon.h"
#include "vexo/game/logic_go.h"
#include "vexo/game/qizi.h"
#include "vexo/game/weiqi_model.h"
