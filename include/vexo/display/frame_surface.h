// Frame surfaces, the unit of composition: a surface bitmap at the surface's screen
// rectangle that widgets draw into, a display list of dirty records (screen rectangle,
// source bitmap, opacity, draw operation), and flags that tell the display manager when
// to composite, drop and delete the surface. CFrameSurface is the one-shot offline
// surface; CMemoryFrameSurface is kept across flushes for one widget's animation.
// Threads: no lock. A surface is drawn into by the thread that created it (or the
// animation timer thread for memory surfaces); the compositor reads and changes its
// records and flags under the display manager's lock. Drawing into a listed surface
// while it may be flushed is the caller's responsibility.
#pragma once

#include <cstdint>
#include <memory>

#include "vexo/bitmap/vexo_bitmap.h"
#include "vexo/core/common_object.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/display/dirty_table.h"
#include "vexo/display/mem_bitmap.h"
#include "vexo/display/screen_buffer.h"
#include "vexo/display/tile_command.h"
#include "vexo/platform/dc.h"

// Every drawing operation changes only pixels inside the clip rectangle (the whole surface
// until SetClipRect).
class VEXO_API CFrameSurface : public CCommonObject {
  public:
    using CDC = vexo::platform::CDrawContext;

    // A surface on buffer at rc: its surface bitmap is compatible with the buffer's
    // window context; the display manager sets threadId right after.
    CFrameSurface(CScreenBuffer* buffer, const WRect* rc);
    // Deletes the surface bitmap and the display list; saved backgrounds belong to their
    // creators.
    ~CFrameSurface() override;

