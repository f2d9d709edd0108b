// Perspective turn about the vertical axis, traced backwards: every destination column
// gets its source column once, every row then costs one multiplication. Columns run in
// order, left to right, and rows top to bottom inside a column, because the reflection
// of a column mirrors the pixels just drawn in it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bitmap/pixel_util.h"
#include "vexo/bitmap/pixel_ops.h"

namespace vexo {

using namespace pixel_util;

namespace {

struct Trig {
    float c = 0;
    float s = 0;
};

// Both 0 for an angle of exactly 0, which selects the scaling-only form everywhere.
Trig AngleTrig(float angle) {
    Trig t;
    if (angle != 0) {
        const double rad = static_cast<double>(angle) * M_PI / 180.0;
        t.c = static_cast<float>(std::cos(rad));
        t.s = static_cast<float>(std::sin(rad));
    }
    return t;
}

bool Sane(float v) {
    return v > -1.0e9f && v < 1.0e9f;
}

inline uint8_t Mix(uint8_t d, float wd, uint8_t s, float ws) {
    return static_cast<uint8_t>(
        static_cast<int32_t>(static_cast<float>(d) * wd + static_cast<float>(s) * ws));
}

inline void MixRGB(RGBX& d, const RGBX& s, float wd, float ws) {
    d.b = Mix(d.b, wd, s.b, ws);
    d.g = Mix(d.g, wd, s.g, ws);
    d.r = Mix(d.r, wd, s.r, ws);
}

// What one column drew, for its reflection.
struct ColumnRun {
    int64_t count = 0;  // pixels stored in the column buffer
    int64_t startY = 0;
    int64_t endY = 0;
    int64_t colX = 0;
    bool drawn = false;
};

class RotateY {
  public:
    RotateY(PixelView pic, PixelView bg, const RotateYParams& p) : pic_(pic), bg_(bg), p_(p) {}

    void Run();

  private:
    int64_t SourceRow(int64_t Y, float f) const {
        const float sy = s_ != 0 ? static_cast<float>(Y) * f : static_cast<float>(Y) / k_;
        return TruncOr(static_cast<float>(TruncOr(sy, INT32_MAX)) + p_.oy, INT32_MAX);
    }
    void Column(int64_t X);
    void Reflect(const ColumnRun& run);

