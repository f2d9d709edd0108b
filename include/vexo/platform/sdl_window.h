// A real window through SDL2 (library vexo-sdl; libvexo itself never links SDL).
//
// The framebuffer is ours, in the platform's pixel layout (bytes blue, green, red,
// spare), and is uploaded unconverted into a streaming texture of the same layout. A
// flush may run on any thread: when its frame ends, the window posts one present to its
// host loop, which runs it on the loop thread (SDL's video calls belong to the thread
// that opened the window). The present copies only the rectangles that changed since the
// last one, under the pixel lock, then shows the texture.
//
// The window is the loop's event source: SDL's mouse, keyboard, text and window events
// become InputEvent and WindowEvent records delivered through the loop. On an expose the
// window presents its whole framebuffer again, without asking anyone to redraw.
//
// Threads: construct, destroy and run the loop on one thread (the program's main thread
// under most video drivers). Everything of CWindowTarget works from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/window.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace vexo::platform {

namespace sdl {
struct InputState;
}

class VEXO_API CSdlWindow : public CWindowTarget, public CEventSource {
  public:
    struct Options {
        std::string title = "vexo";
        int width = 640;   // in the desktop's units (points); the framebuffer may be
        int height = 480;  // larger on a high-density display
        bool resizable = true;
        bool highDpi = true;  // ask for a framebuffer at the display's full density
        bool hidden = false;
        // SDL render driver ("software", "opengl", ...); empty lets SDL choose.
        std::string renderDriver;
    };

    // Opens the window and makes it loop's event source (loop must outlive the window).
    // On failure IsOpen() is false, Error() says why, and the window is an inert 1 x 1
    // target. Destroy it only after every thread that draws into it has stopped (cancel
    // the timers that flush first).
    CSdlWindow(CHostLoop* loop, const Options& options);
    ~CSdlWindow() override;
    CSdlWindow(const CSdlWindow&) = delete;
    CSdlWindow& operator=(const CSdlWindow&) = delete;

    bool IsOpen() const { return window_ != nullptr; }
    const char* Error() const { return error_.c_str(); }

    // The framebuffer's size in pixels (the drawable size on a high-density display).
    int Width() const override;
    int Height() const override;
    // Replaced by a new bitmap of the new size when the window is resized (on the loop
    // thread, under the pixel lock): fetch it afresh inside each frame.
    Bitmap* Framebuffer() override;
    void OnRectChanged(const Rect& r) override;

    // Copies the changed rectangles to the texture and shows it. Loop thread; the window
    // calls it itself in answer to its frames and exposes.
    void Present();
    // Shows the whole framebuffer again.
    void PresentAll();

    // Framebuffer pixels per window unit (1 unless high density).
    float PixelScaleX() const;
    float PixelScaleY() const;
    // The dots per inch of the display the window is on over the usual 96 (as SDL tells
    // it; 1 when it cannot, as on an X server that reports no output sizes).
    float DisplayDensity() const;
    // Presents done so far. Thread-safe.
    uint64_t PresentCount() const { return presents_.load(); }
    // The X11 window id under the x11 video driver, else 0 (for tests driving it with X
    // tools).
    unsigned long X11WindowId() const;
    // SDL's id of the window (SDL_GetWindowID), 0 when not open.
    uint32_t SdlWindowId() const;
    // The SDL video driver in use ("x11", "offscreen", "dummy", ...) and render driver.
    const char* VideoDriver() const;
    const char* RenderDriver() const;

    // CEventSource: SDL's event queue. Loop thread, except Wake().
    void Poll() override;
    void Wait() override;
    void Wake() override;

  protected:
    void OnEndFrame() override;

  private:
    void Handle(const SDL_Event& e);
    void HandleWindowEvent(const SDL_Event& e);
    void Resize();
    bool MakeTexture(int w, int h);
    void QueuePresent() VEXO_REQUIRES(PixelLock());

    CHostLoop* loop_;
    std::unique_ptr<sdl::InputState> input_;  // loop thread only
    std::string error_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;  // loop thread only
    uint32_t wakeEvent_ = 0;          // SDL user event type that Wake pushes
    std::atomic<bool> wakePending_{false};
    bool videoStarted_ = false;

    // Replaced on the loop thread under the pixel lock; read anywhere.
    std::atomic<Bitmap*> framebuffer_{nullptr};
    std::atomic<int> fbWidth_{1};
    std::atomic<int> fbHeight_{1};
    std::vector<Rect> damage_ VEXO_GUARDED_BY(PixelLock());  // changed since the last present
    bool presentQueued_ VEXO_GUARDED_BY(PixelLock()) = false;
    std::atomic<uint64_t> presents_{0};
    // Cleared by the destructor; presents still queued in the loop see it and do nothing.
    std::shared_ptr<std::atomic<CSdlWindow*>> self_;
};

}  // namespace vexo::platform
