// Decoded pictures: the picture decoders for BMP, ICO (with PNG entries), JPEG and GIF bytes,
// and the reference-counted picture object that the loaders render into bitmaps.
// Every decoder takes untrusted bytes: malformed, truncated or oversized input (a side above
// kMaxPictureSide pixels or more than kMaxPicturePixels, vexo/core/picture_size.h) gives a
// refusal, never a read outside `data`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "vexo/core/export.h"
#include "vexo/core/picture_size.h"

namespace vexo {

// The library's picture-size limit, under the names the decoders have always used.
using core::kMaxPicturePixels;
using core::kMaxPictureSide;

// A decoded picture of width x height pixels, top row first. Each pixel is a word
// 0xAARRGGBB (bytes blue, green, red, alpha in memory): alpha 255 covers what lies under
// it, 0 leaves it, values between blend. Icons drawn through an AND mask mark the masked
// pixels in `invert`: such a pixel's colour is XORed onto what lies under it.
struct VEXO_API DecodedImage {
    // The pixel block comes from malloc or calloc (a zeroed canvas costs nothing until it
    // is written).
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };

    int width = 0;
    int height = 0;
    std::unique_ptr<uint32_t[], FreeDeleter> pixels;
    std::unique_ptr<uint8_t[]> invert;  // null, or one byte (0 or 1) per pixel

    size_t PixelCount() const { return size_t(width) * size_t(height); }
    // Makes room for width x height pixels (zeroed, or else undefined); false when the
    // size is refused or the allocation fails.
    bool Allocate(int w, int h, bool zeroed = false);
};

// True when w x h is a size a decoder may allocate: within the limit and not empty.
VEXO_API bool PictureSizeAllowed(int64_t w, int64_t h);

// Each decoder fills *out and returns true, or returns false and leaves *out empty.
// A BMP file (header "BM"): 1, 4, 8, 16, 24 or 32 bits, uncompressed or bit fields,
// bottom-up or top-down; 4 and 8 bits also run-length encoded. Always opaque.
VEXO_API bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out);
// An icon file: its largest entry (then the deepest), a DIB with its AND mask or a PNG.
VEXO_API bool DecodeIco(const uint8_t* data, size_t size, DecodedImage* out);
// A PNG stream (alpha kept).
VEXO_API bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out);
// A baseline or progressive JPEG (greyscale, colour or CMYK). Always opaque.
VEXO_API bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out);
// The first image of a GIF on its logical screen; the transparent index and the area
// outside the image have alpha 0.
VEXO_API bool DecodeGif(const uint8_t* data, size_t size, DecodedImage* out);
// Picks the decoder by the bytes' signature (BMP, ICO, JPEG or GIF).
VEXO_API bool DecodePicture(const uint8_t* data, size_t size, DecodedImage* out);

// Draws img onto a w x h buffer of 32-bit pixels (0xXXRRGGBB, top-down), img's (0, 0) at
// the buffer's (0, 0), clipped: covered pixels take the colour with spare byte 0.
VEXO_API void RenderPicture(const DecodedImage& img, uint32_t* dst, int w, int h);

// A decoded picture shared by reference: created holding one reference for its creator;
// Release of the last reference deletes it. Thread-safe counting.
class VEXO_API CPicture {
  public:
    // Decodes data (DecodePicture); null when it is refused.
    static CPicture* FromBytes(const uint8_t* data, size_t size);
    // Takes over an image (non-empty); null on allocation failure.
    static CPicture* FromImage(DecodedImage&& img);

    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    unsigned long AddRef();
    unsigned long Release();

    int Width() const { return image_.width; }    // pixels
    int Height() const { return image_.height; }  // pixels
    // The physical size in 0.01 mm, at 96 dots per inch.
    int HimetricWidth() const;
    int HimetricHeight() const;
    const DecodedImage& Image() const { return image_; }
    // RenderPicture onto a w x h buffer.
    void Render(uint32_t* dst, int w, int h) const { RenderPicture(image_, dst, w, h); }

  private:
    explicit CPicture(DecodedImage&& img);
    ~CPicture() = default;

    DecodedImage image_;
    std::atomic<unsigned long> refs_{1};
};

}  // namespace vexo
