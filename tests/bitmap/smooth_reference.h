// Plain per-pixel forms of the filtered (bilinear) scaling and turn, written straight from
// the contracts in transform_loops.h, to check the fast loops against: every destination
// pixel computes its own position, taps and weights.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "reference.h"

namespace ref {

inline uint32_t Word(const RGBX& p) {
    uint32_t v;
    std::memcpy(&v, &p, 4);
    return v;
}

inline RGBX Pixel(uint32_t v) {
    RGBX p;
    std::memcpy(static_cast<void*>(&p), &v, 4);
    return p;
}

// Every byte: the four taps weighted (wx, wy of 128 for the second tap) and rounded.
inline uint32_t Bilinear(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, int wx, int wy) {
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) {
        auto b = [c](uint32_t v) { return static_cast<int>((v >> c) & 0xFF); };
        const int sum = b(p00) * (128 - wx) * (128 - wy) + b(p10) * wx * (128 - wy) +
                        b(p01) * (128 - wx) * wy + b(p11) * wx * wy;
        out |= static_cast<uint32_t>((sum + 8192) >> 14) << c;
    }
    return out;
}

// The tap before p and the weight of the one after, a weight of 128 moving on.
template <class F>
void Tap(F p, long& tap, int& weight) {
    const F k = std::floor(p);
    tap = static_cast<long>(k);
    weight = static_cast<int>((p - k) * F(128) + F(0.5));
    if (weight >= 128) {
        ++tap;
        weight = 0;
    }
}

// Position p clamped into [lo, hi], its tap kept at most hi - 1.
inline void ClampedTap(double p, int lo, int hi, long& tap, int& weight) {
    p = std::isnan(p) ? lo : std::clamp(p, double(lo), double(hi));
    Tap(p, tap, weight);
    if (tap >= hi) {
        tap = hi - 1;
        weight = 128;
    }
}

// The filtered stretch (pictures of at least 2 x 2): the nearest form's covered pixels,
// each sampled at ((i + 0.5) / sx - 0.5, (j + 0.5) / sy - 0.5), spare byte kept.
inline void StretchSmooth(const Pic& src, float sx, float sy, Pic& bg, int bgX, int bgY) {
    const int W = static_cast<int>(src.w * sx), H = static_cast<int>(src.h * sy);
    for (int j = 0; j < H; ++j) {
        for (int i = 0; i < W; ++i) {
            if (!bg.in(i + bgX, j + bgY)) {
                continue;
            }
            long x, y;
            int wx, wy;
            ClampedTap((i + 0.5) * (1.0 / double(sx)) - 0.5, 0, src.w - 1, x, wx);
            ClampedTap((j + 0.5) * (1.0 / double(sy)) - 0.5, 0, src.h - 1, y, wy);
            RGBX& d = bg.at(i + bgX, j + bgY);
            const uint32_t s = Bilinear(Word(src.at(x, y)), Word(src.at(x + 1, y)),
                                        Word(src.at(x, y + 1)), Word(src.at(x + 1, y + 1)), wx, wy);
            CopyRGB(d, Pixel(s));
        }
    }
}

