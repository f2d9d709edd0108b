// The game subsystem's diagnostic lines carry the module tag "game/weiqiserver" instead of
// a file name; they go through the library's one trace (vexo/core/trace.h).
#pragma once

#include "vexo/core/trace.h"

#define VEXO_GAME_TRACE(text) VEXO_TRACE_AS("game/weiqiserver", "%s", text)
