// A colour bitmap selected into its own memory context, for tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "vexo/platform/bitmap.h"
#include "vexo/platform/dc.h"

namespace vexo::testing {

// Owns the bitmap and keeps it selected in dc for its whole life, so tests can draw through dc and
// read or set pixels directly.
struct Canvas {
    using Bitmap = vexo::platform::Bitmap;
    using BitmapFormat = vexo::platform::BitmapFormat;
    Canvas(int w, int h, BitmapFormat f = BitmapFormat::kColor32) : bmp(Bitmap::Create(w, h, f)) {
        dc.SelectBitmap(bmp);
    }
    // Deselecting first means the bitmap is no longer in use by dc when it is deleted.
    ~Canvas() {
        dc.SelectBitmap(nullptr);
        Bitmap::Delete(bmp);
    }
    // At is for colour bitmaps and Bit for masks; neither checks its coordinates.
    uint32_t& At(int x, int y) { return bmp->Bits32()[size_t(y) * bmp->Width() + x]; }
    uint8_t& Bit(int x, int y) { return bmp->MaskBits()[size_t(y) * bmp->Width() + x]; }
    void Random(std::mt19937& rng) {
        if (bmp->IsMask()) {
            // Masks hold only 0 or 1, while colour pixels get all 32 bits random, top byte
            // included.
            for (size_t i = 0; i < bmp->PixelCount(); ++i)
                bmp->MaskBits()[i] = rng() & 1;
        } else {
            for (size_t i = 0; i < bmp->PixelCount(); ++i)
                bmp->Bits32()[i] = uint32_t(rng());
        }
    }
    // Returns a copy, so later drawing leaves it unchanged.
    std::vector<uint32_t> Snapshot() const {
        std::vector<uint32_t> v(bmp->PixelCount());
        bmp->ReadBits32(v.data(), v.size());
        return v;
    }
    Bitmap* bmp;
    vexo::platform::CDrawContext dc;
};

}  // namespace vexo::testing
