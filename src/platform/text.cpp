// Fonts: fontconfig matching, FreeType rasterising, glyph caches and text runs.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "core/alloc_boundary.h"
#include "text_internal.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/pixel_ops.h"

namespace vexo::platform {

namespace text {

// Guards the engine, its caches and the FreeType library. As a function-local static it is built
// on first use, whatever the order in which other static objects start.
CMutex& EngineMutex() {
    static CMutex m;
    return m;
}

namespace {

// Windows-1252 code points for bytes 0x80 to 0x9F; the rest map to themselves.
constexpr uint16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F use the table: 0x93 reads entry 19, 0x201C, while 0xE9 is returned as it is.
uint32_t Cp1252(uint8_t c) {
    return (c >= 0x80 && c < 0xA0) ? kCp1252[c - 0x80] : c;
}

// Length of a valid UTF-8 sequence at s (n bytes left) and its code point; 0 if invalid.
int Utf8At(const uint8_t* s, size_t n, uint32_t& cp) {
    // Needs n of at least 1. cp may hold a partial value when the result is 0, so callers must not
    // use it then.
    uint8_t c = s[0];
    int len;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length. It exposes overlong forms: C0 80
        // decodes to 0, below 0x80, and is refused.
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte in first place, or a byte of 0xF8 and above.
        return 0;
    }
    if (size_t(len) > n) {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, values past the end of Unicode and the surrogates, which are not
    // characters on their own.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

}  // namespace

// A negative len means the text ends at its zero byte; otherwise exactly len bytes are read, zeros
// included. Null gives an empty result.
std::vector<uint32_t> Decode(const char* text, int len) {
    std::vector<uint32_t> out;
    if (!text) {
        return out;
    }
    size_t n = len < 0 ? std::strlen(text) : size_t(len);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    // Enough for every input, since each code point uses up at least one byte.
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        int l = Utf8At(s + i, n - i, cp);
        // Only the one bad byte is read as Windows-1252, and decoding resumes at the next. The
        // bytes 63 61 66 E9 give "caf" and U+00E9, because E9 announces three bytes and only one
        // is left.
        if (l == 0) {
            out.push_back(Cp1252(s[i]));
            ++i;
        } else {
            out.push_back(cp);
            i += size_t(l);
        }
    }
    return out;
}

}  // namespace text

namespace {

using text::EngineMutex;

constexpr int kDefaultEm = 13;               // pixels: a default UI font's height at 96 dpi
constexpr int kMaxEm = 512;                  // larger requests are clamped: glyphs stay bounded
constexpr size_t kMaxCachedGlyphs = 1024;    // per face; references live for one glyph
constexpr size_t kMaxGlyphBytes = 1u << 20;  // per face

// Owns the FreeType and fontconfig state. The FT_Face objects belong to faces; a FontFace only
// borrows one, and fonts of several sizes may borrow the same one.
struct Engine {
    FT_Library lib = nullptr;
    bool fcReady = false;
    // Opened faces by file and index; kept for the process.
    std::map<std::pair<std::string, int>, FT_Face> faces;
    // Created font faces by description key; bounded, cleared when full.
    std::map<std::string, std::shared_ptr<FontFace>> fonts;
    // The file every match resolves to (PinFontFile), or empty for fontconfig matching.
    std::string pinnedFile;

