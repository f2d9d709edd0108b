// The one size limit of every picture the library holds: platform bitmaps, decoded
// pictures, windows and the screen. Checked in 64-bit before anything is allocated, so
// that sizes read from files or computed from scale factors cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo::core {

inline constexpr int kMaxPictureSide = 16384;                    // width and height
inline constexpr int64_t kMaxPicturePixels = int64_t{64} << 20;  // 256 MiB at 4 bytes

// True when a w x h picture is within the limit (0 allowed on either side).
constexpr bool PictureSizeWithinLimit(int64_t w, int64_t h) {
    return w >= 0 && h >= 0 && w <= kMaxPictureSide && h <= kMaxPictureSide &&
           w * h <= kMaxPicturePixels;
}

// The byte size of a w x h picture of bytesPerPixel (1 to 16) bytes each into *bytes;
// false (and *bytes untouched) when the size is outside the limit.
constexpr bool PictureBytes(int64_t w, int64_t h, size_t bytesPerPixel, size_t* bytes) {
    if (!PictureSizeWithinLimit(w, h) || bytesPerPixel == 0 || bytesPerPixel > 16) {
        return false;
    }
    // At most 2^26 pixels of at most 16 bytes: far below SIZE_MAX on a 64-bit target.
    *bytes = static_cast<size_t>(w * h) * bytesPerPixel;
    return true;
}

}  // namespace vexo::core
