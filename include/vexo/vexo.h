// Umbrella header: every public header of libvexo.
#pragma once

#include "vexo/core/common_object.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/core/memory.h"
#include "vexo/core/objlist.h"
// platform
#include "vexo/platform/bitmap.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/font.h"
#include "vexo/platform/pixel_ops.h"
#include "vexo/platform/resource.h"
#include "vexo/platform/trace.h"
#include "vexo/platform/types.h"
#include "vexo/platform/window.h"
// bitmap
#include "vexo/bitmap/picture.h"
#include "vexo/bitmap/pixel_ops.h"
#include "vexo/bitmap/rgbx.h"
#include "vexo/bitmap/vexo_bitmap.h"
