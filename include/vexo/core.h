// Every public header of the core layer:
// geometry, the object and event model, lists, memory, traces.
#pragma once

#include "vexo/core/common_object.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/core/intrusive_list.h"
#include "vexo/core/memory.h"
#include "vexo/core/objlist.h"
#include "vexo/core/picture_size.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/core/trace.h"
