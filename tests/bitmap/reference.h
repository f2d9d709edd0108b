// Plain per-pixel forms of the transforms, written straight from their formulas (loop order,
// precision and all), to check the fast loops against. A destination pixel that would fall
// outside its buffer is not drawn.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "vexo/bitmap/transform_loops.h"

namespace ref {

// Draws each transform one pixel at a time into a Pic, a picture that owns its pixels row by row,
// with (x, y) at y * w + x. Since at() checks no range, the loops test in() or the bounds before
// they touch a pixel. view() lends the same memory to the library's loops and holds only while px
// keeps its size. RotateY asks DestSize for the projected rectangle first, then works back from
// each destination pixel to its source pixel.
struct Pic {
    int w = 0, h = 0;
    std::vector<RGBX> px;
    Pic() = default;
    Pic(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_) {}
    RGBX& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    const RGBX& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    vexo::PixelView view() { return {px.data(), w, h}; }
    bool in(long x, long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

inline void CopyRGB(RGBX& d, const RGBX& s) {
    d.b = s.b;
    d.g = s.g;
    d.r = s.r;
}

inline void Stretch(const Pic& src, float sx, float sy, Pic& bg, int bgX, int bgY) {
    int W = static_cast<int>(src.w * sx);
    int H = static_cast<int>(src.h * sy);
    for (int i = 0; i < W; ++i) {
        for (int j = 0; j < H; ++j) {
            // The source is found by multiplying with the float reciprocal and cutting the
            // fraction off: a width of 3 at sx = 2.5 gives W = 7, and i = 6 gives 0.4 * 6 = 2.4,
            // column 2. Dividing i by sx could round differently and pick a neighbour.
            int x = static_cast<int>((1 / sx) * i);
            int y = static_cast<int>((1 / sy) * j);
            if (bg.in(i + bgX, j + bgY) && src.in(x, y)) {
                CopyRGB(bg.at(i + bgX, j + bgY), src.at(x, y));
            }
        }
    }
}

inline void AlphaBlend(Pic& pic, const Pic& bg, int bgX, int bgY, float alpha) {
    float x = alpha / 255;
    for (int i = 0; i < pic.w; ++i) {
        // The blend lands in pic, and bg is only read. Passing bg's right or bottom edge ends the
        // column, but a negative offset just skips pixels, as later ones may still be inside.
        for (int j = 0; j < pic.h && j + bgY < bg.h && i + bgX < bg.w; ++j) {
            if (i + bgX < 0 || j + bgY < 0) {
                continue;
            }
            const RGBX& B = bg.at(i + bgX, j + bgY);
            RGBX& P = pic.at(i, j);
            P.b = static_cast<uint8_t>(static_cast<int>(B.b * (1 - x) + P.b * x));
            P.r = static_cast<uint8_t>(static_cast<int>(B.r * (1 - x) + P.r * x));
            P.g = static_cast<uint8_t>(static_cast<int>(B.g * (1 - x) + P.g * x));
        }
    }
}

inline void FadingReflection(const Pic& pic, Pic& base, int opacity) {
    float w = static_cast<float>(opacity);
    float dec = w / base.h * 1.1;
    for (int i = 0; i < base.h; ++i) {
        // The weight drops before the row is drawn, so even row 0 is fainter than opacity, and the
        // factor 1.1 uses it up before the last row. With opacity 110 and 11 rows dec is 11: row 0
        // gets 99, row 9 gets 0 and row 10 stays untouched.
        w -= dec;
        if (w < 0) {
            w = 0;
            break;
        }
        float a = w / 255;
        float b = 1 - w / 255;
        for (int j = 0; j < base.w; ++j) {
            if (!pic.in(j, pic.h - i - 1)) {
                continue;
            }
            const RGBX& S = pic.at(j, pic.h - i - 1);
            RGBX& D = base.at(j, i);
            D.b = static_cast<uint8_t>(static_cast<int>(S.b * a + D.b * b));
            D.g = static_cast<uint8_t>(static_cast<int>(S.g * a + D.g * b));
            D.r = static_cast<uint8_t>(static_cast<int>(S.r * a + D.r * b));
        }
    }
}

inline void Tractrix(const Pic& pic, float a, float b, Pic& dst, int bgX, int bgY) {
    float g = (b - a) / 2;
    float c = a + g;
    for (int i = 0; i < pic.w; ++i) {
        for (int j = 0; j < pic.h; ++j) {
            // The shift peaks at 10 / 2 = 5 on row c and falls off both ways. With a = 0 and b =
            // 20, row 10 moves 5 pixels left, rows 0 and 20 move 3 (10 / 3.09) and row 40 stays
            // put.
            int shift = static_cast<int>(10 / (std::exp(static_cast<double>((j - c) / g)) +
                                               std::exp(static_cast<double>((c - j) / g))));
            int x = i - shift;
            if (x >= 0 && x < pic.w && dst.in(x + bgX, j + bgY)) {
                CopyRGB(dst.at(x + bgX, j + bgY), pic.at(i, j));
            }
        }
    }
}

inline void DestSize(int W, int H, const vexo::RotateYParams& p, float& left, float& top,
                     float& right, float& bottom) {
    float c = static_cast<float>(std::cos(p.angle * M_PI / 180));
    float s = static_cast<float>(std::sin(p.angle * M_PI / 180));
    if (p.angle == 0) {
        c = s = 0;
    }
    float ox = p.ox, oy = p.oy, oz = p.oz, d = p.d;
    float q = oz / d;
    if (p.angle == 0) {
        // An unturned picture is only scaled about its origin: d = 1000 and oz = 500 give k = 2,
        // so W = 100 with ox = 50 spans -50 to 150.
        float k = d / (d - oz);
        left = -ox * k + ox;
        top = -oy * k + oy;
        right = (W - ox) * k + ox;
        bottom = (H - oy) * k + oy;
        return;
    }
    float cx[4] = {-ox, W - ox, W - ox, -ox};
    float cy[4] = {-oy, -oy, H - oy, H - oy};
    for (int n = 0; n < 4; ++n) {
        float X = cx[n] * c / (1 - cx[n] * s / d - q);
        float Y = cy[n] / (1 - cx[n] * s / d - q);
        if (n == 0 || X < left)
            left = X;
        if (n == 0 || X > right)
            right = X;
        if (n == 0 || Y < top)
            top = Y;
        if (n == 0 || Y > bottom)
            bottom = Y;
    }
    left += ox;
    right += ox;
    top += oy;
    bottom += oy;
}

inline void RotateY(const Pic& pic, Pic& bg, const vexo::RotateYParams& p) {
    float c = static_cast<float>(std::cos(p.angle * M_PI / 180));
    float s = static_cast<float>(std::sin(p.angle * M_PI / 180));
    if (p.angle == 0) {
        c = s = 0;
    }
    float l = 0, t = 0, r = 0, b = 0;
    DestSize(pic.w, pic.h, p, l, t, r, b);
    int W = static_cast<int>(r - l), H = static_cast<int>(b - t);
    int L = bg.h;
    l -= p.ox;
    r -= p.ox;
    t -= p.oy;
    b -= p.oy;
    std::vector<RGBX> col(L);
    // k changes its meaning with the branch: the magnification when s is 0, the depth ratio oz / d
    // otherwise. The formulas for sx and sy below choose by the same test and must stay in step.
    float k = s == 0 ? p.d / (p.d - p.oz) : p.oz / p.d;
    float sd = s / p.d;
    float K = p.alpha / 255.0;
    for (int X = static_cast<int>(l); X < r; ++X) {
        // This solves DestSize's X = x * c / (1 - x * s / d - q) for x. At X = 0 the float
        // division c / X is infinite, which makes sx 0, the origin's own column.
        float sx = s != 0 ? (1 - k) / (sd + c / X) : X / k;
        int i = 0, start_y = 0, end_y = 0, cur_col_x = 0;
        bool drew = false;
        for (int Y = static_cast<int>(t); Y < b; ++Y) {
            float sy = s != 0 ? Y * (1 - sx * sd - k) : Y / k;
            // The fraction is cut before the origin is added and again after, so sx = -0.7 and sx
            // = 0.7 both land on the origin's column. Adding first would shift pixels left of the
            // origin.
            int ix = static_cast<int>(static_cast<int>(sx) + p.ox);
            int iy = static_cast<int>(static_cast<int>(sy) + p.oy);
            if (ix >= pic.w || iy >= pic.h || X >= static_cast<int>(l) + W ||
                Y >= static_cast<int>(t) + H) {
                break;
            }
            if (ix < 0 || iy < 0 || X < l || Y < t) {
                continue;
            }
            int dc = static_cast<int>(X - l), dr = static_cast<int>(Y - t);
            if (!bg.in(dc + p.bgX, dr + p.bgY)) {
                continue;
            }
            if (!drew) {
                drew = true;
                i = 0;
                start_y = dr;
                cur_col_x = dc;
            }
            end_y = dr;
            RGBX& D = bg.at(dc + p.bgX, dr + p.bgY);
            const RGBX& S = pic.at(ix, iy);
            if (p.alpha == 255) {
                CopyRGB(D, S);
            } else {
                D.b = static_cast<uint8_t>(static_cast<int>(D.b * (1 - K) + S.b * K));
                D.g = static_cast<uint8_t>(static_cast<int>(D.g * (1 - K) + S.g * K));
                D.r = static_cast<uint8_t>(static_cast<int>(D.r * (1 - K) + S.r * K));
            }
            if (p.reflect && i < L) {
                col[i++] = D;
            }
        }
        if (p.reflect && drew) {
            int n = static_cast<int>((end_y - start_y) * p.reflectLength);
            float v = static_cast<float>(p.reflectAlpha);
            float step = v / n;
            for (int j = 1; j < n; ++j) {
                v -= step;
                // The last drawn row is the mirror line and is not repeated, hence the extra 1.
                // With 21 rows drawn, reflectLength 0.5 and reflectAlpha 200, n is 10 and step 20:
                // j = 1 blends col[19] at 180 / 400 one row below the picture, and j = 9 ends at
                // 20 / 400.
                int m = i - j - 1;
                if (end_y + j + p.bgY >= bg.h || cur_col_x + p.bgX >= bg.w || m < 0 || m >= L) {
                    break;
                }
                float F = v / 400;
                RGBX& D = bg.at(cur_col_x + p.bgX, end_y + j + p.bgY);
                D.b = static_cast<uint8_t>(static_cast<int>(D.b * (1 - F) + col[m].b * F));
                D.g = static_cast<uint8_t>(static_cast<int>(D.g * (1 - F) + col[m].g * F));
                D.r = static_cast<uint8_t>(static_cast<int>(D.r * (1 - F) + col[m].r * F));
            }
        }
    }
}

}  // namespace ref
