// Window targets: what the display draws to. A window has a size, a framebuffer that can
// be read back, and hears about the rectangles that changed so it can present them.
#pragma once

#include <mutex>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/types.h"

namespace vexo::platform {

// Abstract window. The framebuffer is drawn into through a window drawing context
// (CDrawContext(CWindowTarget*)), which reports every rectangle it changed.
class VEXO_API CWindowTarget {
  public:
    virtual ~CWindowTarget() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The window's 32-bit framebuffer (Width() x Height()), owned by the window; never
    // null for a live window.
    virtual Bitmap* Framebuffer() = 0;
    // Device rectangle r (already clipped to the window) changed. Called on the drawing
    // thread, typically under the display manager's lock.
    virtual void OnRectChanged(const Rect& r) = 0;
};

// A window without a screen: for tests, servers and screenshots.
class VEXO_API CHeadlessWindow : public CWindowTarget {
  public:
    // A width x height window, black; each side 1 to kMaxPictureSide (clamped into that range).
    CHeadlessWindow(int width, int height);
    ~CHeadlessWindow() override;

    int Width() const override;
    int Height() const override;
    Bitmap* Framebuffer() override { return framebuffer_; }
    void OnRectChanged(const Rect& r) override;

    // The rectangles reported since the last call, in order; clears the list.
    std::vector<Rect> TakeChangedRects();
    // Number of rectangles reported since construction.
    int ChangeCount() const;
    // Writes the framebuffer as an 8-bit RGB PNG file; false on any failure (the file is
    // then removed).
    bool WritePng(const char* path) const;

  private:
    Bitmap* framebuffer_;
    mutable std::mutex mutex_;
    std::vector<Rect> changed_;  // guarded by mutex_ (drawing thread vs. presenter)
    int changeCount_ = 0;        // guarded by mutex_
};

// Writes a colour bitmap as an 8-bit RGB PNG file (a mask as black and white). False on
// any failure; a partial file is removed.
VEXO_API bool WriteBitmapPng(const Bitmap* b, const char* path);

}  // namespace vexo::platform
