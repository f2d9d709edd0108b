// Every public header of the platform layer:
// bitmaps and drawing contexts, text, timers, input, the host loop, windows.
#pragma once

#include "vexo/platform/bitmap.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/font.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/input.h"
#include "vexo/platform/pixel_ops.h"
#include "vexo/platform/resource.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/trace.h"
#include "vexo/platform/types.h"
#include "vexo/platform/window.h"
