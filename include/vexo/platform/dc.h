// Drawing contexts: a target bitmap (or a window's framebuffer) with drawing state, and the
// raster operations, blends, fills, lines, pixel access and text drawing on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/font.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/types.h"

namespace vexo::platform {

class CWindowTarget;

// Raster operations of BitBlt and StretchBlt (the classic ternary codes).
enum RasterOp : uint32_t {
    kSrcCopy = 0x00CC0020,    // D = S
    kSrcAnd = 0x008800C6,     // D = D & S
    kSrcPaint = 0x00EE0086,   // D = D | S
    kSrcInvert = 0x00660046,  // D = D ^ S
};

// Background modes for text.
enum BkMode : int {
    kTransparent = 1,  // glyphs only
    kOpaque = 2,       // the text's cell box is filled with the background colour first
};

// The only mapping mode: one logical unit is one pixel, y grows downwards.
inline constexpr int kMapModeText = 1;

// Flags of DrawText (values as hosts pass them).
enum DrawTextFlag : unsigned {
    kDtLeft = 0x0,
    kDtTop = 0x0,
    kDtCenter = 0x1,       // centre each line horizontally
    kDtRight = 0x2,        // align each line right
    kDtVCenter = 0x4,      // centre vertically (single line only)
    kDtBottom = 0x8,       // align to the bottom (single line only)
    kDtWordBreak = 0x10,   // break lines between words that do not fit (not with single line)
    kDtSingleLine = 0x20,  // line feeds do not break lines
    kDtExpandTabs = 0x40,  // tabs advance to the next multiple of 8 average widths
    kDtTabStop = 0x80,     // accepted, no effect
    kDtNoClip = 0x100,     // do not clip to the rectangle
    kDtExternalLeading = 0x200,
    kDtCalcRect = 0x400,  // draw nothing; set the rectangle's right and bottom
    kDtNoPrefix = 0x800,  // '&' is an ordinary character
};

// What GetDeviceCaps reports.
enum class DeviceCap { kHorzRes, kVertRes, kBitsPixel, kPlanes, kLogPixelsX, kLogPixelsY };

// A drawing context. A memory context draws into the bitmap selected into it; a window
// context draws into its window's framebuffer and tells the window which rectangles it
// changed. Coordinates are logical: device = logical - window origin + viewport origin.
// Every operation clips to the target bitmap and to the source bitmap; none writes or
// reads outside a buffer whatever rectangle it is given.
// Threads: no lock; a context is used by one thread at a time.
class VEXO_API CDrawContext {
  public:
    // A memory context compatible with the screen; no bitmap selected.
    CDrawContext();
    // A context on the whole of `window` (which must outlive it); null gives a memory
    // context.
    explicit CDrawContext(CWindowTarget* window);
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;
    // Lets go of the selected bitmap (completing its deferred deletion, if any).
    virtual ~CDrawContext();

    // Makes this a fresh memory context compatible with ref (null: the screen): the
    // bitmap is deselected and the state reset. Always succeeds.
    bool CreateCompatibleDC(CDrawContext* ref);
    // True for a context on a window.
    bool IsWindowContext() const { return window_ != nullptr; }
    CWindowTarget* GetWindowTarget() const { return window_; }
    // Never a printer.
    bool IsPrinting() const { return false; }

    // Selects b (may be null) and returns the previously selected handle. A window
    // context keeps its framebuffer: returns null and changes nothing.
    BitmapHandle SelectBitmap(BitmapHandle b);
    BitmapHandle SelectBitmap(CPlatformBitmap* b) {
        return SelectBitmap(b ? b->GetSafeHandle() : BitmapHandle{});
    }
    BitmapHandle SelectBitmap(std::nullptr_t) { return SelectBitmap(BitmapHandle{}); }
    // The bitmap drawn into (a window context's framebuffer), or null.
    BitmapHandle GetSelectedBitmap() const;

    // True when the selected bitmap counts this context, the saved depth is within its
    // limit and every saved and current state holds valid values.
    bool CheckInvariants() const;

    // Pushes the drawing state (colours, mode, font, pen, position, origins, extents;
    // not the bitmap) and returns its level (1, 2, ...), or 0 when 64 levels are held or
    // memory runs out.
    int SaveDC();
    // Restores the state saved at `level` and drops it and those above; a negative level
    // counts back from the top (-1: the last). False for a level not held.
    bool RestoreDC(int level);

    Color SetTextColor(Color c);  // returns the previous one
    Color GetTextColor() const { return state_.textColor; }
    Color SetBkColor(Color c);  // returns the previous one
    Color GetBkColor() const { return state_.bkColor; }
    // kTransparent or kOpaque; returns the previous mode, 0 for another value.
    int SetBkMode(int mode);
    int GetBkMode() const { return state_.bkMode; }

    // Selects f (an empty Font selects the stock font); returns the previous font.
    Font SelectFont(const Font& f);
    Font GetCurrentFont() const { return state_.font; }
    // Selects a one-pixel solid pen of colour c; returns the previous pen colour.
    Color SelectPenColor(Color c);
    Color GetPenColor() const { return state_.penColor; }

    // Moves the current position; returns the previous one.
    Point MoveTo(int x, int y);
    Point GetCurrentPosition() const { return state_.pos; }
    // A one-pixel line in the pen colour from the current position to (x, y), the end
    // point itself not painted; the current position becomes (x, y).
    bool LineTo(int x, int y);