    PixelView pic_, bg_;
    RotateYParams p_;
    float c_ = 0, s_ = 0, k_ = 0, sd_ = 0, K_ = 0;
    float l_ = 0, t_ = 0, r_ = 0, b_ = 0;
    int64_t X0_ = 0, Y0_ = 0, limX_ = 0, limY_ = 0;
    std::vector<RGBX> column_;
};

void RotateY::Run() {
    const Trig tr = AngleTrig(p_.angle);
    c_ = tr.c;
    s_ = tr.s;
    float l, t, r, b;
    RotateYDestSize(pic_.w, pic_.h, p_, l, t, r, b);
    if (!Sane(l) || !Sane(t) || !Sane(r) || !Sane(b)) {
        return;  // a projection through the eye: nothing sensible to draw
    }
    const int64_t W = TruncOr(r - l, 0);
    const int64_t H = TruncOr(b - t, 0);
    l_ = l - p_.ox;
    r_ = r - p_.ox;
    t_ = t - p_.oy;
    b_ = b - p_.oy;
    if (p_.reflect) {
        column_.assign(static_cast<size_t>(bg_.h), RGBX());
    }
    k_ = s_ == 0 ? p_.d / (p_.d - p_.oz) : p_.oz / p_.d;
    sd_ = s_ / p_.d;
    K_ = static_cast<float>(ClampWeight(static_cast<float>(p_.alpha)) / 255.0);
    X0_ = TruncOr(l_, 0);
    Y0_ = TruncOr(t_, 0);
    limX_ = X0_ + W;
    limY_ = Y0_ + H;
    // Columns whose destination lies left of the background draw nothing: start near the
    // first one that can land inside, then test exactly.
    int64_t X = std::max<int64_t>(X0_, static_cast<int64_t>(std::floor(l_)) - p_.bgX - 2);
    for (; static_cast<float>(X) < r_ && X < limX_; ++X) {
        const int64_t dc = TruncOr(static_cast<float>(X) - l_, 0);
        if (dc + p_.bgX >= bg_.w) {
            break;
        }
        if (dc + p_.bgX >= 0) {
            Column(X);
        }
    }
}

void RotateY::Column(int64_t X) {
    const float Xf = static_cast<float>(X);
    const float sx = s_ != 0 ? (1 - k_) / (sd_ + c_ / Xf) : Xf / k_;
    const int64_t ix = TruncOr(static_cast<float>(TruncOr(sx, INT32_MAX)) + p_.ox, INT32_MAX);
    // A column whose source lies left of the picture, or that starts left of the box,
    // draws nothing.
    if (ix >= pic_.w || ix < 0 || Xf < l_ || static_cast<float>(Y0_) >= b_) {
        return;
    }
    const float f = 1 - sx * sd_ - k_;
    // Rows above the background draw nothing. The source row is monotonic in Y, so the
    // rows skipped here would have left the column early only if one of the two ends does.
    int64_t Y = std::max<int64_t>(Y0_, static_cast<int64_t>(std::floor(t_)) - p_.bgY - 2);
    if (Y > Y0_ && (SourceRow(Y0_, f) >= pic_.h || SourceRow(Y - 1, f) >= pic_.h ||
                    Y - 1 >= limY_ || static_cast<float>(Y - 1) >= b_)) {
        return;
    }
    ColumnRun run;
    run.colX = TruncOr(Xf - l_, 0);
    const RGBX* const src = pic_.pixels;
    for (; static_cast<float>(Y) < b_; ++Y) {
        const int64_t iy = SourceRow(Y, f);
        if (iy >= pic_.h || Y >= limY_) {
            break;
        }
        if (iy < 0 || static_cast<float>(Y) < t_) {
            continue;
        }
        const int64_t dr = TruncOr(static_cast<float>(Y) - t_, 0);
        if (dr + p_.bgY < 0) {
            continue;
        }
        if (dr + p_.bgY >= bg_.h) {
            break;
        }
        if (!run.drawn) {
            run.drawn = true;
            run.startY = dr;
        }
        run.endY = dr;
        RGBX* d = bg_.pixels + (dr + p_.bgY) * bg_.w + run.colX + p_.bgX;
        const RGBX& s = src[iy * pic_.w + ix];
        if (p_.alpha == 255) {
            d->b = s.b;
            d->g = s.g;
            d->r = s.r;
        } else {
            MixRGB(*d, s, 1 - K_, K_);
        }
        if (p_.reflect && run.count < bg_.h) {
            column_[static_cast<size_t>(run.count++)] = *d;
        }
    }
    if (p_.reflect && run.drawn) {
        Reflect(run);
    }
}

void RotateY::Reflect(const ColumnRun& run) {
    const int64_t n = TruncOr(static_cast<float>(run.endY - run.startY) * p_.reflectLength, 0);
    float v = static_cast<float>(p_.reflectAlpha);
    const float step = v / static_cast<float>(n);
    const int64_t x = run.colX + p_.bgX;
    for (int64_t j = 1; j < n; ++j) {
        v -= step;
        const int64_t y = run.endY + j + p_.bgY;
        const int64_t m = run.count - j - 1;
        if (y >= bg_.h || x >= bg_.w || m < 0 || m >= bg_.h) {
            break;
        }
        const float F = v / 400;
        MixRGB(bg_.pixels[y * bg_.w + x], column_[static_cast<size_t>(m)], 1 - F, F);
    }
}

}  // namespace

void RotateYDestSize(int w, int h, const RotateYParams& p, float& left, float& top, float& right,
                     float& bottom) {
    const Trig tr = AngleTrig(p.angle);
    const float W = static_cast<float>(w);
    const float H = static_cast<float>(h);
    const float q = p.oz / p.d;
    if (p.angle == 0) {
        const float k = p.d / (p.d - p.oz);
        left = -p.ox * k + p.ox;
        top = -p.oy * k + p.oy;
        right = (W - p.ox) * k + p.ox;
        bottom = (H - p.oy) * k + p.oy;
        return;
    }
    const float xs[4] = {-p.ox, W - p.ox, W - p.ox, -p.ox};
    const float ys[4] = {-p.oy, -p.oy, H - p.oy, H - p.oy};
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int n = 0; n < 4; ++n) {
        const float den = 1 - xs[n] * tr.s / p.d - q;
        const float X = xs[n] * tr.c / den;
        const float Y = ys[n] / den;
        if (n == 0) {
            minX = maxX = X;
            minY = maxY = Y;
        } else {
            minX = std::min(minX, X);
            maxX = std::max(maxX, X);
            minY = std::min(minY, Y);
            maxY = std::max(maxY, Y);
        }
    }
    left = minX + p.ox;
    top = minY + p.oy;
    right = maxX + p.ox;
    bottom = maxY + p.oy;
}

void RotateYPixels(PixelView pic, PixelView bg, const RotateYParams& p) {
    if (!Valid(pic) || !Valid(bg)) {
        return;
    }
    RotateY(pic, bg, p).Run();
}

}  // namespace vexo
