// CVexoBitmap's transforms: each composes its result in a new bitmap (a copy of the
// picture it draws onto), runs its pixel loop on it, and then swaps the result in as the
// target's picture in one step. The pixel loops are in transform_loops.cpp and rotate_y.cpp.
#include "vexo/bitmap/transform_loops.h"
#include "vexo/bitmap/vexo_bitmap.h"
#include "vexo/core/trace.h"

namespace P = vexo::platform;

namespace {

vexo::PixelView ViewOf(P::BitmapHandle b) {
    if (b == nullptr || b->Bits32() == nullptr) {
        return {};
    }
    return {reinterpret_cast<RGBX*>(b->Bits32()), b->Width(), b->Height()};
}

// A new colour bitmap with b's pixels, or null.
P::BitmapHandle CopyOf(P::BitmapHandle b) {
    if (b == nullptr || b->IsMask()) {
        return nullptr;
    }
    return b->Clone();
}

// What a transform draws onto: a copy of pic's background, with (x, y) where pic lies in
// it; without a background, a new black bitmap of w x h (truncated) at (0, 0). Null when
// neither can be made, also for sizes no picture may have (checked before any conversion,
// so that huge or NaN factors stay defined).
P::BitmapHandle Canvas(CVexoBitmap& pic, float w, float h, int& x, int& y) {
    x = y = 0;
    if (CVexoBitmap* bg = pic.GetBackGround(x, y)) {
        return CopyOf(bg->GetSafeHandle());
    }
    const float side = static_cast<float>(vexo::kMaxPictureSide);
    if (!(w >= 1 && h >= 1 && w < side + 1 && h < side + 1) ||
        !vexo::PictureSizeAllowed(int64_t(w), int64_t(h))) {
        return nullptr;
    }
    return P::Bitmap::CreateColor(int(w), int(h));
}

// Measures one pixel pass and writes the timing trace line after it.
class PassTimer {
  public:
    PassTimer() : start_(P::GetTickCountMs()) {}
    void Trace() const {
        const uint32_t elapsed = P::GetTickCountMs() - start_;
        VEXO_TRACE("CImageAlpha::ProcessPixels took %0.03f seconds\n", elapsed / 1000.0);
    }

  private:
    uint32_t start_;
};

}  // namespace

vexo::PixelView CVexoBitmap::View() {
    return ViewOf(GetSafeHandle());
}

vexo::RotateYParams CVexoBitmap::RotateParams(float angle, float d, int alpha) const {
    vexo::RotateYParams p;
    p.angle = angle;
    p.d = d;
    p.ox = origX_;
    p.oy = origY_;
    p.oz = origZ_;
    p.alpha = alpha;
    p.reflect = reflect;
    p.reflectLength = reflectLength;
    p.reflectAlpha = reflectAlpha;
    p.bgX = bgX_;
    p.bgY = bgY_;
    return p;
}

int CVexoBitmap::Stretch(float sx, float sy) {
    return Stretch(sx, sy, P::GetDefaultSampleQuality());
}

int CVexoBitmap::Stretch(float sx, float sy, vexo::SampleQuality quality) {
    const vexo::PixelView pic = View();
    if (pic.pixels == nullptr) {
        return 0;
    }
    int x = 0, y = 0;
    HBITMAP result = nullptr;
    vexo::PixelView back;
    if (CVexoBitmap* bg = GetBackGround(x, y)) {
        // The background with the scaled picture over it, composed in one pass into a new
        // bitmap: the part the picture covers is never copied first.
        HBITMAP b = bg->GetSafeHandle();
        back = ViewOf(b);
        result = back.pixels != nullptr && !b->IsMask()
                     ? P::Bitmap::CreateUninitialized(b->Width(), b->Height())
                     : nullptr;
    } else {
        // No background: the scaled picture alone.
        result =
            Canvas(*this, static_cast<float>(pic.w) * sx, static_cast<float>(pic.h) * sy, x, y);
    }
    const vexo::PixelView dst = ViewOf(result);
    if (dst.pixels == nullptr) {
        P::Bitmap::Delete(result);
        return 1;
    }
    PassTimer timer;
    if (back.pixels != nullptr) {
        vexo::StretchPixelsOver(pic, sx, sy, back, dst, x, y, quality);
    } else {
        vexo::StretchPixels(pic, sx, sy, dst, x, y, quality);
    }
    timer.Trace();
    Replace(result);
    return 1;
}