    // The virtual operations, in this order.
    // Deletes every background record.
    virtual void RemoveBackGroundDirtyRect();
    // A record for rc with alpha (-1: the surface's), source (null: the surface bitmap)
    // and the two flags, persistent; at the head when toHead, else at the tail.
    virtual void AddDirtyRect(const WRect* rc, int alpha, CMemBitmap* source, bool toHead,
                              bool plusOffset, bool background);
    // Draws picture's block (sx, sy, w, h) at (dx, dy) of dst, leaving dst unchanged where
    // the block has the colour of its pixel (sx, sy). The picture itself is unchanged.
    // The last two integers are not used. Adds no record.
    virtual void DrawSelfMaskBmp(CDC* dst, CVexoBitmap* picture, int sx, int sy, int w, int h,
                                 int dx, int dy, int, int);
    virtual void SetViewPort(const WRect* vp);
    virtual bool GetViewPort(WRect* out) const;
    // Deletes every record whose source is b.
    virtual void RemoveRect(CMemBitmap* b);
    virtual void BeginPaint() {}
    virtual CMemBitmap* GetSurfaceBitmap() { return surfaceBitmap; }
    // b must not be null; returns the previous surface bitmap, which the caller owns.
    virtual CMemBitmap* SetSurfaceBitmap(CMemBitmap* b);
    virtual CDC* GetScreenCDC();
    // Marks the surface for the next flush: finished false, flags cleared, updated.
    virtual void EndPaint();
    virtual bool IsPaintFinished() const { return paintFinished; }
    virtual void SetRect(const WRect* rc);
    // Stretches every drawn record's source by (sx, sy); the record takes the new size.
    virtual void Stretch(float sx, float sy);
    // Turns every drawn record's source (Rotate_y(a, b, 255)).
    virtual void Rotate(float a, float b);
    virtual void GetRect(WRect* out) const;
    // Draws one tile: source block (sx, sy, w, h) of image (a CWidgetResource*) meant at
    // tile, of which only visible (inside tile) is painted; with a mask as bmpMask or
    // selfMask say. Adds a record for visible.
    virtual void DrawImage(void* image, const WRect* tile, const WRect* visible, bool bmpMask,
                           bool selfMask, bool, int sx, int sy, int w, int h);
    // Draws image into r under a tiling command (see tile_command.h).
    virtual void DrawImage(void* image, const WRect* r, bool, const char* command);
    // Draws markup text (DrawHTML) in the buffer's font into r, clipped.
    virtual void DrawTextA(const char* text, int length, const WRect* r, unsigned format);
    // A new bitmap at rc holding a copy of the surface bitmap's pixels there.
    virtual CMemBitmap* GetMemBitmap(const WRect* rc);
    virtual CMemBitmap* GetSurfaceMemBitmap() { return surfaceBitmap; }
    // Draws nothing.
    virtual void BitBlt(CMemBitmap*, const WRect*) {}
    // Copies from b's (0, 0) a block the size of b's rectangle met with r and the clip
    // rectangle, to where that overlap stands. The record covers r met with the clip.
    virtual void DrawBmp(CMemBitmap* b, const WRect* r);
    virtual void SetAlpha(int a) { alpha = a; }
    virtual int GetAlpha() const { return alpha; }
    virtual void GetClipRect(WRect* out) const { *out = clipRect; }
    virtual void SetClipRect(const WRect* in) { clipRect = *in; }
    // Moves the pen; adds no record. Returns 0.
    virtual int MoveTo(int x, int y);
    // A one-pixel line in colour from the pen to (x, y), end point not painted, its pixels
    // clipped. The record covers both end points, met with the clip rectangle. Returns 0.
    virtual int LineTo(int x, int y, int colour);
    // Fills r met with the clip rectangle, which the record covers. Returns 0.
    virtual int FillRect(const WRect* r, int colour);
    // The four sides of r as four lines (four records). Returns 0.
    virtual int DrawRectangle(const WRect* r, int colour);
    // A grey (0x555555) line. Returns 0.
    virtual int DrawLine(int x1, int y1, int x2, int y2);
    virtual bool IsMemorySurface() const { return isMemory; }
    // A memory surface that widgets paint into as they show on the window (hidden ones
    // left out, translucent ones blended once; turned ones still flat), not as a capture
    // of them: a zoomed widget's picture before it is stretched.
    void SetPaintedAsShown(bool b) { paintedAsShown = b; }
    // Whether widgets paint into this surface as a capture: a memory surface not painted
    // as shown.
    bool IsCapture() const { return isMemory && !paintedAsShown; }
    virtual void GetBitBltOffset(int& x, int& y) const;
    virtual void SetBitBltOffset(int x, int y);
    virtual bool IsUpdated() const { return updated; }
    virtual void SetUpdated(bool b) { updated = b; }
    // Offline surface: finished = b, and the remove and destroy flags are set.
    virtual void SetPainFinish(bool b);
    virtual bool IsRemove() const { return removeFlag; }
    virtual bool IsDestroy() const { return destroyFlag; }
    virtual void SetRemoveFlag(bool b) { removeFlag = b; }
    virtual void SetDestroyFlag(bool b) { destroyFlag = b; }
    // Draws nothing.
    virtual void DrawNormalBmp(CDC*, int, int, int, int, int, int, int, int) {}
    // Keeps the next composite of this surface out of ex: persistent records are
    // suspended once and their parts outside ex drawn as one-shot pieces; one-shot
    // records lose their part inside ex.
    virtual void ReCalSurfaceByExcludeRect(const WRect* ex);

    // Merges neighbouring records of the display list.
    void MergeDirtyRect();
    // Drops every record of the surface bitmap and adds one covering all of it.
    void Aggregate();
    // Transforms of each drawn (not background) record's source, once per record.
    void Save();
    void Restore();
    // Shears each drawn record's source; the record takes its source's size. Null.
    CMemBitmap* FilpSurface(float f);
    // mode 1 zooms in by f, any other mode out.
    void Zoom(unsigned mode, float f);
    // Moves the surface to (x, y) and every drawn record with it.
    void Move(unsigned x, unsigned y);
    // Drops saved backgrounds that contain another one (they are not deleted).
    void MergeBackGroundBmp();
    // A new bitmap at rc with a copy of the surface bitmap's pixels there.
    CMemBitmap* CopySurface(const WRect* rc);
    // Appends b to the saved backgrounds (once: a bitmap listed already stays where it
    // is); null b: a new bitmap at rc holding what the window shows there now. Returns
    // it, the caller owns it; null when there is no room. Each surface keeps its own
    // list, so one bitmap may stand in the lists of several surfaces.
    CMemBitmap* AddBackGround(const WRect* rc, CMemBitmap* b);
    // The saved background after b in this surface's list; with null, the first. Null
    // at the end (or when b is not listed here).
    CMemBitmap* NextBackGround(const CMemBitmap* b) const;
    // A new bitmap at rc filled from the first saved background that contains rc; null
    // when none does.
    CMemBitmap* GetBestFitBackGround(const WRect* rc);
    // Stretches the whole picture onto r, clipped; the record covers r met with the clip.
    void DrawStretchBmp(CVexoBitmap* picture, const WRect* r);
    // Blends source's (sx, sy, sw, sh) into the screen buffer at (dx, dy, dw, dh) with
    // constant opacity alpha & 0xFF. Adds no record.
    void DrawTransparentBmp(CMemBitmap* source, int dx, int dy, int dw, int dh, int sx, int sy,
                            int sw, int sh, int alpha);
    void SetWidget(void* w) { widget = w; }
    void* GetWidget() const { return widget; }

