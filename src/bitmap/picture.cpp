// The decoded-picture object and how a picture is drawn onto 32-bit pixels.
#include <cstring>
#include <new>

#include "vexo/bitmap/picture.h"

namespace vexo {

// Picks the decoder from the leading bytes alone; the decoder then judges the rest. A bare PNG
// matches no branch and is refused. out must not be null, since it is cleared before any check.
bool DecodePicture(const uint8_t* data, size_t size, DecodedImage* out) {
    *out = DecodedImage();
    if (data == nullptr || size < 4) {
        return false;
    }
    if (data[0] == 'B' && data[1] == 'M') {
        return DecodeBmp(data, size, out);
    }
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return DecodeJpeg(data, size, out);
    }
    if (std::memcmp(data, "GIF8", 4) == 0) {
        return DecodeGif(data, size, out);
    }
    if (data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0) {
        return DecodeIco(data, size, out);
    }
    return false;
}

// Draws unscaled from the top left corner, clipped to the smaller of the two sizes; dst holds rows
// of exactly w pixels.
void RenderPicture(const DecodedImage& img, uint32_t* dst, int w, int h) {
    if (dst == nullptr || !img.pixels) {
        return;
    }
    const int cw = std::min(w, img.width), ch = std::min(h, img.height);
    for (int y = 0; y < ch; ++y) {
        const uint32_t* s = img.pixels.get() + size_t(y) * size_t(img.width);
        const uint8_t* inv =
            img.invert ? img.invert.get() + size_t(y) * size_t(img.width) : nullptr;
        uint32_t* d = dst + size_t(y) * size_t(w);
        for (int x = 0; x < cw; ++x) {
            const uint32_t a = s[x] >> 24;
            if (a == 255) {
                // Opaque pixels clear the destination's top byte; the two branches below keep it.
                d[x] = s[x] & 0xFFFFFFu;
            } else if (inv && inv[x]) {
                // Tested before the alpha blend, so a marked pixel inverts even at alpha 0: white
                // flips every colour bit, black changes nothing.
                d[x] ^= s[x] & 0xFFFFFFu;
            } else if (a != 0) {
                uint32_t outpx = d[x] & 0xFF000000u;
                for (int sh = 0; sh < 24; sh += 8) {
                    const uint32_t sc = (s[x] >> sh) & 0xFF, dc = (d[x] >> sh) & 0xFF;
                    // Adding 127 rounds to nearest: source 200 at alpha 128 over 101 gives 38427 /
                    // 255 = 150.7, stored as 151.
                    outpx |= ((sc * a + dc * (255 - a) + 127) / 255) << sh;
                }
                d[x] = outpx;
            }
        }
    }
}

CPicture::CPicture(DecodedImage&& img) : image_(std::move(img)) {}

CPicture* CPicture::FromBytes(const uint8_t* data, size_t size) {
    DecodedImage img;
    if (!DecodePicture(data, size, &img)) {
        return nullptr;
    }
    return FromImage(std::move(img));
}

CPicture* CPicture::FromImage(DecodedImage&& img) {
    if (!img.pixels || img.width <= 0 || img.height <= 0) {
        return nullptr;
    }
    // If this allocation fails the constructor never runs, so img still owns its pixels; null
    // therefore means either a refused image or no memory.
    return new (std::nothrow) CPicture(std::move(img));
}

unsigned long CPicture::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

unsigned long CPicture::Release() {
    // Acquire-release makes other threads' earlier writes visible to the one that deletes. The
    // count is returned from a local because refs_ is gone by then.
    const unsigned long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

namespace {
// Pixels at 96 dots per inch to 0.01 mm, to the nearest unit.
int PixelsToHimetric(int px) {
    // 2 pixels give (5080 + 48) / 96 = 53; the 64-bit product cannot overflow.
    return static_cast<int>((int64_t{px} * 2540 + 48) / 96);
}
}  // namespace

int CPicture::HimetricWidth() const {
    return PixelsToHimetric(image_.width);
}

int CPicture::HimetricHeight() const {
    return PixelsToHimetric(image_.height);
}

}  // namespace vexo