    // At unload. Font handles that outlive this keep only their cached glyphs and
    // metrics; they must not draw after it.
    ~Engine() {
        // Cached fonts lose their face pointer before the faces are closed, and the faces are
        // closed before the library they came from.
        for (auto& [key, f] : fonts)
            f->face = nullptr;
        fonts.clear();
        for (auto& [key, face] : faces)
            FT_Done_Face(face);
        if (lib) {
            FT_Done_FreeType(lib);
        }
        if (fcReady) {
            FcFini();
        }
    }
};

// Whichever library failed to start is tried again at the next call. Until it succeeds, lib stays
// null or fcReady false, and OpenFace or Match report failure.
Engine& TheEngine() VEXO_REQUIRES(EngineMutex()) {
    static Engine e;
    if (!e.lib && FT_Init_FreeType(&e.lib) != 0) {
        e.lib = nullptr;
    }
    if (!e.fcReady) {
        e.fcReady = FcInit() == FcTrue;
    }
    return e;
}

// Every field that shapes a font must be in the key, or two descriptions would share one FontFace.
// Underline and strike-out count too, because DrawRun reads them from the stored description.
// "Sans" at height -13, weight 700 and italic gives "sans|-13|0|700|100".
std::string Key(const LogFont& d) {
    std::string face(d.faceName, strnlen(d.faceName, sizeof d.faceName));
    std::transform(face.begin(), face.end(), face.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return face + "|" + std::to_string(d.height) + "|" + std::to_string(d.width) + "|" +
           std::to_string(d.weight) + "|" + std::to_string(d.italic) + std::to_string(d.underline) +
           std::to_string(d.strikeOut);
}

// Returns the face shared by all users of this file and index, or null. A failure removes its slot
// again, so the next request retries.
FT_Face OpenFace(Engine& e, const std::string& file, int index) {
    auto it = e.faces.find({file, index});
    if (it != e.faces.end()) {
        return it->second;
    }
    if (!e.lib) {
        return nullptr;
    }
    // The slot first: once FreeType has opened the face nothing may fail before it is kept.
    auto slot = e.faces.emplace(std::make_pair(file, index), nullptr).first;
    FT_Face f = nullptr;
    if (FT_New_Face(e.lib, file.c_str(), index, &f) != 0) {
        e.faces.erase(slot);
        return nullptr;
    }
    // GetGlyph looks glyphs up by Unicode code point, so the face's Unicode map is selected.
    FT_Select_Charmap(f, FT_ENCODING_UNICODE);
    slot->second = f;
    return f;
}

// Matches the description with fontconfig: the named family first, then sans-serif.
bool Match(Engine& e, const LogFont& d, std::string& file, int& index, std::string& family,
           int& weight, int& slant) {
    if (!e.fcReady) {
        return false;
    }
    // Owned through RAII: a string below may fail to allocate, and a pattern left behind
    // keeps fontconfig's cache referenced past FcFini.
    using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;
    Pattern owned(FcPatternCreate(), &FcPatternDestroy);
    FcPattern* pat = owned.get();
    if (!pat) {
        return false;
    }
    std::string face(d.faceName, strnlen(d.faceName, sizeof d.faceName));
    if (!face.empty()) {
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    }
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // A weight of 0 or less means no preference and counts as normal, 400. fontconfig has its own
    // weight scale, hence the conversion.
    int w = d.weight <= 0 ? 400 : std::clamp(d.weight, 1, 1000);
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(w));
    FcPatternAddInteger(pat, FC_SLANT, d.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // fontconfig expects both substitutions, the configuration's and then the defaults, before a
    // pattern is matched.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    // The match is the nearest font, not necessarily the one asked for. Build therefore compares
    // the weight and slant returned here with the request.
    Pattern match(FcFontMatch(nullptr, pat, &res), &FcPatternDestroy);
    owned.reset();
    FcPattern* m = match.get();
    if (!m) {
        return false;
    }
    FcChar8* f = nullptr;
    FcChar8* fam = nullptr;
    bool ok = FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch;
    if (ok) {
        // f and fam point into the match pattern, so they are copied into strings before it is
        // released on return.
        file = reinterpret_cast<const char*>(f);
        index = 0;
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        family = FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch
                     ? reinterpret_cast<const char*>(fam)
                     : "";
        weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
        slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(m, FC_SLANT, 0, &slant);
    }
    return ok;
}

// FreeType's 26.6 fixed point, 64 units to the pixel, rounded to the nearest: 95 gives 1 and 96
// gives 2.
int Round26(FT_Pos v) {
    return int((v + 32) >> 6);
}

// Must run before each glyph is loaded: the FT_Face is shared, and another FontFace may have left
// its own size on it.
void SetSize(FontFace& f) {
    FT_Set_Pixel_Sizes(f.face, FT_UInt(f.ppemX), FT_UInt(f.ppemY));
}

// Sizes the face and fills the metrics the way the classic platform reports them: the
// cell is the face's Windows ascent and descent.
void Measure(FontFace& f) {
    FT_Face face = f.face;
    int upem = face->units_per_EM ? face->units_per_EM : 2048;  // TrueType's usual em
    int asc = face->ascender, desc = -face->descender;
    int avg = 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
        avg = os2->xAvgCharWidth;
    }
    if (asc + desc <= 0) {
        asc = upem * 4 / 5;
        desc = upem / 5;
    }
    const LogFont& d = f.desc;
    int em;
    if (d.height < 0) {
        em = -std::max(d.height, -kMaxEm);
    } else if (d.height > 0) {
        int cell = std::min(d.height, kMaxEm);
        em = std::max(1, int(std::lround(double(cell) * upem / (asc + desc))));
    } else {
        em = kDefaultEm;
    }
    f.ppemY = std::max(1, em);
    f.ppemX = f.ppemY;
    TextMetrics& m = f.metrics;
    auto scale = [&](int units) { return int(std::lround(double(units) * f.ppemY / upem)); };
    if (avg <= 0) {
        avg = upem / 2;
    }
    if (d.width > 0) {
        int natural = std::max(1, scale(avg));
        f.ppemX = std::clamp(f.ppemY * std::min(d.width, kMaxEm) / natural, 1, kMaxEm * 4);
    }
    m.ascent = scale(asc);
    m.descent = scale(desc);
    m.height = m.ascent + m.descent;
    m.internalLeading = m.height - f.ppemY;
    m.externalLeading = 0;
    m.aveCharWidth = std::max(1, int(std::lround(double(avg) * f.ppemX / upem)));
    m.maxCharWidth = int(std::lround(double(face->max_advance_width) * f.ppemX / upem));
    m.weight = d.weight <= 0 ? 400 : d.weight;
    m.italic = d.italic;
    m.underlined = d.underline;
    f.underlinePos = std::max(1, -scale(face->underline_position));
    f.underlineThickness = std::max(1, scale(face->underline_thickness));
}

// Returns the cached font for this description or makes one. If no face can be opened the result
// is still a FontFace, with a null face and an empty family.
std::shared_ptr<FontFace> Build(const LogFont& d) VEXO_REQUIRES(EngineMutex()) {
    Engine& e = TheEngine();
    std::string key = Key(d);
    auto it = e.fonts.find(key);
    if (it != e.fonts.end()) {
        return it->second;
    }
    auto f = std::make_shared<FontFace>();
    f->desc = d;
    f->desc.faceName[sizeof f->desc.faceName - 1] = 0;
    std::string file;
    int index = 0, weight = 0, slant = 0;
    // A pinned file bypasses fontconfig, so weight and slant come from the style flags of the face
    // itself.
    if (!e.pinnedFile.empty()) {
        f->face = OpenFace(e, e.pinnedFile, 0);
        if (f->face) {
            f->family = f->face->family_name ? f->face->family_name : "";
            bool bold = f->face->style_flags & FT_STYLE_FLAG_BOLD;
            bool italic = f->face->style_flags & FT_STYLE_FLAG_ITALIC;
            weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
            slant = italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
        }
    } else if (Match(e, f->desc, file, index, f->family, weight, slant)) {
        f->face = OpenFace(e, file, index);
    }
    // 400 is the normal weight; from 600 (semibold) up a lighter face is emboldened.
    int want = d.weight <= 0 ? 400 : d.weight;
    f->synthBold = want >= 600 && weight < FC_WEIGHT_DEMIBOLD;
    f->synthItalic = d.italic && slant == FC_SLANT_ROMAN;
    if (f->face) {
        Measure(*f);
    } else {
        f->family.clear();
    }
    // The whole cache is dropped at 64 descriptions. Fonts in use live on through their shared
    // pointers, but a new Create of the same description builds a second FontFace.
    if (e.fonts.size() >= 64) {
        e.fonts.clear();  // handed-out fonts keep their faces alive
    }
    try {
        e.fonts[key] = f;
    } catch (const std::bad_alloc&) {
        // Not cached: the next Create builds it again.
    }
    return f;
}

}  // namespace

// The reference points into the cache, and the next call may clear that cache. Finish with one
// glyph before asking for another.
const text::Glyph& FontFace::GetGlyph(uint32_t cp) {
    auto it = glyphs.find(cp);
    if (it != glyphs.end()) {
        return it->second;
    }
    text::Glyph g;
    if (face) {
        SetSize(*this);
        // A code point the face lacks gives index 0, the font's own missing-glyph shape, so it
        // still draws and advances.
        FT_UInt idx = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, idx, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0) {
            FT_GlyphSlot slot = face->glyph;
            if (synthBold) {
                FT_GlyphSlot_Embolden(slot);
            }
            if (synthItalic) {
                FT_GlyphSlot_Oblique(slot);
            }
            // Read after emboldening, which also widens the advance.
            g.advance = Round26(slot->advance.x);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
                slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const FT_Bitmap& bm = slot->bitmap;
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = int(bm.width);
                g.rows = int(bm.rows);
                g.coverage.resize(size_t(g.width) * size_t(g.rows));
                for (int r = 0; r < g.rows; ++r) {
                    // FreeType's rows may be padded, so pitch can differ from the width. The copy
                    // is packed, with exactly width bytes per row, which DrawRun relies on when it
                    // passes g.width as the stride.
                    const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
                    std::memcpy(g.coverage.data() + size_t(r) * g.width, src, size_t(g.width));
                }
            }
        }
    }
    // Text from peers may use any code points at any size: keep the cache bounded.
    if (glyphs.size() >= kMaxCachedGlyphs || glyphBytes + g.coverage.size() > kMaxGlyphBytes) {
        // Everything goes at once, before the new glyph is stored, so the glyph about to be
        // returned survives the clearing.
        glyphs.clear();
        glyphBytes = 0;
    }
    // Taken before the move below, which empties g.coverage.
    const size_t bytes = g.coverage.size();
    const text::Glyph& kept = glyphs.emplace(cp, std::move(g)).first->second;
    glyphBytes += bytes;  // after the emplace, which may fail
    return kept;
}

