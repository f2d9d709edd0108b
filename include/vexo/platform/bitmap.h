// Platform bitmaps: the pixel object a handle names (32-bit colour or one-bit mask) and
// the wrapper class that owns one handle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vexo/core/export.h"
#include "vexo/core/picture_size.h"
#include "vexo/platform/types.h"

namespace vexo::platform {

class CDrawContext;

enum class BitmapFormat : uint8_t {
    kColor32,  // 32-bit pixels, bytes blue, green, red, spare; top-down rows without gaps
    kMask1,    // one-bit pixels (0 or 1), stored one byte per pixel, top-down rows
};

// What GetBitmap reports about a bitmap.
struct BitmapDesc {
    int width = 0;
    int height = 0;
    int widthBytes = 0;  // bytes per row as the pixels are described: width * 4, or
                         // the 16-bit aligned row of a one-bit bitmap
    int planes = 1;
    int bitsPerPixel = 0;  // 32 or 1
};

// One platform bitmap. Created zero-filled (black / all mask bits 0); destroyed only
// through Delete. A bitmap may be selected into any number of drawing contexts; Delete
// of a selected bitmap is deferred until the last context lets it go.
// Threads: the pixels have no lock; one thread draws at a time (callers serialise).
class VEXO_API Bitmap {
  public:
    // The picture-size limit (vexo/core/picture_size.h) under its platform names.
    static constexpr int kMaxSide = core::kMaxPictureSide;
    static constexpr int64_t kMaxPixels = core::kMaxPicturePixels;

    // A new bitmap of width x height (0 allowed), or null for a negative or oversized
    // size or a failed allocation.
    static Bitmap* Create(int width, int height, BitmapFormat format);
    // A new bitmap compatible with the screen (32-bit colour).
    static Bitmap* CreateColor(int width, int height) {
        return Create(width, height, BitmapFormat::kColor32);
    }
    // A new 32-bit colour bitmap whose pixels are left undefined, for a caller that writes
    // every one of them before anything reads it (saves clearing a block about to be
    // overwritten). Null as for Create.
    static Bitmap* CreateUninitialized(int width, int height);
    // A new one-bit mask bitmap.
    static Bitmap* CreateMask(int width, int height) {
        return Create(width, height, BitmapFormat::kMask1);
    }
    // Releases b (null does nothing); deferred while b is selected into a context.
    static void Delete(Bitmap* b);

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    BitmapFormat Format() const { return format_; }
    bool IsMask() const { return format_ == BitmapFormat::kMask1; }
    // Width() * Height().
    size_t PixelCount() const { return size_t(width_) * size_t(height_); }

    // Colour pixels (0xXXRRGGBB words), Width() per row; null for a mask or 0 pixels.
    uint32_t* Bits32() { return IsMask() ? nullptr : static_cast<uint32_t*>(data_); }
    const uint32_t* Bits32() const {
        return IsMask() ? nullptr : static_cast<const uint32_t*>(data_);
    }
    // Mask pixels, one byte (0 or 1) each, Width() per row; null for a colour bitmap.
    uint8_t* MaskBits() { return IsMask() ? static_cast<uint8_t*>(data_) : nullptr; }
    const uint8_t* MaskBits() const {
        return IsMask() ? static_cast<const uint8_t*>(data_) : nullptr;
    }

    // Copies all rows, top-down, as 32-bit pixels into out (room for `count` pixels);
    // a mask reads as black (0) and white (0x00FFFFFF). False when count < PixelCount().
    bool ReadBits32(uint32_t* out, size_t count) const;
    // Replaces all rows from 32-bit top-down pixels (`count` of them); a mask takes 1
    // where a pixel is nearer white than black. False when count < PixelCount().
    bool WriteBits32(const uint32_t* in, size_t count);
    // A new independent bitmap with the same format and pixels, or null.
    Bitmap* Clone() const;

    // Number of contexts this bitmap is selected into (for invariant checks and tests).
    int SelectCount() const;
    // True when size, format and storage agree and no deletion is pending while
    // unselected (a live bitmap never is).
    bool CheckInvariants() const;

  private:
    friend class CDrawContext;
    Bitmap(int width, int height, BitmapFormat format, void* data);
    ~Bitmap();
    // A bitmap owning data (null: none, and null is returned); frees data on failure.
    static Bitmap* Wrap(int width, int height, BitmapFormat format, void* data);
    void AddSelect();
    void ReleaseSelect();  // may delete this

    int width_;
    int height_;
    BitmapFormat format_;
    void* data_;  // aligned block owned by this bitmap
    // Low bits: the selection count; kDeletePending: Delete was called. Atomic so that
    // exactly one of Delete and the last release frees the bitmap, on any thread.
    std::atomic<uint32_t> state_{0};
    static constexpr uint32_t kDeletePending = 0x80000000u;
};

// The handle the library passes around for a platform bitmap.
using BitmapHandle = Bitmap*;

// Owns at most one bitmap handle: attach and detach it, delete it on destruction, and
// describe it with GetBitmap. Base class of the library's own bitmap class.
class VEXO_API CPlatformBitmap {
  public:
    CPlatformBitmap() = default;
    CPlatformBitmap(const CPlatformBitmap&) = delete;
    CPlatformBitmap& operator=(const CPlatformBitmap&) = delete;
    // Deletes the held handle, if any.
    virtual ~CPlatformBitmap();

    // The held handle, or null.
    BitmapHandle GetSafeHandle() const { return handle_; }
    operator BitmapHandle() const { return handle_; }
    // Takes ownership of h. False (and nothing changes) when h is null or a handle is
    // already held.
    bool Attach(BitmapHandle h);
    // Gives up the held handle without deleting it; returns it (or null).
    BitmapHandle Detach();
    // Deletes the held handle; false when there was none.
    bool DeleteObject();
    // Describes the held bitmap into *out; 0 when no handle is held or out is null,
    // else non-zero.
    int GetBitmap(BitmapDesc* out) const;
    // Replaces any held handle by a new bitmap compatible with dc (null: the screen) of
    // width x height, zero-filled; always 32-bit colour. False on a bad size.
    bool CreateCompatibleBitmap(CDrawContext* dc, int width, int height);
    // Replaces any held handle by a new one-bit mask of width x height. False on a bad size.
    bool CreateMaskBitmap(int width, int height);

  private:
    BitmapHandle handle_ = nullptr;
};

}  // namespace vexo::platform
