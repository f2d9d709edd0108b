// The filtered form of the perspective turn: every pixel of the background traces its
// centre back into the picture and samples the four pixels around it; a tap outside the
// picture takes the background's own pixel, so the turned picture's edges blend into what
// lies under it. A column's source position and weight depend on the column alone and
// its rows on one multiplication per pixel, so the columns are prepared once (with the
// rows each one draws, found by bisection: the source row grows with the row) and the
// pixels drawn row by row; each column's reflection, mirrored about the picture's bottom
// edge, follows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "bitmap/transform_util.h"
#include "vexo/bitmap/transform_loops.h"

namespace vexo {

using namespace transform_util;

namespace {

// Positions beyond this are outside every picture (and keep the conversions defined).
constexpr double kFar = 1.0e9;

// The tap before position p and the weight (of 128) of the tap after it; a weight that
// rounds to 128 moves to the next tap.
template <class F>
inline void TapOf(F p, int64_t& tap, int& weight) {
    const F k = std::floor(p);
    tap = static_cast<int64_t>(k);
    weight = static_cast<int>((p - k) * F(128) + F(0.5));
    if (weight >= 128) {
        ++tap;
        weight = 0;
    }
}

// The four taps mixed: every byte (sum of tap * weight products + 8192) >> 14, the upper
// pair first (left, right), then the lower pair.
inline uint32_t Bilinear(uint64_t upper, uint64_t lower, int wx, int wy) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i u = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(upper)), zero);
    const __m128i l = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(lower)), zero);
    // Per byte of the left and right taps: upper * (128 - wy) + lower * wy <= 32640.
    const __m128i v =
        _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(static_cast<short>(128 - wy))),
                      _mm_mullo_epi16(l, _mm_set1_epi16(static_cast<short>(wy))));
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    __m128i s = _mm_madd_epi16(pairs, _mm_set1_epi32((wx << 16) | (128 - wx)));
    s = _mm_srli_epi32(_mm_add_epi32(s, _mm_set1_epi32(8192)), 14);
    s = _mm_packus_epi16(_mm_packs_epi32(s, zero), zero);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
#else
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        const auto b = [c](uint64_t w, int half) {
            return static_cast<int>((w >> (32 * half + c)) & 0xFF);
        };
        const int top = b(upper, 0) * (128 - wx) + b(upper, 1) * wx;
        const int bottom = b(lower, 0) * (128 - wx) + b(lower, 1) * wx;
        out |= static_cast<uint32_t>((top * (128 - wy) + bottom * wy + 8192) >> 14) << c;
    }
    return out;
#endif
}

inline uint64_t Pair(uint32_t left, uint32_t right) {
    return uint64_t{left} | (uint64_t{right} << 32);
}

// round((s * a + d * (255 - a)) / 255) for the colour bytes, d's spare byte.
inline uint32_t Over(uint32_t d, uint32_t s, unsigned a) {
    if (a == 255) {
        return pix::KeepSpare(d, s);
    }
    uint32_t out = s;
    pix::BlendRowRef(&out, &d, 1, 255 - a);
    return pix::KeepSpare(d, out);
}

struct Column {
    int64_t bx = 0;          // background column
    int64_t ix = 0;          // left tap column
    int wx = 0;              // weight of the right tap
    float f = 0;             // source rows per background row
    int64_t y0 = 0, y1 = 0;  // rows with a tap inside the picture
    int64_t ya = 0, yb = 0;  // rows with both tap rows inside
    bool inner = false;      // both tap columns inside
};

class SmoothTurn {
  public:
    SmoothTurn(PixelView pic, PixelView bg, const RotateYParams& p) : pic_(pic), bg_(bg), p_(p) {}
    void Run();

  private:
    bool Prepare(int64_t bx, Column& c) const;
    int64_t RowTap(int64_t by, float f, int& wy) const;
    int64_t FirstRow(float f, int64_t atLeast) const;
    void DrawRow(int64_t by, const std::vector<Column>& cols);
    uint32_t Sample(const Column& c, int64_t iy, int wy, uint32_t d) const;
    void Reflect(const std::vector<Column>& cols);
    double MirrorEdge(const Column& c) const;
    uint32_t Mirrored(const Column& c, double m) const;

    PixelView pic_, bg_;
    RotateYParams p_;
    double cos_ = 1, sin_ = 0, q_ = 0;
    float boxLeft_ = 0;              // the bounding box's left edge relative to the origin
    float yShift_ = 0, vShift_ = 0;  // its top relative to the origin + 0.5; oy - 0.5
    unsigned alpha_ = 255;
};

