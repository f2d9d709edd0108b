// Every public header of the display layer:
// the compositing display: surfaces, dirty records, the screen buffer.
// The display's dirty record is named SDL_Rect (the name is part of the binary interface),
// so this header and SDL's cannot meet in one file; see vexo/display/dirty_table.h.
#pragma once

#include "vexo/display/dirty_table.h"
#include "vexo/display/display_manage.h"
#include "vexo/display/draw_html.h"
#include "vexo/display/frame_surface.h"
#include "vexo/display/mem_bitmap.h"
#include "vexo/display/screen_buffer.h"
#include "vexo/display/tile_command.h"
