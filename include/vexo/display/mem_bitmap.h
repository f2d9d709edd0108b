// Memory bitmaps: an off-screen picture placed at a screen rectangle, with drawing
// contexts on its pixels (one cached so that draw-a-little-and-release stays cheap), and
// CMemDC, a flicker-free painting context for hosts.
// Threads: no lock. The compositor touches records' bitmaps only under the display
// manager's lock; drawing code touches a surface's bitmap on the surface's thread.
#pragma once

#include <cstddef>

#include "vexo/bitmap/vexo_bitmap.h"
#include "vexo/core/common_object.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/platform/dc.h"

class VEXO_API CMemBitmap : public CCommonObject {
  public:
    using CDC = vexo::platform::CDrawContext;

    // An empty pixel store (background colour 0xFFFFFF), rect all zero, alpha 255.
    CMemBitmap();
    // A pixel store compatible with dc of rc's w x h (black; empty when the size is
    // refused), placed at rc; dc becomes the reference context. dc may be null (the
    // screen).
    CMemBitmap(CDC* dc, const WRect* rc);
    // Deletes the pixel store and the cached context.
    ~CMemBitmap() override;

    CVexoBitmap* GetBMP() { return bitmap; }
    void GetRect(WRect* out) const { *out = rect; }
    // Moves or relabels the picture; the pixel store keeps its size.
    void SetRect(const WRect* in) { rect = *in; }
    // Screen to picture coordinates.
    void ScreenToClient(int& x, int& y) const;
    void ScreenToClient(WRect* r) const;
    void SetAlpha(int a) { alpha = a; }

    // A context with the pixel store selected: the cached one when it is free, else a
    // temporary one. Give it back with ReleaseMemDC on this bitmap.
    CDC* CreateMemDC();
    // The cached context becomes free again; any other context is deleted.
    void ReleaseMemDC(CDC* dc);
    // Fills this picture from src where the two overlap on the screen.
    void CopyBitmap(CMemBitmap* src);
    // A new picture of w x h holding this picture's block at (x, y) (in picture
    // coordinates; what lies outside the picture is black). Owned by the caller; null
    // for an empty or refused size.
    CVexoBitmap* CloneBmp(int x, int y, int w, int h);
    // Shears the pixel store by amount (no change today) and resets rect's w and h to
    // the pixel store's size.
    void FlipBmp(int amount);

    // Width and height of the pixel store (0 x 0 when empty).
    int PixelWidth() const;
    int PixelHeight() const;
    // Bytes the pixels take.
    size_t ByteSize() const;

    CVexoBitmap* bitmap = nullptr;  // owned
    WRect rect;
    int alpha = 255;
    CMemBitmap* next = nullptr;
    CMemBitmap* prev = nullptr;
    CDC* refDC = nullptr;     // not owned
    CDC* cachedDC = nullptr;  // owned
    bool cachedFree = true;
    bool redundant = false;

  private:
    CDC* NewContext();
};

// A context that paints into an off-screen bitmap and copies the result onto its target
// when destroyed (at the same logical position, plain copy).
class VEXO_API CMemDC : public vexo::platform::CDrawContext {
  public:
    using CDC = vexo::platform::CDrawContext;
    using CRect = vexo::platform::Rect;

    // rect null: the target's clip box. The covered rectangle is filled with the
    // target's background colour. A null target gives an empty context that draws
    // nowhere and copies nothing.
    explicit CMemDC(CDC* target, const CRect* rect = nullptr);
    ~CMemDC() override;

    CMemDC* operator->() { return this; }
    operator CMemDC*() { return this; }

  private:
    vexo::platform::CPlatformBitmap bitmap_;
    vexo::platform::BitmapHandle oldBitmap_ = nullptr;
    CDC* target_;
    CRect rect_;
    bool memDC_;
};
