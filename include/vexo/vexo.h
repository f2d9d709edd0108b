// Umbrella header: every public header of libvexo.
#pragma once

#include "vexo/core/common_object.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/core/memory.h"
#include "vexo/core/objlist.h"

// net
#include "vexo/net/event_socket.h"
#include "vexo/net/msg.h"
#include "vexo/net/thread_annotations.h"
#include "vexo/net/winsocket.h"
