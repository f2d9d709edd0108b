// Bitmaps: the pixel store, its selection count, 32-bit reads and writes, and the handle
// holder CPlatformBitmap.
#include "vexo/platform/bitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vexo::platform {

namespace {
// Keeps pixels in one heap block per bitmap, four bytes a pixel for colour and one for a mask, and
// decides when that block may be freed. Creation and cloning go through AllocatePixels and then
// Wrap, which takes ownership of the block. One atomic word, state_, holds both the selection
// count and the kDeletePending flag, so a bitmap deleted while selected lives until its last
// ReleaseSelect. CPlatformBitmap owns at most one handle and gives it up through Detach or
// DeleteObject.
size_t BytesPerPixel(BitmapFormat f) {
    return f == BitmapFormat::kMask1 ? 1 : 4;
}
}  // namespace

Bitmap::Bitmap(int width, int height, BitmapFormat format, void* data)
    : width_(width), height_(height), format_(format), data_(data) {}

Bitmap::~Bitmap() {
    std::free(data_);
}

namespace {
// The pixel block of a new bitmap, zero-filled or not; aligned for 16-byte vector loads.
void* AllocatePixels(int width, int height, BitmapFormat format, bool zeroed) {
    size_t bytes = 0;
    if (!core::PictureBytes(width, height, BytesPerPixel(format), &bytes)) {
        return nullptr;
    }
    // An empty picture still gets one byte, since malloc(0) may return null and Wrap would take
    // that for a failed allocation.
    bytes = bytes ? bytes : 1;
    return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}
}  // namespace

// Owns data from the call on, even on failure, so the block must come from malloc or calloc. Null
// data gives null, which lets callers pass a failed allocation straight in.
Bitmap* Bitmap::Wrap(int width, int height, BitmapFormat format, void* data) {
    if (!data) {
        return nullptr;
    }
    Bitmap* b = new (std::nothrow) Bitmap(width, height, format, data);
    if (!b) {
        std::free(data);
    }
    return b;
}

Bitmap* Bitmap::Create(int width, int height, BitmapFormat format) {
    // calloc: zero-filled (black, mask 0).
    return Wrap(width, height, format, AllocatePixels(width, height, format, true));
}

Bitmap* Bitmap::CreateUninitialized(int width, int height) {
    return Wrap(width, height, BitmapFormat::kColor32,
                AllocatePixels(width, height, BitmapFormat::kColor32, false));
}

void Bitmap::Delete(Bitmap* b) {
    if (!b) {
        return;
    }
    // Setting the flag and reading the count are one atomic step, so a concurrent ReleaseSelect
    // cannot slip between them. With two selections the object stays; the second release then sees
    // the flag plus 1 and deletes it.
    uint32_t old = b->state_.fetch_or(kDeletePending, std::memory_order_acq_rel);
    if ((old & ~kDeletePending) == 0) {
        delete b;
    }
}

void Bitmap::AddSelect() {
    state_.fetch_add(1, std::memory_order_relaxed);
}

void Bitmap::ReleaseSelect() {
    // Acquire-release ordering makes writes by earlier releasers visible before the destructor
    // runs. The object may be gone after this call.
    uint32_t old = state_.fetch_sub(1, std::memory_order_acq_rel);
    if (old == (kDeletePending | 1u)) {
        delete this;
    }
}

int Bitmap::SelectCount() const {
    return int(state_.load(std::memory_order_relaxed) & ~kDeletePending);
}

bool Bitmap::CheckInvariants() const {
    uint32_t st = state_.load(std::memory_order_relaxed);
    bool sizeOk = core::PictureSizeWithinLimit(width_, height_);
    bool formatOk = format_ == BitmapFormat::kColor32 || format_ == BitmapFormat::kMask1;
    // A pending deletion with no selections left cannot persist, because Delete or ReleaseSelect
    // would already have destroyed the object.
    bool stateOk = !(st & kDeletePending) || (st & ~kDeletePending) > 0;
    return sizeOk && formatOk && data_ != nullptr && stateOk;
}

bool Bitmap::ReadBits32(uint32_t* out, size_t count) const {
    size_t n = PixelCount();
    if (!out || count < n) {
        return false;
    }
    if (!IsMask()) {
        if (n) {
            std::memcpy(out, data_, n * 4);
        }
        return true;
    }
    const uint8_t* m = MaskBits();
    for (size_t i = 0; i < n; ++i) {
        // Masks read back as white or black with a zero top byte, while colour pixels are copied
        // with all 32 bits.
        out[i] = m[i] ? 0x00FFFFFFu : 0u;
    }
    return true;
}

bool Bitmap::WriteBits32(const uint32_t* in, size_t count) {
    size_t n = PixelCount();
    if (!in || count < n) {
        return false;
    }
    if (!IsMask()) {
        if (n) {
            std::memcpy(data_, in, n * 4);
        }
        return true;
    }
    uint8_t* m = MaskBits();
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = in[i];
        // The top byte is ignored. Grey 127 sums to 381 and gives 0, grey 128 sums to 384 and
        // gives 1.
        unsigned sum = (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
        m[i] = sum > 382 ? 1 : 0;  // nearer white than black
    }
    return true;
}

Bitmap* Bitmap::Clone() const {
    // Not cleared first: every byte is copied over.
    Bitmap* b = Wrap(width_, height_, format_, AllocatePixels(width_, height_, format_, false));
    if (b && PixelCount()) {
        std::memcpy(b->data_, data_, PixelCount() * BytesPerPixel(format_));
    }
    return b;
}

CPlatformBitmap::~CPlatformBitmap() {
    DeleteObject();
}

bool CPlatformBitmap::Attach(BitmapHandle h) {
    if (!h || handle_) {
        return false;
    }
    handle_ = h;
    return true;
}

BitmapHandle CPlatformBitmap::Detach() {
    BitmapHandle h = handle_;
    handle_ = nullptr;
    return h;
}

bool CPlatformBitmap::DeleteObject() {
    if (!handle_) {
        return false;
    }
    Bitmap::Delete(handle_);
    handle_ = nullptr;
    return true;
}

int CPlatformBitmap::GetBitmap(BitmapDesc* out) const {
    if (!handle_ || !out) {
        return 0;
    }
    out->width = handle_->Width();
    out->height = handle_->Height();
    out->planes = 1;
    if (handle_->IsMask()) {
        out->bitsPerPixel = 1;
        // Describes rows packed at one bit a pixel and padded to 16 bits, not the byte-per-pixel
        // storage: width 17 gives 4 bytes.
        out->widthBytes = (handle_->Width() + 15) / 16 * 2;
    } else {
        out->bitsPerPixel = 32;
        out->widthBytes = handle_->Width() * 4;
    }
    return 1;
}

bool CPlatformBitmap::CreateCompatibleBitmap(CDrawContext*, int width, int height) {
    Bitmap* b = Bitmap::CreateColor(width, height);
    if (!b) {
        return false;
    }
    // The old bitmap goes only once the new one exists, so a failed creation leaves the current
    // handle in place.
    DeleteObject();
    handle_ = b;
    return true;
}

bool CPlatformBitmap::CreateMaskBitmap(int width, int height) {
    Bitmap* b = Bitmap::CreateMask(width, height);
    if (!b) {
        return false;
    }
    DeleteObject();
    handle_ = b;
    return true;
}

}  // namespace vexo::platform
