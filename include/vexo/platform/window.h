// Window targets: what the display draws to. A window has a size, a framebuffer that can
// be read back, and hears about the rectangles that changed so it can present them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/types.h"

namespace vexo::platform {

// Abstract window.
//
// Frames. Everything that writes the framebuffer (a display flush copying its changed
// rectangles, a direct fill) does so inside a frame: BeginFrame() takes the pixel lock
// and, at the outermost level, calls OnBeginFrame(); EndFrame() calls OnEndFrame() at the
// outermost level and releases the lock. CWindowFrame does both for a scope. Whoever
// reads the pixels on another thread (a present, a screenshot) holds PixelLock() too, so
// a frame written on the timer thread and a present on the user-interface thread never
// see each other half done. Frames may nest on one thread (the lock is recursive); the
// hooks then run once, around the outermost frame.
class VEXO_API CWindowTarget {
  public:
    CWindowTarget() = default;
    CWindowTarget(const CWindowTarget&) = delete;
    CWindowTarget& operator=(const CWindowTarget&) = delete;
    virtual ~CWindowTarget() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The window's 32-bit framebuffer (Width() x Height()), owned by the window; never
    // null for a live window. Its pixels are guarded by PixelLock().
    virtual Bitmap* Framebuffer() = 0;
    // Device rectangle r (already clipped to the window) changed. Called on the drawing
    // thread right after the change, inside a frame when the writer opened one.
    virtual void OnRectChanged(const Rect& r) = 0;

    // The lock over the framebuffer's pixels. Thread-safe.
    CRecursiveMutex& PixelLock() const VEXO_TSA(lock_returned(pixelLock_)) { return pixelLock_; }
    // Opens a frame (see above). Any thread; blocks while another thread is in a frame or
    // holds PixelLock().
    void BeginFrame() VEXO_ACQUIRE(pixelLock_);
    // Closes the frame that this thread's last BeginFrame opened.
    void EndFrame() VEXO_RELEASE(pixelLock_);
    // True while the calling thread is inside a frame of this window.
    bool InFrame() const;

  protected:
    // Called with PixelLock() held before the first write of an outermost frame, and
    // after its last write. The default does nothing.
    virtual void OnBeginFrame() {}
    virtual void OnEndFrame() {}

  private:
    mutable CRecursiveMutex pixelLock_;
    int frameDepth_ VEXO_GUARDED_BY(pixelLock_) = 0;
    std::atomic<uint32_t> frameThread_{0};  // the thread inside a frame, 0 for none
};

// Holds a frame of a window for its scope: the writer's side of the pixel lock.
class VEXO_SCOPED_CAPABILITY CWindowFrame {
  public:
    explicit CWindowFrame(CWindowTarget* w) VEXO_ACQUIRE(w->PixelLock()) : w_(w) {
        w_->BeginFrame();
    }
    ~CWindowFrame() VEXO_RELEASE() { w_->EndFrame(); }
    CWindowFrame(const CWindowFrame&) = delete;
    CWindowFrame& operator=(const CWindowFrame&) = delete;

  private:
    CWindowTarget* w_;
};

// A window without a screen: for tests, servers and screenshots. It keeps, frame by
// frame, the rectangles that reached it. A rectangle reported outside any frame counts
// as a frame of its own.
class VEXO_API CHeadlessWindow : public CWindowTarget {
  public:
    // A width x height window, black; each side 1 to kMaxPictureSide (clamped into that range).
    CHeadlessWindow(int width, int height);
    ~CHeadlessWindow() override;

    int Width() const override;
    int Height() const override;
    Bitmap* Framebuffer() override { return framebuffer_; }
    void OnRectChanged(const Rect& r) override;

    // The rectangles reported since the last call, in order, all frames together;
    // clears the list.
    std::vector<Rect> TakeChangedRects();
    // The frames closed since the last call, each with its rectangles in the order they
    // were reported (a frame that changed nothing has none); clears the list.
    std::vector<std::vector<Rect>> TakeFrames();
    // Number of rectangles reported since construction.
    int ChangeCount() const;
    // Number of frames closed since construction.
    int FrameCount() const;
    // Writes the framebuffer as an 8-bit RGB PNG file; false on any failure (the file is
    // then removed).
    bool WritePng(const char* path) const;

  protected:
    void OnBeginFrame() override;
    void OnEndFrame() override;

  private:
    struct Records;  // what reached the window, with its lock (window.cpp)

    Bitmap* framebuffer_;
    // Null only when it could not be allocated: the window then records nothing (the
    // lists stay empty, the counts 0).
    std::unique_ptr<Records> records_;
};

// Writes a colour bitmap as an 8-bit RGB PNG file (a mask as black and white). False on
// any failure; a partial file is removed.
VEXO_API bool WriteBitmapPng(const Bitmap* b, const char* path);

}  // namespace vexo::platform
