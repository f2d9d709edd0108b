// Feeds arbitrary bytes to the decoder of BMP files, then draws what it accepted.
#include <cstdint>
#include <vector>

#include "vexo/bitmap/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexo::DecodedImage img;
    if (vexo::DecodeBmp(data, size, &img)) {
        // Touch every decoded pixel through the renderer, clipped to a small target.
        std::vector<uint32_t> target(64 * 64, 0x00336699u);
        vexo::RenderPicture(img, target.data(), 64, 64);
        if (img.width <= 0 || img.height <= 0 || !img.pixels) {
            __builtin_trap();
        }
    }
    return 0;
}
