// The SDL2 window: our framebuffer shown through a streaming texture, SDL's events
// delivered through the host loop.
#include "vexo/platform/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>

#include "sdl_translate.h"

namespace vexo::platform {

namespace {

// More changed rectangles than this between two presents are uploaded as their bounds.
constexpr size_t kMaxDamageRects = 64;

// The list must not be empty, since the first rectangle seeds the result. {0,0,10,10} and
// {20,5,30,8} give {0,0,30,10}.
Rect Bounds(const std::vector<Rect>& rects) {
    Rect b = rects.front();
    for (const Rect& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

// SDL's index of the render driver called name; -1 (SDL's choice) for "" or an unknown one.
int RenderDriverIndex(const std::string& name) {
    for (int i = 0; !name.empty() && i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && name == info.name) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// SDL failures are not thrown: error_ keeps the reason and window_ and renderer_ stay null, which
// the other methods test for. The 1x1 framebuffer is made first, so there is one before SDL has
// started. The loop gets this object as its event source last, once window and renderer exist.
CSdlWindow::CSdlWindow(CHostLoop* loop, const Options& options)
    : loop_(loop),
      input_(std::make_unique<sdl::InputState>()),
      self_(std::make_shared<std::atomic<CSdlWindow*>>(this)) {
    framebuffer_ = Bitmap::CreateColor(1, 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("SDL video: ") + SDL_GetError();
        return;
    }
    videoStarted_ = true;
    // A private event type lets Handle tell the events pushed by Wake from real ones.
    wakeEvent_ = SDL_RegisterEvents(1);
    uint32_t flags = SDL_WINDOW_SHOWN;
    flags |= options.resizable ? SDL_WINDOW_RESIZABLE : 0;
    flags |= options.highDpi ? SDL_WINDOW_ALLOW_HIGHDPI : 0;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : 0;
    window_ =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         std::max(1, options.width), std::max(1, options.height), flags);
    if (window_) {
        renderer_ = SDL_CreateRenderer(window_, RenderDriverIndex(options.renderDriver), 0);
    }
    if (!window_ || !renderer_) {
        // Read the error before destroying the window, because later SDL calls may overwrite it.
        error_ = std::string("SDL window: ") + SDL_GetError();
        if (window_) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        return;
    }
    // Picks up modifiers already active, such as Caps Lock, so mouse events before the first key
    // event report them.
    input_->mods = uint16_t(SDL_GetModState());
    Resize();
    if (loop_) {
        loop_->SetEventSource(this);
    }
}

// The order matters. Clearing self_ first turns presents still queued in the loop into no-ops,
// then the loop lets go of this event source. The texture belongs to the renderer and the renderer
// to the window, so they are destroyed in that order.
CSdlWindow::~CSdlWindow() {
    self_->store(nullptr);
    if (loop_ && window_) {
        loop_->SetEventSource(nullptr);
    }
    if (texture_) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_) {
        SDL_DestroyWindow(window_);
    }
    if (videoStarted_) {
        // SDL counts the starts of a subsystem, so video stays up for another user, and the check
        // below then skips the full quit.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();  // the last user: SDL's remaining state goes too
        }
    }
    CRecursiveLockGuard lock(PixelLock());
    Bitmap::Delete(framebuffer_.exchange(nullptr));
}

int CSdlWindow::Width() const {
    return fbWidth_.load();
}

int CSdlWindow::Height() const {
    return fbHeight_.load();
}

Bitmap* CSdlWindow::Framebuffer() {
    return framebuffer_.load();
}

// Density relative to 96 dots per inch: 144 gives 1.5. Without a window or a usable DPI value it
// is 1.
float CSdlWindow::DisplayDensity() const {
    float ddpi = 0;
    if (!window_) {
        return 1.0f;
    }
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) != 0 || ddpi <= 0) {
        return 1.0f;
    }
    return ddpi / 96.0f;
}

// Framebuffer pixels per window unit: 1600 pixels across a window 800 units wide give 2. A zero
// width yields 1 instead of a division by zero.
float CSdlWindow::PixelScaleX() const {
    int w = 0, h = 0;
    if (!window_) {
        return 1.0f;
    }
    SDL_GetWindowSize(window_, &w, &h);
    return w > 0 ? float(Width()) / float(w) : 1.0f;
}

