// The demo window's picture: a test pattern with text, and a box that follows the mouse.
// Drawn through the platform layer only, into any window target.
#pragma once

#include <atomic>

#include "vexo/core/thread_annotations.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/input.h"
#include "vexo/platform/window.h"

namespace vexo::demo {

// Threads: Mouse() from the input thread; Tick() from the timer; Rebuild() from the
// loop. They take the scene's lock, so a tick never draws over a rebuild.
class DemoScene {
  public:
    static constexpr int kBox = 40;  // the box's side

    explicit DemoScene(platform::CWindowTarget* window, const char* subtitle);
    ~DemoScene();
    DemoScene(const DemoScene&) = delete;
    DemoScene& operator=(const DemoScene&) = delete;

    // Draws the pattern for the window's current size and the whole window (a frame).
    void Rebuild();
    // The mouse moved to (x, y), window pixels.
    void Mouse(int x, int y);
    // One frame: the box moves to the mouse (the pattern restored where it was). Returns
    // the number of frames drawn so far.
    int Tick();
    // Where the box is drawn now.
    platform::Rect BoxRect() const;

  private:
    void DrawPattern() VEXO_REQUIRES(mutex_);
    void DrawBox(platform::CDrawContext& dc, const platform::Rect& r) VEXO_REQUIRES(mutex_);

    platform::CWindowTarget* window_;
    const char* subtitle_;
    mutable CMutex mutex_;  // taken before the window's pixel lock (a frame)
    platform::Bitmap* pattern_ VEXO_GUARDED_BY(mutex_) = nullptr;  // the window without the box
    platform::Rect box_ VEXO_GUARDED_BY(mutex_);
    int frames_ VEXO_GUARDED_BY(mutex_) = 0;
    std::atomic<int> mouseX_{-1000};
    std::atomic<int> mouseY_{-1000};
};

}  // namespace vexo::demo
