// Glyph access and text runs shared by the font objects and the drawing contexts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexo/core/thread_annotations.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/font.h"
#include "vexo/platform/types.h"

typedef struct FT_FaceRec_* FT_Face;

namespace vexo::platform {

namespace text {

// The one lock of the font engine: the FreeType library and faces, fontconfig, and every
// face's glyph cache. Held for the length of one measure or draw call.
CMutex& EngineMutex();

struct Glyph {
    int left = 0;  // bitmap offset from the pen position
    int top = 0;   // bitmap rows above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;                // whole pixels
    std::vector<uint8_t> coverage;  // rows * width
};

// Text decoded to code points: UTF-8, with stray bytes read as Windows-1252.
std::vector<uint32_t> Decode(const char* text, int len);

}  // namespace text

struct FontFace {
    LogFont desc;
    std::string family;
    FT_Face face = nullptr;  // shared, never released (process lifetime)
    int ppemX = 0, ppemY = 0;
    bool synthBold = false, synthItalic = false;
    TextMetrics metrics;
    int underlinePos = 0;  // rows below the baseline
    int underlineThickness = 1;
    // Glyph cache.
    std::unordered_map<uint32_t, text::Glyph> glyphs VEXO_GUARDED_BY(text::EngineMutex());
    // Coverage bytes held by glyphs.
    size_t glyphBytes VEXO_GUARDED_BY(text::EngineMutex()) = 0;

    // The glyph for code point cp (rendered on first use). The reference lives until
    // the next GetGlyph or the lock's release.
    const text::Glyph& GetGlyph(uint32_t cp) VEXO_REQUIRES(text::EngineMutex());
    // Width in pixels of cps[0, n); tabs advance to multiples of tabWidth from 0 when
    // tabWidth > 0, else count as spaces.
    int Measure(const uint32_t* cps, size_t n, int tabWidth) VEXO_REQUIRES(text::EngineMutex());
    // The pen position after cps[0, n) for a pen at x (measured from the start of the
    // line, so tab stops stay where Measure puts them): Measure of a whole run equals
    // Advance over its parts in turn.
    int64_t Advance(int64_t x, const uint32_t* cps, size_t n, int tabWidth)
        VEXO_REQUIRES(text::EngineMutex());
};

namespace text {

// Draws a run with its cell top-left at device (x, y), clipped to clip (device units,
// already inside the bitmap). Returns the run's advance width.
int DrawRun(Bitmap* b, int64_t x, int64_t y, const Rect& clip, FontFace& f, const uint32_t* cps,
            size_t n, int tabWidth, Color color) VEXO_REQUIRES(EngineMutex());

}  // namespace text
}  // namespace vexo::platform