float CSdlWindow::PixelScaleY() const {
    int w = 0, h = 0;
    if (!window_) {
        return 1.0f;
    }
    SDL_GetWindowSize(window_, &w, &h);
    return h > 0 ? float(Height()) / float(h) : 1.0f;
}

unsigned long CSdlWindow::X11WindowId() const {
    if (!window_) {
        return 0;
    }
    SDL_SysWMinfo info;
    // SDL requires the caller to fill in the version before SDL_GetWindowWMInfo.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info)) {
        return 0;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL may be built with X11 support yet run on another driver, so the window's actual
    // subsystem is checked before the union is read.
    if (info.subsystem == SDL_SYSWM_X11) {
        return static_cast<unsigned long>(info.info.x11.window);
    }
#endif
    return 0;
}

uint32_t CSdlWindow::SdlWindowId() const {
    return window_ ? SDL_GetWindowID(window_) : 0;
}

const char* CSdlWindow::VideoDriver() const {
    const char* d = videoStarted_ ? SDL_GetCurrentVideoDriver() : nullptr;
    return d ? d : "";
}

const char* CSdlWindow::RenderDriver() const {
    SDL_RendererInfo info;
    if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) {
        return "";
    }
    return info.name;
}

void CSdlWindow::OnRectChanged(const Rect& r) {
    CRecursiveLockGuard lock(PixelLock());
    // When the list is full it collapses to its bounds and the new rectangle is added, leaving two
    // entries. That may upload more than changed, but never less.
    if (damage_.size() >= kMaxDamageRects) {
        Rect b = Bounds(damage_);
        damage_.assign(1, b);
    }
    damage_.push_back(r);
    if (!InFrame()) {
        QueuePresent();  // a write outside any frame: show it on its own
    }
}

// Changes made within a frame are only collected by OnRectChanged; they are shown together here,
// and a frame that changed nothing queues no present.
void CSdlWindow::OnEndFrame() {
    CRecursiveLockGuard lock(PixelLock());
    if (!damage_.empty()) {
        QueuePresent();
    }
}

// Both callers hold the pixel lock, which guards presentQueued_. The flag keeps at most one posted
// present waiting, however many changes arrive before it runs.
void CSdlWindow::QueuePresent() {
    if (presentQueued_ || !loop_ || !window_) {
        return;
    }
    presentQueued_ = true;
    // The task holds the shared self_ cell, not this, so it can run after the window is gone and
    // will find null there.
    loop_->Post([self = self_] {
        if (CSdlWindow* w = self->load()) {
            w->Present();
        }
    });
}

// The new texture starts without defined contents, so the whole framebuffer has to be uploaded
// next; Resize arranges that through damage_.
bool CSdlWindow::MakeTexture(int w, int h) {
    if (texture_) {
        SDL_DestroyTexture(texture_);
    }
    // XRGB8888 is the word 0xXXRRGGBB: in memory blue, green, red, spare, our layout.
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture_) {
        error_ = std::string("SDL texture: ") + SDL_GetError();
    }
    return texture_ != nullptr;
}

void CSdlWindow::Resize() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w < 1 || h < 1) {
        // If the renderer can't report its output size in pixels, the window size in units stands
        // in for it.
        SDL_GetWindowSize(window_, &w, &h);
    }
    w = std::clamp(w, 1, Bitmap::kMaxSide);
    h = std::clamp(h, 1, Bitmap::kMaxSide);
    {
        CRecursiveLockGuard lock(PixelLock());
        Bitmap* old = framebuffer_.load();
        // The texture test lets the first call through even if the window happens to be 1x1, the
        // size of the initial framebuffer.
        if (old && old->Width() == w && old->Height() == h && texture_) {
            return;
        }
        Bitmap* fb = Bitmap::CreateColor(w, h);
        if (!fb || !MakeTexture(w, h)) {
            Bitmap::Delete(fb);
            return;
        }
        // Keep what was shown where it still fits; the display redraws on the resize.
        const int cw = std::min(w, old->Width()), ch = std::min(h, old->Height());
        // Rows are copied singly because their lengths differ: going from 800x600 to 1000x500
        // copies 800 pixels in each of 500 rows.
        for (int y = 0; y < ch; ++y)
            std::memcpy(fb->Bits32() + size_t(y) * size_t(w),
                        old->Bits32() + size_t(y) * size_t(old->Width()), size_t(cw) * 4);
        // Pointer and dimensions change under one lock, after both bitmap and texture exist. The
        // old bitmap is then deleted, so a pointer obtained earlier from Framebuffer() must not be
        // used any more.
        framebuffer_ = fb;
        fbWidth_ = w;
        fbHeight_ = h;
        Bitmap::Delete(old);
        damage_.assign(1, Rect{0, 0, w, h});
    }
    // Called after the block has released the lock, which would otherwise stay held while the
    // screen is updated.
    Present();
}