int FontFace::Measure(const uint32_t* cps, size_t n, int tabWidth) {
    // A long run of wide glyphs passes the int range: sum in 64 bits, saturate the result.
    return int(std::clamp<int64_t>(Advance(0, cps, n, tabWidth), INT32_MIN, INT32_MAX));
}

int64_t FontFace::Advance(int64_t x, const uint32_t* cps, size_t n, int tabWidth) {
    for (size_t i = 0; i < n; ++i) {
        if (cps[i] == '\t' && tabWidth > 0) {
            // On to the next tab stop, always at least one pixel forward: with a tab width of 8,
            // 10 goes to 16 and 16 goes to 24.
            x = (x / tabWidth + 1) * tabWidth;
            continue;
        }
        // Without a tab width a tab counts as a space. DrawRun does the same, so measured and
        // drawn widths agree.
        x += GetGlyph(cps[i] == '\t' ? uint32_t(' ') : cps[i]).advance;
    }
    return x;
}

namespace text {

// x and y are the top left of the text cell. Returns the full advance of the run, however much of
// it was clipped. clip must lie within the bitmap, because pixels are checked against clip alone.
int DrawRun(Bitmap* b, int64_t x, int64_t y, const Rect& clip, FontFace& f, const uint32_t* cps,
            size_t n, int tabWidth, Color color) {
    const int64_t baseline = y + f.metrics.ascent;
    const uint32_t px = ColorToPixel(color);
    // A mask's ink bit is set by a colour brighter than mid-grey (382 is half of 3 x 255).
    const uint8_t bit = (ColorR(color) + ColorG(color) + ColorB(color)) > 382 ? 1 : 0;
    int64_t pen = x;
    auto plot = [&](int64_t gx, int64_t gy, int w, int rows, const uint8_t* cov, int stride) {
        int64_t x0 = std::max<int64_t>(gx, clip.left), x1 = std::min<int64_t>(gx + w, clip.right);
        int64_t y0 = std::max<int64_t>(gy, clip.top),
                y1 = std::min<int64_t>(gy + rows, clip.bottom);
        for (int64_t yy = y0; yy < y1; ++yy) {
            // Skips the clipped part of the coverage: a glyph at gx -3 with clip.left 0 starts
            // three bytes into its row.
            const uint8_t* c = cov + (yy - gy) * stride + (x0 - gx);
            size_t row = size_t(yy) * size_t(b->Width());
            if (b->IsMask()) {
                for (int64_t xx = x0; xx < x1; ++xx, ++c) {
                    // A mask has no partial coverage, so a pixel counts from about half covered.
                    if (*c >= 128) {
                        b->MaskBits()[row + size_t(xx)] = bit;
                    }
                }
            } else if (x1 > x0) {
                pix::CoverRow(b->Bits32() + row + size_t(x0), c, size_t(x1 - x0), px);
            }
        }
    };
    for (size_t i = 0; i < n; ++i) {
        if (cps[i] == '\t' && tabWidth > 0) {
            // Tab stops are counted from the start of the run, not from the bitmap's edge, as in
            // Measure. With x 100, pen 110 and a tab width of 8, the pen moves to 116.
            pen = x + ((pen - x) / tabWidth + 1) * tabWidth;
            continue;
        }
        const Glyph& g = f.GetGlyph(cps[i] == '\t' ? uint32_t(' ') : cps[i]);
        if (!g.coverage.empty()) {
            // coverage is borrowed from the glyph cache, so it is drawn before the loop asks for
            // the next glyph.
            plot(pen + g.left, baseline - g.top, g.width, g.rows, g.coverage.data(), g.width);
        }
        pen += g.advance;
    }
    const int64_t width = pen - x;
    // The lines are built for the clipped span only: a long text's full width may be
    // gigabytes of coverage.
    const int64_t u0 = std::max<int64_t>(x, clip.left);
    const int64_t u1 = std::min<int64_t>(x + width, clip.right);
    if ((f.desc.underline || f.desc.strikeOut) && width > 0 && u1 > u0) {
        const int span = int(u1 - u0);
        // One fully covered row, reused for each pixel row of both lines, so they take the same
        // clipping and colour path as glyphs.
        std::vector<uint8_t> full(size_t(span), 255);
        int t = f.underlineThickness;
        for (int r = 0; r < t; ++r) {
            if (f.desc.underline) {
                plot(u0, baseline + f.underlinePos + r, span, 1, full.data(), span);
            }
            if (f.desc.strikeOut) {
                // A third of the ascent above the baseline: 6 pixels for an ascent of 19.
                plot(u0, baseline - f.metrics.ascent / 3 + r, span, 1, full.data(), span);
            }
        }
    }
    return int(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

}  // namespace text

Font Font::Create(const LogFont& desc) {
    Font f;
    // Held over the whole build, since Build reads and changes the engine's caches.
    CLockGuard lock(EngineMutex());
    // Out of memory: the empty Font (a context draws nothing with it).
    f.face_ =
        core::OnBadAlloc(std::shared_ptr<FontFace>(), [&]() VEXO_NO_TSA { return Build(desc); });
    return f;
}

// Null or an empty path returns to fontconfig matching. The file is opened before anything
// changes, so a failure keeps the previous pin and the cached fonts.
bool PinFontFile(const char* path) {
    CLockGuard lock(EngineMutex());
    Engine& e = TheEngine();
    std::string file = path ? path : "";
    if (!file.empty() && !OpenFace(e, file, 0)) {
        return false;
    }
    e.pinnedFile = file;
    // The cache key does not name the pinned file, so fonts built under the old setting must not
    // be found again.
    e.fonts.clear();  // handed-out fonts keep their faces alive
    return true;
}

Font Font::Stock() {
    LogFont d;
    d.height = -kDefaultEm;
    return Create(d);
}

// An empty Font reports the same description that Stock uses.
LogFont Font::GetLogFont() const {
    if (!face_) {
        LogFont d;
        d.height = -kDefaultEm;
        return d;
    }
    return face_->desc;
}

TextMetrics Font::GetMetrics() const {
    if (!face_) {
        return Stock().GetMetrics();
    }
    return face_->metrics;
}

// The pointer belongs to the shared FontFace, so it is good only while some Font still holds that
// face.
const char* Font::MatchedFamily() const {
    return face_ ? face_->family.c_str() : "";
}

}  // namespace vexo::platform