void SmoothTurn::Run() {
    if (p_.angle != 0) {
        const double rad = static_cast<double>(p_.angle) * M_PI / 180.0;
        cos_ = std::cos(rad);
        sin_ = std::sin(rad);
    }
    q_ = static_cast<double>(p_.oz) / static_cast<double>(p_.d);
    // (bgX, bgY) is where the turned picture's bounding box has its top-left corner.
    float l, t, r, b;
    RotateYDestSize(pic_.w, pic_.h, p_, l, t, r, b);
    boxLeft_ = l - p_.ox;
    yShift_ = static_cast<float>(static_cast<double>(t - p_.oy) + 0.5);
    vShift_ = static_cast<float>(static_cast<double>(p_.oy) - 0.5);
    if (!std::isfinite(q_) || !std::isfinite(boxLeft_) || !std::isfinite(yShift_) ||
        !std::isfinite(vShift_) || !std::isfinite(p_.ox)) {
        return;  // no sensible projection
    }
    alpha_ = static_cast<unsigned>(std::clamp(p_.alpha, 0, 255));
    std::vector<Column> cols;
    try {
        cols.reserve(static_cast<size_t>(bg_.w));
    } catch (const std::bad_alloc&) {
        return;
    }
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (int64_t bx = 0; bx < bg_.w; ++bx) {
        Column c;
        if (Prepare(bx, c)) {
            cols.push_back(c);
            top = std::min(top, c.y0);
            bottom = std::max(bottom, c.y1);
        }
    }
    for (int64_t by = top; by < bottom; ++by) {
        DrawRow(by, cols);
    }
    if (p_.reflect) {
        Reflect(cols);
    }
}

// The tap row of background row by in a column of step f, and its weight.
int64_t SmoothTurn::RowTap(int64_t by, float f, int& wy) const {
    const float v = (static_cast<float>(by - p_.bgY) + yShift_) * f + vShift_;
    if (!(v > -static_cast<float>(kFar))) {
        wy = 0;
        return INT32_MIN;
    }
    if (!(v < static_cast<float>(kFar))) {
        wy = 0;
        return INT32_MAX;
    }
    int64_t iy;
    TapOf(v, iy, wy);
    return iy;
}