void CSdlWindow::PresentAll() {
    {
        CRecursiveLockGuard lock(PixelLock());
        damage_.assign(1, Rect{0, 0, Width(), Height()});
    }
    Present();
}

void CSdlWindow::Present() {
    if (!renderer_ || !texture_) {
        return;
    }
    {
        // Only the upload holds the pixel lock: a flush on another thread waits for a
        // copy of the changed rows, never for the screen.
        CRecursiveLockGuard lock(PixelLock());
        // Reset under the same lock that guards damage_, so a change recorded after this upload
        // queues a new present.
        presentQueued_ = false;
        Bitmap* fb = framebuffer_.load();
        const int w = fb->Width(), h = fb->Height();
        for (const Rect& d : damage_) {
            SDL_Rect r;
            // Rectangles are clipped to the framebuffer: left -5 and right 10 become x 0 and width
            // 10. One lying wholly outside ends with no width or height and is skipped.
            r.x = std::clamp(d.left, 0, w);
            r.y = std::clamp(d.top, 0, h);
            r.w = std::clamp(d.right, 0, w) - r.x;
            r.h = std::clamp(d.bottom, 0, h) - r.y;
            if (r.w > 0 && r.h > 0) {
                const uint32_t* src = fb->Bits32() + size_t(r.y) * size_t(w) + size_t(r.x);
                SDL_UpdateTexture(texture_, &r, src, w * 4);
            }
        }
        damage_.clear();
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    ++presents_;
}

void CSdlWindow::HandleWindowEvent(const SDL_Event& e) {
    if (e.window.windowID != SDL_GetWindowID(window_)) {
        return;
    }
    WindowEvent w;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Resize comes first, so the event reports the new framebuffer size in pixels, not
            // window units.
            Resize();
            w.type = WindowEventType::kResize;
            w.width = Width();
            w.height = Height();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // The window's shown contents may be lost, so everything is uploaded and drawn again,
            // whatever damage was recorded.
            PresentAll();
            w.type = WindowEventType::kExpose;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            w.type = WindowEventType::kFocusIn;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            w.type = WindowEventType::kFocusOut;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            w.type = WindowEventType::kClose;
            break;
        default:
            return;
    }
    loop_->DeliverWindowEvent(w);
}

void CSdlWindow::Handle(const SDL_Event& e) {
    if (!loop_ || !window_) {
        return;
    }
    if (e.type == wakeEvent_) {
        // The event's work was done by ending the wait. Clearing the flag allows the next Wake to
        // push another.
        wakePending_ = false;
        return;
    }
    if (e.type == SDL_WINDOWEVENT) {
        HandleWindowEvent(e);
        return;
    }
    if (e.type == SDL_QUIT) {
        loop_->DeliverWindowEvent(WindowEvent{WindowEventType::kClose, 0, 0});
        return;
    }
    InputEvent in;
    // The scales are computed afresh for each event, so they follow a resize handled earlier in
    // the same queue.
    if (sdl::TranslateInput(e, PixelScaleX(), PixelScaleY(), input_.get(), &in)) {
        loop_->DeliverInput(in);
    }
}

void CSdlWindow::Poll() {
    if (!videoStarted_) {
        return;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        Handle(e);
    }
}

void CSdlWindow::Wait() {
    if (!videoStarted_) {
        return;
    }
    SDL_Event e;
    // A wake event ends the wait; the timeout only guards against a lost one.
    if (SDL_WaitEventTimeout(&e, 500)) {
        Handle(e);
        Poll();
    }
}

void CSdlWindow::Wake() {
    // The exchange tests and sets the flag in one atomic step, so several threads waking the loop
    // at once push a single event.
    if (!videoStarted_ || wakePending_.exchange(true)) {
        return;  // a wake event is already queued
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = wakeEvent_;
    // SDL returns 1 only if the event was queued. Otherwise the flag is cleared, or every later
    // Wake would return early.
    if (SDL_PushEvent(&e) != 1) {
        wakePending_ = false;
    }
}

}  // namespace vexo::platform
