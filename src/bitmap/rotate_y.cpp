// Perspective turn about the vertical axis, traced backwards: every destination column
// gets its source column once, every row then costs one multiplication. Columns run in
// order, left to right, and rows top to bottom inside a column, because the reflection
// of a column mirrors the pixels just drawn in it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/transform_util.h"
#include "vexo/bitmap/transform_loops.h"

namespace vexo {

using namespace transform_util;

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

// One destination column: where it samples and what it drew, for its reflection.
struct ColumnState {
    int64_t ix = 0;    // source column
    float f = 0;       // source row = trunc(trunc(Y * f) + oy) when the angle is not 0
    int64_t colX = 0;  // destination column, relative to the background offset
    bool active = false;
    bool drawn = false;
    int64_t startY = 0, endY = 0;  // first and last drawn destination rows
    int64_t count = 0;             // pixels kept in the reflection buffer
    RGBX* buffer = nullptr;        // the drawn pixels, top to bottom (reflection only)
    int64_t ya = 0, yb = 0;        // rows Y drawn, when known in advance (see DrawnRange)
};

// The first v in [lo, hi) for which the monotone (false, then true) predicate holds, or hi.
template <class Pred>
int64_t FirstTrue(int64_t lo, int64_t hi, Pred pred) {
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Columns are drawn in blocks of this many, row by row across the block, so that the
// writes of neighbouring columns share cache lines instead of striding down one column.
// This gives the same pixels as drawing column after column because the columns of a
// block write distinct destination columns (checked; a block that does not is drawn
// column after column) and a column's reflection only reads its own buffer.
constexpr int kBlock = 32;

class RotateY {
  public:
    RotateY(PixelView pic, PixelView bg, const RotateYParams& p) : pic_(pic), bg_(bg), p_(p) {}

    void Run();

  private:
    int64_t SourceRow(int64_t Y, float f) const {
        const float sy =
            sinAngle_ != 0 ? static_cast<float>(Y) * f : static_cast<float>(Y) / depthRatio_;
        return TruncF(static_cast<float>(TruncF(sy)) + p_.oy);
    }
    // Truncation toward zero; values no picture can reach (and NaN) read as "past the end".
    static int64_t TruncF(float v) {
        return v > -4.0e15f && v < 4.0e15f ? static_cast<int64_t>(v) : INT32_MAX;
    }
    bool Prelude(int64_t X, ColumnState& c) const;
    void Plot(ColumnState& c, int64_t dr, int64_t iy);
    void DrawBlock(ColumnState* cs, int n);
    // Destination row of box row Y (for Y at or below boxTop_).
    int64_t DestRow(int64_t Y) const { return TruncOr(static_cast<float>(Y) - boxTop_, 0); }
    void FindRows();
    bool DrawnRange(ColumnState& c) const;
    template <bool kCopy, bool kReflect>
    void DrawRangesFast(ColumnState* cs, int n);
    bool DrawBlockFast(ColumnState* cs, int n);
    void DrawColumn(ColumnState& c);
    void ReflectBlock(ColumnState* cs, int n);

    PixelView pic_, bg_;
    RotateYParams p_;
    // Cosine and sine of the angle (both 0 for an angle of exactly 0).
    float cosAngle_ = 0, sinAngle_ = 0;
    // Turned: the origin's depth over the eye distance (oz / d). Not turned: the
    // magnification of the picture's plane, d / (d - oz).
    float depthRatio_ = 0;
    float sinOverEye_ = 0;  // sin(angle) / d: how a column's depth grows with its x
    float opacity_ = 0;     // the picture's weight in a blend, alpha / 255
    // The turned picture's bounding box relative to the origin.
    float boxLeft_ = 0, boxTop_ = 0, boxRight_ = 0, boxBottom_ = 0;
    int64_t X0_ = 0, Y0_ = 0, limX_ = 0, limY_ = 0;
    int64_t rowStart_ = 0;  // first row worth visiting (rows above the background draw nothing)
    // When rowsKnown_: the rows visited end at rowEnd_ for every column (the box's end or
    // the background's bottom), and no row before rowDraw_ draws (above the box or the
    // background). Every test that decides them is monotone in the row.
    bool rowsKnown_ = false;
    int64_t rowEnd_ = 0, rowDraw_ = 0;
    std::vector<RGBX> buffers_;
};

void RotateY::Run() {
    const Trig tr = AngleTrig(p_.angle);
    cosAngle_ = tr.c;
    sinAngle_ = tr.s;
    float l, t, r, b;
    RotateYDestSize(pic_.w, pic_.h, p_, l, t, r, b);
    if (!Sane(l) || !Sane(t) || !Sane(r) || !Sane(b)) {
        return;  // a projection through the eye: nothing sensible to draw
    }
    const int64_t W = TruncOr(r - l, 0);
    const int64_t H = TruncOr(b - t, 0);
    boxLeft_ = l - p_.ox;
    boxRight_ = r - p_.ox;
    boxTop_ = t - p_.oy;
    boxBottom_ = b - p_.oy;
    depthRatio_ = sinAngle_ == 0 ? p_.d / (p_.d - p_.oz) : p_.oz / p_.d;
    sinOverEye_ = sinAngle_ / p_.d;
    opacity_ = static_cast<float>(ClampWeight(static_cast<float>(p_.alpha)) / 255.0);
    X0_ = TruncOr(boxLeft_, 0);
    Y0_ = TruncOr(boxTop_, 0);
    limX_ = X0_ + W;
    limY_ = Y0_ + H;
    // An origin no picture reaches leaves boxTop_ (and boxLeft_) beyond any integer: TruncOr's
    // fallback then starts the loops at the box, where they end at once.
    rowStart_ = std::max<int64_t>(Y0_, TruncOr(std::floor(boxTop_), 0) - p_.bgY - 2);
    FindRows();
    ColumnState cs[kBlock];
    if (p_.reflect) {
        buffers_.assign(static_cast<size_t>(bg_.h) * kBlock, RGBX());
        for (int i = 0; i < kBlock; ++i) {
            cs[i].buffer = buffers_.data() + static_cast<size_t>(bg_.h) * i;
        }
    }
    int n = 0;
    // Columns whose destination lies left of the background draw nothing: start near the
    // first one that can land inside, then test exactly.
    int64_t X = std::max<int64_t>(X0_, TruncOr(std::floor(boxLeft_), 0) - p_.bgX - 2);
    for (; static_cast<float>(X) < boxRight_ && X < limX_; ++X) {
        const int64_t dc = TruncOr(static_cast<float>(X) - boxLeft_, 0);
        if (dc + p_.bgX >= bg_.w) {
            break;
        }
        if (dc + p_.bgX >= 0 && Prelude(X, cs[n]) && ++n == kBlock) {
            if (!DrawBlockFast(cs, n)) {
                DrawBlock(cs, n);
            }
            n = 0;
        }
    }
    if (!DrawBlockFast(cs, n)) {
        DrawBlock(cs, n);
    }
}

// Limits in which every float below stays exact enough for the monotone tests: rows and
// source rows far inside the range where truncation is defined.
constexpr float kFastLimit = 1.0e9f;

void RotateY::FindRows() {
    rowsKnown_ = false;
    const float bound = kFastLimit;
    if (!(std::fabs(boxTop_) < bound && std::fabs(boxBottom_) < bound &&
          std::fabs(p_.oy) < bound) ||
        !(rowStart_ > INT32_MIN && limY_ < INT32_MAX)) {
        return;
    }
    // The loops stop at the box's end, and at the first row below the background.
    const int64_t hi =
        std::max(rowStart_, std::min<int64_t>(limY_, TruncOr(std::ceil(boxBottom_), 0) + 1));
    rowEnd_ = FirstTrue(rowStart_, hi, [&](int64_t Y) {
        const float Yf = static_cast<float>(Y);
        return !(Yf < boxBottom_) || Y >= limY_ || (Yf >= boxTop_ && DestRow(Y) + p_.bgY >= bg_.h);
    });
    rowDraw_ = FirstTrue(rowStart_, rowEnd_, [&](int64_t Y) {
        return static_cast<float>(Y) >= boxTop_ && DestRow(Y) + p_.bgY >= 0;
    });
    rowsKnown_ = true;
}

// The rows [c.ya, c.yb) that column c draws, found without visiting the others: its
// source row is monotone in the row (each float step rounds monotonically), so "past the
// picture's bottom" (which ends the column) and "above the picture's top" (which skips a
// row) each switch once. False when the column's factors leave the range where that
// holds; the column is then drawn row by row.
bool RotateY::DrawnRange(ColumnState& c) const {
    const float scale = sinAngle_ != 0 ? c.f : 1 / depthRatio_;
    const float reach = static_cast<float>(std::max(std::abs(rowStart_), std::abs(rowEnd_)) + 1);
    if (!(std::fabs(scale) * reach < kFastLimit) ||
        (sinAngle_ == 0 && !(std::fabs(depthRatio_) > 0))) {
        return false;
    }
    const bool down =
        sinAngle_ != 0 ? c.f < 0 : depthRatio_ < 0;  // source row falls as the row grows
    const int h = pic_.h;
    const float f = c.f;
    auto iy = [&](int64_t Y) { return SourceRow(Y, f); };
    if (!down) {
        c.yb = FirstTrue(rowStart_, rowEnd_, [&](int64_t Y) { return iy(Y) >= h; });
        c.ya =
            std::max(rowDraw_, FirstTrue(rowStart_, c.yb, [&](int64_t Y) { return iy(Y) >= 0; }));
    } else {
        const int64_t end = rowStart_ < rowEnd_ && iy(rowStart_) >= h ? rowStart_ : rowEnd_;
        c.ya = rowDraw_;
        c.yb = FirstTrue(rowStart_, end, [&](int64_t Y) { return iy(Y) < 0; });
    }
    c.yb = std::max(c.yb, c.ya);
    return true;
}

// The block's columns over their known rows, row by row across the block.
constexpr int64_t kAhead = 6;  // rows prefetched ahead of the one drawn

template <bool kCopy, bool kReflect>
void RotateY::DrawRangesFast(ColumnState* cs, int n) {
    // The block's columns side by side, so that four source rows are computed at once
    // with the very float steps of SourceRow (multiply or divide, truncate, convert back,
    // add the origin, truncate): every value stays far inside the int range here.
    alignas(16) float scale[kBlock];
    alignas(16) int32_t iys[kBlock];
    int32_t ya[kBlock], yb[kBlock];
    const PixelWord* srcCol[kBlock];
    PixelWord* buffer[kBlock];
    int64_t colX[kBlock];
    int64_t y0 = INT64_MAX, y1 = INT64_MIN;
    for (int i = 0; i < kBlock; ++i) {
        const bool live = i < n && cs[i].ya < cs[i].yb;
        scale[i] = i < n ? (sinAngle_ != 0 ? cs[i].f : depthRatio_) : 1;
        ya[i] = live ? static_cast<int32_t>(cs[i].ya) : 0;
        yb[i] = live ? static_cast<int32_t>(cs[i].yb) : 0;
        srcCol[i] = i < n ? reinterpret_cast<const PixelWord*>(pic_.pixels + cs[i].ix) : nullptr;
        buffer[i] = i < n ? reinterpret_cast<PixelWord*>(cs[i].buffer) : nullptr;
        colX[i] = i < n ? cs[i].colX : 0;
        if (live) {
            y0 = std::min(y0, cs[i].ya);
            y1 = std::max(y1, cs[i].yb);
        }
    }
    const int groups = (n + 3) / 4;
    const int64_t w = pic_.w;
    for (int64_t Y = y0; Y < y1; ++Y) {
        const float Yf = static_cast<float>(Y);
#if defined(__SSE2__)
        const __m128 yv = _mm_set1_ps(Yf), oy = _mm_set1_ps(p_.oy);
        for (int g = 0; g < groups; ++g) {
            const __m128 f = _mm_load_ps(scale + 4 * g);
            const __m128 sy = sinAngle_ != 0 ? _mm_mul_ps(yv, f) : _mm_div_ps(yv, f);
            const __m128 back = _mm_cvtepi32_ps(_mm_cvttps_epi32(sy));
            _mm_store_si128(reinterpret_cast<__m128i*>(iys + 4 * g),
                            _mm_cvttps_epi32(_mm_add_ps(back, oy)));
        }
#else
        for (int i = 0; i < 4 * groups; ++i) {
            iys[i] = static_cast<int32_t>(SourceRow(Y, sinAngle_ != 0 ? scale[i] : 0));
        }
#endif
        PixelWord* row =
            reinterpret_cast<PixelWord*>(bg_.pixels + (DestRow(Y) + p_.bgY) * bg_.w + p_.bgX);
        // The rows a few steps ahead, in the destination and (about) in the source: their
        // lines are far apart, so the hardware does not see them coming.
        if (Y + kAhead < y1) {
            const PixelWord* ahead = row + kAhead * bg_.w;
            __builtin_prefetch(ahead + colX[0], 1);
            __builtin_prefetch(ahead + colX[n - 1], 1);
            const int64_t sy = std::clamp<int64_t>(iys[0] + kAhead, 0, pic_.h - 1);
            __builtin_prefetch(srcCol[0] + sy * w);
            __builtin_prefetch(srcCol[n - 1] + sy * w);
        }
        for (int i = 0; i < n; ++i) {
            if (Y < ya[i] || Y >= yb[i]) {
                continue;
            }
            PixelWord* d = row + colX[i];
            const uint32_t sp = srcCol[i][iys[i] * w];
            const uint32_t v =
                kCopy ? pix::KeepSpare(*d, sp) : MixWord(*d, sp, 1 - opacity_, opacity_);
            *d = v;
            // The column's k-th drawn pixel, kept for its reflection.
            if (kReflect && Y - ya[i] < bg_.h) {
                buffer[i][Y - ya[i]] = v;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        ColumnState& c = cs[i];
        c.count = kReflect ? std::min<int64_t>(c.yb - c.ya, bg_.h) : 0;
        c.drawn = c.ya < c.yb;
        if (c.drawn) {
            c.startY = DestRow(c.ya);
            c.endY = DestRow(c.yb - 1);
        }
    }
}

// The block drawn from known row ranges; false (nothing drawn) when the block needs the
// row-by-row form: rows not known, a column outside the monotone range, or two columns on
// one destination column.
bool RotateY::DrawBlockFast(ColumnState* cs, int n) {
    if (!rowsKnown_) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if ((i > 0 && cs[i].colX <= cs[i - 1].colX) || !DrawnRange(cs[i])) {
            return false;
        }
    }
    const bool copy = p_.alpha == 255;
    if (copy && p_.reflect) {
        DrawRangesFast<true, true>(cs, n);
    } else if (copy) {
        DrawRangesFast<true, false>(cs, n);
    } else if (p_.reflect) {
        DrawRangesFast<false, true>(cs, n);
    } else {
        DrawRangesFast<false, false>(cs, n);
    }
    ReflectBlock(cs, n);
    return true;
}

// The per-column part: the source column, once. False when the column draws nothing.
bool RotateY::Prelude(int64_t X, ColumnState& c) const {
    const float Xf = static_cast<float>(X);
    const float sx =
        sinAngle_ != 0 ? (1 - depthRatio_) / (sinOverEye_ + cosAngle_ / Xf) : Xf / depthRatio_;
    const int64_t ix = TruncOr(static_cast<float>(TruncOr(sx, INT32_MAX)) + p_.ox, INT32_MAX);
    // A column whose source lies outside the picture, or that starts left of the box,
    // draws nothing.
    if (ix >= pic_.w || ix < 0 || Xf < boxLeft_ || static_cast<float>(Y0_) >= boxBottom_) {
        return false;
    }
    const float f = 1 - sx * sinOverEye_ - depthRatio_;
    // The rows skipped above the background would have left the column early only if
    // one of their two ends does: the source row is monotonic in Y.
    const int64_t Y = rowStart_;
    if (Y > Y0_ && (SourceRow(Y0_, f) >= pic_.h || SourceRow(Y - 1, f) >= pic_.h ||
                    Y - 1 >= limY_ || static_cast<float>(Y - 1) >= boxBottom_)) {
        return false;
    }
    c.ix = ix;
    c.f = f;
    c.colX = TruncOr(Xf - boxLeft_, 0);
    c.active = true;
    c.drawn = false;
    c.count = 0;
    return true;
}

inline __attribute__((always_inline)) void RotateY::Plot(ColumnState& c, int64_t dr, int64_t iy) {
    if (!c.drawn) {
        c.drawn = true;
        c.startY = dr;
    }
    c.endY = dr;
    RGBX* d = bg_.pixels + (dr + p_.bgY) * bg_.w + c.colX + p_.bgX;
    const RGBX& s = pic_.pixels[iy * pic_.w + c.ix];
    if (p_.alpha == 255) {
        PixelWord* d32 = reinterpret_cast<PixelWord*>(d);  // one word: no partial stores
        *d32 = pix::KeepSpare(*d32, *reinterpret_cast<const PixelWord*>(&s));
    } else {
        MixRGB(*d, s, 1 - opacity_, opacity_);
    }
    if (p_.reflect && c.count < bg_.h) {
        c.buffer[c.count++] = *d;
    }
}

// One column alone, top to bottom, then its reflection.
void RotateY::DrawColumn(ColumnState& c) {
    for (int64_t Y = rowStart_; static_cast<float>(Y) < boxBottom_; ++Y) {
        const int64_t iy = SourceRow(Y, c.f);
        if (iy >= pic_.h || Y >= limY_) {
            break;
        }
        if (iy < 0 || static_cast<float>(Y) < boxTop_) {
            continue;
        }
        const int64_t dr = TruncOr(static_cast<float>(Y) - boxTop_, 0);
        if (dr + p_.bgY < 0) {
            continue;
        }
        if (dr + p_.bgY >= bg_.h) {
            break;
        }
        Plot(c, dr, iy);
    }
    ReflectBlock(&c, 1);
}

void RotateY::DrawBlock(ColumnState* cs, int n) {
    for (int i = 1; i < n; ++i) {
        if (cs[i].colX <= cs[i - 1].colX) {
            for (int k = 0; k < n; ++k) {
                DrawColumn(cs[k]);
            }
            return;
        }
    }
    int live = n;
    for (int64_t Y = rowStart_; live > 0 && static_cast<float>(Y) < boxBottom_ && Y < limY_; ++Y) {
        // What depends on the row alone.
        const bool above = static_cast<float>(Y) < boxTop_;
        const int64_t dr = above ? 0 : TruncOr(static_cast<float>(Y) - boxTop_, 0);
        const bool clippedAbove = !above && dr + p_.bgY < 0;
        const bool below = !above && dr + p_.bgY >= bg_.h;
        for (int i = 0; i < n; ++i) {
            ColumnState& c = cs[i];
            if (!c.active) {
                continue;
            }
            const int64_t iy = SourceRow(Y, c.f);
            if (iy >= pic_.h || below) {
                c.active = false;
                --live;
                continue;
            }
            if (iy < 0 || above || clippedAbove) {
                continue;
            }
            Plot(c, dr, iy);
        }
    }
    ReflectBlock(cs, n);
}

// Each column mirrored about its lowest drawn row, fading out: row endY + j shows the
// pixel drawn at endY - j. Row by row across the block.
void RotateY::ReflectBlock(ColumnState* cs, int n) {
    if (!p_.reflect) {
        return;
    }
    // Per column: its fade weight, the weight's step, and the end of the rows j it
    // reflects. A column stops at the end of its fade, at the background's bottom or
    // right edge, or when its drawn pixels run out, whichever comes first; each of those
    // tests switches once as j grows, so the end is known before the first row.
    alignas(16) float v[kBlock] = {}, step[kBlock] = {};
    alignas(16) float weight[kBlock], keep[kBlock];
    int64_t end[kBlock] = {};
    int64_t longest = 0;
    for (int i = 0; i < n; ++i) {
        const ColumnState& c = cs[i];
        if (!c.drawn) {
            continue;
        }
        const int64_t fade = TruncOr(static_cast<float>(c.endY - c.startY) * p_.reflectLength, 0);
        v[i] = static_cast<float>(p_.reflectAlpha);
        step[i] = v[i] / static_cast<float>(fade);
        end[i] =
            c.colX + p_.bgX >= bg_.w ? 0 : std::min({fade, bg_.h - (c.endY + p_.bgY), c.count});
        longest = std::max(longest, end[i]);
    }
    for (int64_t j = 1; j < longest; ++j) {
        // Every column's weight steps down once per row (the same float steps as one
        // column alone; a column past its end is no longer read).
#if defined(__SSE2__)
        const __m128 k400 = _mm_set1_ps(400), one = _mm_set1_ps(1);
        for (int g = 0; g < n; g += 4) {
            const __m128 vv = _mm_sub_ps(_mm_load_ps(v + g), _mm_load_ps(step + g));
            _mm_store_ps(v + g, vv);
            const __m128 F = _mm_div_ps(vv, k400);
            _mm_store_ps(weight + g, F);
            _mm_store_ps(keep + g, _mm_sub_ps(one, F));
        }
#else
        for (int i = 0; i < n; ++i) {
            v[i] -= step[i];
            weight[i] = v[i] / 400;
            keep[i] = 1 - weight[i];
        }
#endif
        for (int i = 0; i < n; ++i) {
            if (j >= end[i]) {
                continue;
            }
            const ColumnState& c = cs[i];
            PixelWord* d = reinterpret_cast<PixelWord*>(bg_.pixels + (c.endY + j + p_.bgY) * bg_.w +
                                                        c.colX + p_.bgX);
            const PixelWord* from = reinterpret_cast<const PixelWord*>(c.buffer + c.count - j - 1);
            *d = MixWord(*d, *from, keep[i], weight[i]);
        }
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
