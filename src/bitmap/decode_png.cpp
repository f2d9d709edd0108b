// PNG (the large entries of icons) through libpng's simplified reader.
#include <png.h>

#include <cstring>

#include "bitmap/decode_guard.h"
#include "vexo/bitmap/picture.h"

namespace vexo {

// Reads in two steps: the begin call parses the header and fills in width and height, the finish
// call decodes into a buffer sized from them. The pixels go into a local image that is moved to
// out only at the end, so a failure in either step leaves out empty.
static bool DecodePngUnguarded(const uint8_t* data, size_t size, DecodedImage* out) {
    *out = DecodedImage();
    if (data == nullptr || size < 8) {
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        return false;
    }
    DecodedImage img;
    if (!img.Allocate(static_cast<int>(std::min<png_uint_32>(image.width, 1u << 30)),
                      static_cast<int>(std::min<png_uint_32>(image.height, 1u << 30)))) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    // The stride counts components, which for 8-bit BGRA equal bytes; a positive one puts the top
    // row first.
    if (!png_image_finish_read(&image, nullptr, img.pixels.get(), img.width * 4, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *out = std::move(img);
    return true;
}

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out) {
    return decode::Guarded(out, [&] { return DecodePngUnguarded(data, size, out); });
}

}  // namespace vexo
