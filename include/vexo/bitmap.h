// Every public header of the bitmap layer:
// the 32-bit picture container, its decoders and pixel transforms.
#pragma once

#include "vexo/bitmap/picture.h"
#include "vexo/bitmap/rgbx.h"
#include "vexo/bitmap/transform_cache.h"
#include "vexo/bitmap/transform_loops.h"
#include "vexo/bitmap/vexo_bitmap.h"