int CVexoBitmap::ZoomIn(float f) {
    Stretch(f, f);
    return 1;
}

int CVexoBitmap::ZoomOut(float f) {
    Stretch(f, f);
    return 1;
}

int CVexoBitmap::AlphaBlend(float alpha) {
    if (GetSafeHandle() == nullptr || background_ == nullptr) {
        return 0;
    }
    const vexo::PixelView bg = background_->View();
    HBITMAP result = CopyOf(GetSafeHandle());
    const vexo::PixelView pic = ViewOf(result);
    if (bg.pixels == nullptr || pic.pixels == nullptr) {
        P::Bitmap::Delete(result);
        return 1;
    }
    PassTimer timer;
    vexo::AlphaBlendPixels(pic, bg, bgX_, bgY_, alpha);
    timer.Trace();
    Replace(result);
    return 1;
}

int CVexoBitmap::DaoYin(CVexoBitmap* base, bool) {
    const vexo::PixelView pic = View();
    if (pic.pixels == nullptr || base == nullptr || base->View().pixels == nullptr) {
        return 0;
    }
    HBITMAP result = CopyOf(base->GetSafeHandle());
    const vexo::PixelView dst = ViewOf(result);
    if (dst.pixels == nullptr) {
        P::Bitmap::Delete(result);
        return 1;
    }
    PassTimer timer;
    vexo::FadingReflectionPixels(pic, dst, reflectAlpha);
    timer.Trace();
    Replace(result);
    return 1;
}

void CVexoBitmap::TractrixX(float a, float b) {
    const vexo::PixelView pic = View();
    if (pic.pixels == nullptr) {
        return;
    }
    int x = 0, y = 0;
    HBITMAP result = Canvas(*this, static_cast<float>(pic.w), static_cast<float>(pic.h), x, y);
    const vexo::PixelView dst = ViewOf(result);
    if (dst.pixels == nullptr) {
        P::Bitmap::Delete(result);
        return;
    }
    PassTimer timer;
    vexo::TractrixPixels(pic, a, b, dst, x, y);
    timer.Trace();
    Replace(result);
}

int CVexoBitmap::GetRotateYDestSize(float& left, float& top, float& right, float& bottom,
                                    float angle, float d) {
    const vexo::PixelView pic = View();
    if (pic.pixels == nullptr) {
        return 0;
    }
    vexo::RotateYDestSize(pic.w, pic.h, RotateParams(angle, d, 255), left, top, right, bottom);
    return 1;
}

int CVexoBitmap::Rotate_y(float angle, float d, int alpha) {
    return Rotate_y(angle, d, alpha, P::GetDefaultSampleQuality());
}

int CVexoBitmap::Rotate_y(float angle, float d, int alpha, vexo::SampleQuality quality) {
    const vexo::PixelView pic = View();
    if (pic.pixels == nullptr || background_ == nullptr) {
        return 0;
    }
    HBITMAP back = background_->GetSafeHandle();
    if (back != nullptr && !back->IsMask() && back->SelectCount() == 0 && back != GetSafeHandle()) {
        // Nothing else can see the background's pixels (no drawing context holds it, and
        // it is not the picture being read), so drawing on them in place gives exactly
        // the picture a new copy would: the copy is skipped.
        vexo::RotateYPixels(pic, ViewOf(back), RotateParams(angle, d, alpha), quality);
        return 1;
    }
    HBITMAP result = CopyOf(back);
    const vexo::PixelView dst = ViewOf(result);
    if (dst.pixels == nullptr) {
        P::Bitmap::Delete(result);
        return 1;
    }
    vexo::RotateYPixels(pic, dst, RotateParams(angle, d, alpha), quality);
    background_->Replace(result);
    return 1;
}

int CVexoBitmap::Rotate_y_fixed(float angle, float d, int alpha) {
    PassTimer timer;
    const int r = Rotate_y(angle, d, alpha);
    if (r != 0) {
        timer.Trace();
    }
    return r;
}