    Point SetWindowOrg(int x, int y);  // returns the previous one
    Point GetWindowOrg() const { return state_.windowOrg; }
    Point SetViewportOrg(int x, int y);  // returns the previous one
    Point GetViewportOrg() const { return state_.viewportOrg; }
    // Only kMapModeText is accepted; returns the previous mode, or 0.
    int SetMapMode(int mode);
    int GetMapMode() const { return kMapModeText; }
    // Extents are kept and reported; in the text mapping mode they do not scale.
    Size SetWindowExt(int cx, int cy);
    Size GetWindowExt() const { return state_.windowExt; }
    Size SetViewportExt(int cx, int cy);
    Size GetViewportExt() const { return state_.viewportExt; }
    // Logical to device units and back, in place.
    void LPtoDP(Point* pts, int count = 1) const;
    void LPtoDP(Rect* r) const;
    void DPtoLP(Point* pts, int count = 1) const;
    void DPtoLP(Rect* r) const;
    // The drawable area in logical units (the target bitmap's bounds); false (and an
    // empty *out) without a target.
    bool GetClipBox(Rect* out) const;
    int GetDeviceCaps(DeviceCap cap) const;

    // Copies w x h from src at (sx, sy) to (x, y) with rop. Colour to mask: a source pixel
    // equal to src's background colour gives 1, others 0. Mask to colour: 0 gives this
    // context's text colour, 1 its background colour. Overlapping copies within one
    // bitmap are correct. False for a null src, an unknown rop or a missing bitmap.
    bool BitBlt(int x, int y, int w, int h, CDrawContext* src, int sx, int sy, uint32_t rop);
    // Scaled copy of src's (sx, sy, sw, sh) onto (x, y, w, h) with rop and the same
    // conversions, sampled as GetDefaultSampleQuality() says. Every size must be positive
    // (false otherwise).
    bool StretchBlt(int x, int y, int w, int h, CDrawContext* src, int sx, int sy, int sw, int sh,
                    uint32_t rop);
    // The same with the quality given. kSmooth samples colour to colour SRCCOPY between
    // two bitmaps, where the source block inside src is at least 2 x 2 pixels, bilinearly
    // within that block (all four bytes); every other copy is nearest-neighbour. Both
    // write the same destination pixels.
    bool StretchBlt(int x, int y, int w, int h, CDrawContext* src, int sx, int sy, int sw, int sh,
                    uint32_t rop, SampleQuality quality);
    // Source over with one constant opacity (no per-pixel alpha): every byte becomes
    // round((S * alpha + D * (255 - alpha)) / 255). Scales nearest-neighbour when the
    // sizes differ. Colour bitmaps only; sizes must be positive.
    bool AlphaBlend(int x, int y, int w, int h, CDrawContext* src, int sx, int sy, int sw, int sh,
                    uint8_t alpha);
    // Fills r with colour c (spare byte 0). A mask takes 1 for white, 0 otherwise.
    bool FillSolidRect(const Rect& r, Color c);
    // The same for the rectangle at (x, y) of w x h; its edges are taken in 64-bit.
    bool FillSolidRect(int x, int y, int w, int h, Color c) {
        return FillSolidEdges(EdgesOf(x, y, w, h), c);
    }
    // The colour at (x, y), or kNoColor outside the bitmap or without one.
    Color GetPixel(int x, int y) const;
    // Sets (x, y) to c; returns c, or kNoColor when nothing was painted.
    Color SetPixel(int x, int y, Color c);

    // Metrics of the selected font.
    bool GetTextMetrics(TextMetrics* out) const;
    // Width and height (the font's line height) of text in the selected font; len < 0:
    // zero-terminated. Text is UTF-8; a byte that is not part of valid UTF-8 is read as
    // Windows-1252.
    Size GetTextExtent(const char* text, int len) const;
    // Draws a single line with its cell's top-left at (x, y), anti-aliased in the text
    // colour (background per the mode). Line feeds are not interpreted.
    bool TextOut(int x, int y, const char* text, int len);
    // Draws text into r with the DrawTextFlag flags. Returns the text's height (with
    // kDtVCenter or kDtBottom: the offset from r's top to the bottom of the text), 0 on
    // failure. With kDtCalcRect nothing is drawn and r's right and bottom become left +
    // the widest line and top + the total height. '&' marks a prefix (dropped; "&&" is
    // one '&') unless kDtNoPrefix.
    int DrawText(const char* text, int len, Rect* r, unsigned format);

  private:
    struct State {
        Color textColor = 0x000000;
        Color bkColor = 0xFFFFFF;
        int bkMode = kOpaque;
        Font font;
        Color penColor = 0x000000;
        Point pos;
        Point windowOrg;
        Point viewportOrg;
        Size windowExt{1, 1};
        Size viewportExt{1, 1};
    };
    struct DevOffset {
        int64_t x, y;
    };
    // Device offset: device = logical + Offset(), in 64 bits so no origin overflows.
    DevOffset Offset() const;
    const Font& EffectiveFont() const;
    // Fills device rectangle r, already clipped to b, with c.
    static void FillSolidRectDevice(Bitmap* b, const Rect& r, Color c);
    bool FillSolidEdges(const RectEdges& e, Color c);
    void NotifyChanged(const Rect& deviceRect);

    CWindowTarget* window_ = nullptr;
    BitmapHandle bitmap_ = nullptr;  // selected (memory context); counted in its state
    State state_;
    std::vector<State> saved_;
};

// Saves a context's state on construction and restores it on destruction.
class VEXO_API CDcStateGuard {
  public:
    explicit CDcStateGuard(CDrawContext* dc) : dc_(dc), level_(dc ? dc->SaveDC() : 0) {}
    CDcStateGuard(const CDcStateGuard&) = delete;
    CDcStateGuard& operator=(const CDcStateGuard&) = delete;
    ~CDcStateGuard() {
        if (dc_ && level_ > 0) {
            dc_->RestoreDC(level_);
        }
    }

  private:
    CDrawContext* dc_;
    int level_;
};

}  // namespace vexo::platform
