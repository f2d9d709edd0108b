// Umbrella header: every layer of libvexo (the archive and the SDL window are libraries of
// their own). A program that uses SDL's own headers includes the layers it needs instead
// (vexo/game.h, vexo/net.h, ...) and leaves out vexo/display.h and the layers above it,
// whose dirty record is named SDL_Rect as SDL's rectangle is.
#pragma once

#include "vexo/animation.h"
#include "vexo/bitmap.h"
#include "vexo/core.h"
#include "vexo/display.h"
#include "vexo/game.h"
#include "vexo/net.h"
#include "vexo/platform.h"
#include "vexo/rules.h"
#include "vexo/widgets.h"
