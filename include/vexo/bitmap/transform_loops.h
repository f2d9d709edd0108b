// The picture loops behind CVexoBitmap's transforms, on plain RGBX buffers (their row
// kernels are the platform's, vexo/platform/pixel_ops.h). They never read
// or write outside the buffers they are given, whatever the sizes, offsets and factors:
// what would fall outside a destination is clipped, what would come from outside a source
// is not drawn. "Copying" a pixel copies blue, green and red and keeps the destination's
// spare byte. Every loop computes in single precision and truncates toward zero.
#pragma once

#include "vexo/bitmap/rgbx.h"
#include "vexo/core/export.h"
#include "vexo/platform/sample_quality.h"

namespace vexo {

using platform::SampleQuality;

// A picture of w x h pixels, top row first. Precondition: pixels holds w * h entries.
struct PixelView {
    RGBX* pixels = nullptr;
    int w = 0;
    int h = 0;
};

// src scaled by (sx, sy), nearest neighbour, drawn into dst with its top-left at (x, y).
VEXO_API void StretchPixels(PixelView src, float sx, float sy, PixelView dst, int x, int y);
// The same sampled as quality says. kSmooth writes the same pixels; destination column i of
// the scaled picture samples source position (i + 0.5) / sx - 0.5 (rows alike), kept
// inside the picture, bilinearly (pixel_ops.h's weights); a picture narrower or lower than
// two pixels is scaled nearest neighbour.
VEXO_API void StretchPixels(PixelView src, float sx, float sy, PixelView dst, int x, int y,
                            SampleQuality quality);
// The same drawn onto a copy of back, in one pass: dst (back's size, distinct from src and
// back) becomes exactly what StretchPixels would make of a copy of back; every pixel of dst
// is written, so it may start undefined. Does nothing when dst's size differs from back's.
VEXO_API void StretchPixelsOver(PixelView src, float sx, float sy, PixelView back, PixelView dst,
                                int x, int y);
VEXO_API void StretchPixelsOver(PixelView src, float sx, float sy, PixelView back, PixelView dst,
                                int x, int y, SampleQuality quality);

// Blends pic over the part of bg under it (pic's (0, 0) at bg's (x, y)) with weight
// alpha / 255 for pic; pixels of pic outside bg keep their value.
VEXO_API void AlphaBlendPixels(PixelView pic, PixelView bg, int x, int y, float alpha);

// Blends an upside-down copy of pic into base from its top row, starting at opacity / 255
// less one step and fading out after base.h / 1.1 rows.
VEXO_API void FadingReflectionPixels(PixelView pic, PixelView base, int opacity);

// Copies pic into dst at (x, y) with rows between a and b pushed left by up to 5 pixels
// (5 / cosh((row - middle) / half-width)).
VEXO_API void TractrixPixels(PixelView pic, float a, float b, PixelView dst, int x, int y);

// Perspective turn about the vertical axis through the origin (ox, oy, oz).
struct RotateYParams {
    float angle = 0;  // degrees
    float d = 0;      // eye distance
    float ox = 0, oy = 0, oz = 0;
    int alpha = 255;  // 255 copies, anything else blends with alpha / 255
    bool reflect = false;
    float reflectLength = 0.5f;  // reflection length over drawn column height
    int reflectAlpha = 150;
    int bgX = 0, bgY = 0;  // where the unturned picture's (0, 0) lies in the background
};

// Bounding box of a w x h picture turned as p says, relative to its top-left corner.
VEXO_API void RotateYDestSize(int w, int h, const RotateYParams& p, float& left, float& top,
                              float& right, float& bottom);

// Draws pic turned as p says onto bg, with the optional fading reflection under it
// (nearest neighbour).
VEXO_API void RotateYPixels(PixelView pic, PixelView bg, const RotateYParams& p);
// The same sampled as quality says. kSmooth traces the centre of every pixel (bx, by) of
// bg back into pic. With (l, t) the bounding box's top-left (RotateYDestSize; it lies at
// (bgX, bgY) in bg, as in the nearest form), X = bx - bgX + 0.5 + float(l - ox) in double,
// c and s the cosine and sine of the angle (1 and 0 for an angle of 0), q = oz / d,
// den = c + X s / d and xs = X (1 - q) / den, the source column is u = xs + ox - 0.5 and
// the row v = (float(by - bgY) + float(float(t - oy) + 0.5)) * f + float(oy - 0.5) in
// float with f = float(1 - q - xs s / d); columns with den or f not above 0 draw nothing.
// Taps are floor(u), floor(u) + 1 and floor(v), floor(v) + 1 with weights
// round(frac * 128) (a weight of 128 moves to the next tap); a tap outside pic takes bg's
// pixel, a pixel whose four taps all lie outside is left alone, so the edges blend into
// bg. alpha (clamped to 0..255) blends as the drawing context's AlphaBlend rounds; bg's
// spare bytes stay. The reflection mirrors each column about the picture's bottom edge,
// E = (h - 0.5 - float(oy - 0.5)) / f - float(float(t - oy) + 0.5) + bgY in double: row
// endY + j (endY the column's last drawn row) takes the column's pixels at 2 E - endY - j,
// mixed between the two nearest drawn rows (weights of 128; kept within the drawn rows),
// with the nearest form's fading weights and row count.
VEXO_API void RotateYPixels(PixelView pic, PixelView bg, const RotateYParams& p,
                            SampleQuality quality);

// Fills n = w * h pixels: 0xFFFFFFFF and 0x00FFFFFF set every byte to 0xFF, 0 every byte
// to 0, any other colour gives its RGBX with spare 0. Returns 0 for a null buffer.
VEXO_API int FillPixels(RGBX* pixels, int w, int h, unsigned long colour);

}  // namespace vexo
