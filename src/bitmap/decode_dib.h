// Device-independent bitmaps as they stand in BMP files and icon entries.
#pragma once

#include "bitmap/byte_reader.h"
#include "vexo/bitmap/picture.h"

namespace vexo::decode {

// Decodes the DIB whose header starts at dib[0]. bitsOffset: where the pixel rows start,
// counted from dib[0]; SIZE_MAX means right after the header, masks and palette.
// icon: the header's height covers the colour rows and the AND mask that follows them.
bool DecodeDib(Bytes dib, size_t bitsOffset, bool icon, DecodedImage* out);

}  // namespace vexo::decode