    // The screen rectangles this memory surface's composites stay out of (the widgets
    // stacked above its widget), given once by the thread that owns the widget tree, so
    // that a flush on another thread need not ask the tree; n 0 clears them. False, and
    // nothing changed, when there is no room. Thread-safe.
    bool SetExcludedRects(const WRect* rects, int n);
    // Whether rectangles were given (SetExcludedRects with n > 0). Thread-safe.
    bool HasExcludedRects() const;
    // ReCalSurfaceByExcludeRect for each given rectangle that meets a record to be drawn.
    // Under the display manager's lock (the flush).
    void ExcludeGivenRects();

    CDirtyTable* GetDirtyTable() { return dirty; }
    CScreenBuffer* GetScreenBuffer() { return screenBuffer; }
    // True when the display list is sound and the surface bitmap stands at rect.
    bool CheckInvariants() const;

    WRect viewport;
    bool hasViewport = false;
    CScreenBuffer* screenBuffer = nullptr;  // not owned
    CDirtyTable* dirty = nullptr;           // owned
    CMemBitmap* surfaceBitmap = nullptr;    // owned
    CFrameSurface* next = nullptr;
    CFrameSurface* prev = nullptr;
    unsigned int threadId = 0;  // the creating thread (vexo::platform::GetCurrentThreadId)
    bool paintFinished = false;
    WRect clipRect;
    WRect rect;
    WPoint penPos;
    int alpha = 255;
    bool isMemory = false;
    bool paintedAsShown = false;  // SetPaintedAsShown
    int bltOffsetX = 0;
    int bltOffsetY = 0;
    bool updated = false;
    bool destroyFlag = false;
    bool removeFlag = false;
    // The first and last saved backgrounds and their number, mirrors of the surface's
    // own list (NextBackGround walks it); the bitmaps' own links are not used for it.
    CMemBitmap* backgroundFirst = nullptr;  // not owned
    CMemBitmap* backgroundLast = nullptr;
    int backgroundCount = 0;
    void* widget = nullptr;

  protected:
    // A record for what a drawing operation painted at r (met with the clip rectangle
    // when clip is true).
    void AddDrawnRect(const WRect& r, bool clip);
    // Draws picture's block (sx, sy, w, h) at (dx, dy) of dst keyed on the colour of the
    // picture's pixel (kx, ky).
    void DrawKeyedBlock(CDC* dst, CVexoBitmap* picture, int kx, int ky, int sx, int sy, int w,
                        int h, int dx, int dy);

  private:
    struct State;  // the saved backgrounds' own list, the excluded rectangles
    void UnlinkBackground(CMemBitmap* b);
    void MirrorBackgrounds();
    // Draws one group of a tiling command from position (px, py), which moves on.
    void DrawTileGroup(void* image, const vexo::display::TileCommand& cmd,
                       const vexo::display::TileGroup& g, const WRect& visible, int64_t& px,
                       int64_t& py);

    std::unique_ptr<State> state_;
};

class VEXO_API CMemoryFrameSurface : public CFrameSurface {
  public:
    CMemoryFrameSurface(CScreenBuffer* buffer, const WRect* rc);
    ~CMemoryFrameSurface() override;

    void BeginPaint() override {}
    // As the offline surface's, but it stays not updated until someone marks it.
    void EndPaint() override;
    // Only finished = b.
    void SetPainFinish(bool b) override;
};