// The filtered turn, pixel by pixel over the whole background, then each column's
// reflection.
inline void RotateYSmooth(const Pic& pic, Pic& bg, const vexo::RotateYParams& p) {
    double c = 1, s = 0;
    if (p.angle != 0) {
        c = std::cos(double(p.angle) * M_PI / 180.0);
        s = std::sin(double(p.angle) * M_PI / 180.0);
    }
    const double q = double(p.oz) / double(p.d);
    float l, t, r, b;
    vexo::RotateYDestSize(pic.w, pic.h, p, l, t, r, b);
    const float left = l - p.ox;
    const float yShift = static_cast<float>(double(t - p.oy) + 0.5);
    const float vShift = static_cast<float>(double(p.oy) - 0.5);
    if (!std::isfinite(q) || !std::isfinite(left) || !std::isfinite(yShift) ||
        !std::isfinite(vShift) || !std::isfinite(p.ox)) {
        return;
    }
    const int a = std::clamp(p.alpha, 0, 255);
    for (int bx = 0; bx < bg.w; ++bx) {
        const double X = double(bx - p.bgX) + 0.5 + double(left);
        const double den = c + X * s / double(p.d);
        if (!(den > 0)) {
            continue;
        }
        const double xs = X * (1 - q) / den;
        const double u = xs + double(p.ox) - 0.5;
        const float f = static_cast<float>(1 - q - xs * s / double(p.d));
        if (!(u > -1e9 && u < 1e9) || !(f > 0) || !std::isfinite(f)) {
            continue;
        }
        long ix;
        int wx;
        Tap(u, ix, wx);
        int first = -1, last = -1;
        for (int by = 0; by < bg.h; ++by) {
            const float v = (static_cast<float>(by - p.bgY) + yShift) * f + vShift;
            if (!(v > -1e9f && v < 1e9f)) {
                continue;
            }
            long iy;
            int wy;
            Tap(v, iy, wy);
            const bool any = ix >= -1 && ix <= pic.w - 1 && iy >= -1 && iy <= pic.h - 1;
            if (!any) {
                continue;
            }
            RGBX& D = bg.at(bx, by);
            const uint32_t d = Word(D);
            auto tap = [&](long x, long y) { return pic.in(x, y) ? Word(pic.at(x, y)) : d; };
            const uint32_t smp = Bilinear(tap(ix, iy), tap(ix + 1, iy), tap(ix, iy + 1),
                                          tap(ix + 1, iy + 1), wx, wy);
            RGBX S = Pixel(smp);
            if (a != 255) {
                auto mix = [a](uint8_t sv, uint8_t dv) {
                    return static_cast<uint8_t>((sv * a + dv * (255 - a) + 127) / 255);
                };
                S.b = mix(S.b, D.b);
                S.g = mix(S.g, D.g);
                S.r = mix(S.r, D.r);
            }
            CopyRGB(D, S);
            if (first < 0) {
                first = by;
            }
            last = by;
        }
        if (!p.reflect || first < 0) {
            continue;
        }
        const long fade = static_cast<long>(static_cast<float>(last - first) * p.reflectLength);
        float v = static_cast<float>(p.reflectAlpha);
        const float step = v / static_cast<float>(fade);
        const long end = std::min({fade, long(bg.h) - last, long(last - first + 1)});
        // The picture's bottom edge in this column, in rows (pixel k's centre at k).
        const double edge =
            (double(pic.h) - 0.5 - double(vShift)) / double(f) - double(yShift) + double(p.bgY);
        for (long j = 1; j < end; ++j) {
            v -= step;
            const float F = v / 400;
            const long y = last + j;
            // The column at 2 edge - y, between its two nearest drawn rows.
            const double m = 2 * edge - double(y);
            long k = first;
            int w = 0;
            if (m > first) {
                Tap(std::min(m, double(last)), k, w);
            }
            if (k >= last) {
                k = last;
                w = 0;
            }
            const RGBX A = bg.at(bx, int(k)), B = w != 0 ? bg.at(bx, int(k + 1)) : A;
            auto lerp = [w](uint8_t a, uint8_t b) {
                return static_cast<uint8_t>((a * (128 - w) + b * w + 64) >> 7);
            };
            const uint8_t sb = lerp(A.b, B.b), sg = lerp(A.g, B.g), sr = lerp(A.r, B.r);
            RGBX& D = bg.at(bx, int(y));
            D.b = static_cast<uint8_t>(static_cast<int>(D.b * (1 - F) + sb * F));
            D.g = static_cast<uint8_t>(static_cast<int>(D.g * (1 - F) + sg * F));
            D.r = static_cast<uint8_t>(static_cast<int>(D.r * (1 - F) + sr * F));
        }
    }
}

}  // namespace ref