// The first background row whose tap row is at least atLeast (bg.h when none is).
int64_t SmoothTurn::FirstRow(float f, int64_t atLeast) const {
    int64_t lo = 0, hi = bg_.h;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        int wy;
        if (RowTap(mid, f, wy) >= atLeast) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

bool SmoothTurn::Prepare(int64_t bx, Column& c) const {
    const double X = static_cast<double>(bx - p_.bgX) + 0.5 + static_cast<double>(boxLeft_);
    const double den = cos_ + X * sin_ / static_cast<double>(p_.d);
    if (!(den > 0)) {
        return false;
    }
    const double xs = X * (1 - q_) / den;
    const double u = xs + static_cast<double>(p_.ox) - 0.5;
    const float f = static_cast<float>(1 - q_ - xs * sin_ / static_cast<double>(p_.d));
    if (!(u > -kFar && u < kFar) || !(f > 0) || !std::isfinite(f)) {
        return false;
    }
    TapOf(u, c.ix, c.wx);
    if (c.ix < -1 || c.ix > pic_.w - 1) {
        return false;
    }
    c.bx = bx;
    c.f = f;
    c.inner = c.ix >= 0 && c.ix + 1 < pic_.w;
    // The tap row only grows with the row: the drawn rows, and the inner ones, are ranges.
    c.y0 = FirstRow(f, -1);
    c.y1 = FirstRow(f, pic_.h);
    c.ya = std::max(c.y0, FirstRow(f, 0));
    c.yb = std::max(c.ya, std::min(c.y1, FirstRow(f, pic_.h - 1)));
    return c.y0 < c.y1;
}

// Background pixel d of column c sampled at tap row iy: taps outside the picture are d.
uint32_t SmoothTurn::Sample(const Column& c, int64_t iy, int wy, uint32_t d) const {
    auto tap = [&](int64_t x, int64_t y) -> uint32_t {
        if (x < 0 || x >= pic_.w || y < 0 || y >= pic_.h) {
            return d;
        }
        uint32_t v;
        std::memcpy(&v, pic_.pixels + y * pic_.w + x, 4);
        return v;
    };
    return Bilinear(Pair(tap(c.ix, iy), tap(c.ix + 1, iy)),
                    Pair(tap(c.ix, iy + 1), tap(c.ix + 1, iy + 1)), c.wx, wy);
}

void SmoothTurn::DrawRow(int64_t by, const std::vector<Column>& cols) {
    PixelWord* row = reinterpret_cast<PixelWord*>(Row32(bg_, by));
    const PixelWord* src = reinterpret_cast<const PixelWord*>(pic_.pixels);
    const float y = static_cast<float>(by - p_.bgY) + yShift_;
    const int64_t w = pic_.w;
    for (const Column& c : cols) {
        if (by < c.y0 || by >= c.y1) {
            continue;
        }
        PixelWord* d = row + c.bx;
        uint32_t s;
        if (c.inner && by >= c.ya && by < c.yb) {
            // Every tap inside: the two pairs straight from the picture's rows.
            const float v = y * c.f + vShift_;
            int64_t iy;
            int wy;
            TapOf(v, iy, wy);
            uint64_t upper, lower;
            std::memcpy(&upper, src + iy * w + c.ix, 8);
            std::memcpy(&lower, src + (iy + 1) * w + c.ix, 8);
            s = Bilinear(upper, lower, c.wx, wy);
        } else {
            int wy;
            const int64_t iy = RowTap(by, c.f, wy);
            s = Sample(c, iy, wy, *d);
        }
        *d = Over(*d, s, alpha_);
    }
}

// Each column mirrored about the picture's bottom edge, fading out with the weights of the
// nearest form: row endY + j shows the column at 2 E - (endY + j), E the edge's position,
// between its two nearest drawn rows (kept within the drawn ones). Mirroring about the
// edge itself, not about the last drawn row, keeps a slanted edge straight in its mirror
// image. Row by row across the columns.
void SmoothTurn::Reflect(const std::vector<Column>& cols) {
    const size_t n = cols.size();
    std::vector<float> v, step;
    std::vector<double> edge;
    std::vector<int64_t> end;
    try {
        v.resize(n);
        step.resize(n);
        edge.resize(n);
        end.resize(n);
    } catch (const std::bad_alloc&) {
        return;
    }
    int64_t longest = 0;
    for (size_t i = 0; i < n; ++i) {
        const Column& c = cols[i];
        const int64_t endY = c.y1 - 1;
        const int64_t fade = TruncOr(static_cast<float>(endY - c.y0) * p_.reflectLength, 0);
        v[i] = static_cast<float>(p_.reflectAlpha);
        step[i] = v[i] / static_cast<float>(fade);
        edge[i] = MirrorEdge(c);
        end[i] = std::min({fade, bg_.h - endY, c.y1 - c.y0});
        longest = std::max(longest, end[i]);
    }
    for (int64_t j = 1; j < longest; ++j) {
        for (size_t i = 0; i < n; ++i) {
            if (j >= end[i]) {
                continue;
            }
            v[i] -= step[i];
            const float weight = v[i] / 400;
            const Column& c = cols[i];
            const int64_t y = c.y1 - 1 + j;
            PixelWord* d = reinterpret_cast<PixelWord*>(Row32(bg_, y)) + c.bx;
            *d = MixWord(*d, Mirrored(c, 2 * edge[i] - static_cast<double>(y)), 1 - weight, weight);
        }
    }
}

// Where the picture's bottom edge lies in column c, in background rows (pixel k's centre
// at k): the row whose source row is the picture's end, h - 0.5.
double SmoothTurn::MirrorEdge(const Column& c) const {
    return (static_cast<double>(pic_.h) - 0.5 - static_cast<double>(vShift_)) /
               static_cast<double>(c.f) -
           static_cast<double>(yShift_) + static_cast<double>(p_.bgY);
}

// Column c's drawn pixels at row position m: the two rows around it mixed by their
// distance (weights of 128), kept within the drawn rows.
uint32_t SmoothTurn::Mirrored(const Column& c, double m) const {
    int64_t k = 0;
    int w = 0;
    if (m > static_cast<double>(c.y0)) {
        TapOf(std::min(m, static_cast<double>(c.y1 - 1)), k, w);
    } else {
        k = c.y0;
    }
    if (k >= c.y1 - 1) {
        k = c.y1 - 1;
        w = 0;
    }
    const uint32_t a = Row32(bg_, k)[c.bx];
    const uint32_t b = w != 0 ? Row32(bg_, k + 1)[c.bx] : a;
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        const uint32_t x =
            ((a >> sh) & 0xFF) * uint32_t(128 - w) + ((b >> sh) & 0xFF) * uint32_t(w);
        out |= ((x + 64) >> 7) << sh;
    }
    return out;
}

}  // namespace

void RotateYPixels(PixelView pic, PixelView bg, const RotateYParams& p, SampleQuality quality) {
    if (quality != SampleQuality::kSmooth) {
        RotateYPixels(pic, bg, p);
        return;
    }
    if (!Valid(pic) || !Valid(bg)) {
        return;
    }
    SmoothTurn(pic, bg, p).Run();
}

}  // namespace vexo
