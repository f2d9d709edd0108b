// The demo window's picture: colour bars, text and the box that follows the mouse, drawn
// through the platform layer.
#include "demo_scene.h"

#include <cstdio>
#include <string>

namespace vexo::demo {

using namespace vexo::platform;

namespace {

constexpr Color kBars[] = {
    MakeColor(255, 255, 255), MakeColor(255, 255, 0), MakeColor(0, 255, 255), MakeColor(0, 255, 0),
    MakeColor(255, 0, 255),   MakeColor(255, 0, 0),   MakeColor(0, 0, 255),   MakeColor(0, 0, 0),
};

Font TextFont(int height, int weight) {
    LogFont lf;
    lf.height = -height;
    lf.weight = weight;
    return Font::Create(lf);
}

}  // namespace

// The subtitle is kept as a pointer and read again at each rebuild, so its text must outlive the
// scene.
DemoScene::DemoScene(CWindowTarget* window, const char* subtitle)
    : window_(window), subtitle_(subtitle) {
    Rebuild();
}

DemoScene::~DemoScene() {
    CLockGuard lock(mutex_);
    Bitmap::Delete(pattern_);
}

void DemoScene::DrawPattern() {
    Bitmap::Delete(pattern_);
    const int w = window_->Width(), h = window_->Height();
    pattern_ = Bitmap::CreateColor(w, h);
    // With pattern_ null, Rebuild and Tick draw nothing until a later Rebuild succeeds in making
    // the bitmap.
    if (!pattern_) {
        return;
    }
    CDrawContext dc;
    dc.SelectBitmap(pattern_);
    dc.FillSolidRect(0, 0, w, h, MakeColor(32, 36, 44));
    // Colour bars across the top third.
    const int bars = int(sizeof kBars / sizeof kBars[0]);
    for (int i = 0; i < bars; ++i) {
        // Each bar ends where the next begins, so rounding leaves no gap: at width 100 the first
        // two run from 0 to 12 and from 12 to 25.
        const int x0 = w * i / bars, x1 = w * (i + 1) / bars;
        dc.FillSolidRect(x0, 0, x1 - x0, h / 3, kBars[i]);
    }
    // A grey ramp, then a grid of one-pixel lines every 32 pixels.
    for (int x = 0; x < w; ++x) {
        // The last column reaches 255; a window one pixel wide divides by 1 instead of 0.
        const uint8_t g = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
        dc.FillSolidRect(x, h / 3, 1, h / 12 + 1, MakeColor(g, g, g));
    }
    dc.SelectPenColor(MakeColor(70, 80, 96));
    for (int x = 0; x < w; x += 32) {
        dc.MoveTo(x, h / 3 + h / 12 + 1);
        dc.LineTo(x, h);
    }
    for (int y = h / 3 + h / 12 + 1; y < h; y += 32) {
        dc.MoveTo(0, y);
        dc.LineTo(w, y);
    }
    dc.SetBkMode(kTransparent);
    dc.SetTextColor(MakeColor(240, 240, 240));
    dc.SelectFont(TextFont(22, 700));
    Rect title{0, h / 2, w, h / 2 + 30};
    dc.DrawText("vexo demo window", -1, &title, kDtCenter | kDtSingleLine);
    dc.SelectFont(TextFont(13, 400));
    std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (subtitle_ && *subtitle_) {
        size += std::string(", ") + subtitle_;
    }
    Rect line{0, h / 2 + 34, w, h / 2 + 52};
    dc.DrawText(size.c_str(), -1, &line, kDtCenter | kDtSingleLine);
    Rect help{0, h / 2 + 54, w, h / 2 + 72};
    dc.DrawText("Move the mouse. Escape or closing the window quits.", -1, &help,
                kDtCenter | kDtSingleLine);
    dc.SelectBitmap(nullptr);
}

void DemoScene::Rebuild() {
    CLockGuard lock(mutex_);
    DrawPattern();
    if (!pattern_) {
        return;
    }
    CDrawContext win(window_);
    CDrawContext src;
    src.SelectBitmap(pattern_);
    CWindowFrame frame(window_);
    win.BitBlt(0, 0, window_->Width(), window_->Height(), &src, 0, 0, kSrcCopy);
    // box_ survives a rebuild, so the box is painted again over the fresh pattern; an empty one,
    // as before the mouse has moved, is skipped by DrawBox.
    DrawBox(win, box_);
    src.SelectBitmap(nullptr);
}

void DemoScene::Mouse(int x, int y) {
    // Takes no lock, so the caller never waits for a drawing. The two stores are separate: a tick
    // between them may pair the new x with the old y, and a later tick puts it right.
    mouseX_ = x;
    mouseY_ = y;
}

void DemoScene::DrawBox(CDrawContext& dc, const Rect& r) {
    if (r.IsEmpty()) {
        return;
    }
    dc.FillSolidRect(r, MakeColor(255, 140, 0));
    dc.FillSolidRect(r.left + 4, r.top + 4, r.Width() - 8, r.Height() - 8, MakeColor(255, 200, 80));
}

int DemoScene::Tick() {
    CLockGuard lock(mutex_);
    // Counts each tick, also those that draw nothing because the box stayed where it was.
    ++frames_;
    const int x = mouseX_.load(), y = mouseY_.load();
    Rect next{x - kBox / 2, y - kBox / 2, x + kBox / 2, y + kBox / 2};
    // The starting position of -1000 falls here, so no box shows until the first mouse position
    // arrives.
    if (x < -kBox || y < -kBox) {
        next = Rect{};
    }
    if (!pattern_ || (next.left == box_.left && next.top == box_.top && next.right == box_.right &&
                      next.bottom == box_.bottom)) {
        return frames_;
    }
    CDrawContext win(window_);
    CDrawContext src;
    src.SelectBitmap(pattern_);
    CWindowFrame frame(window_);
    // Restoring comes before drawing, because the old and new boxes can overlap and the pattern
    // would wipe out part of the new one.
    if (!box_.IsEmpty()) {  // the pattern back where the box was
        win.BitBlt(box_.left, box_.top, box_.Width(), box_.Height(), &src, box_.left, box_.top,
                   kSrcCopy);
    }
    box_ = next;
    DrawBox(win, box_);
    src.SelectBitmap(nullptr);
    return frames_;
}

Rect DemoScene::BoxRect() const {
    CLockGuard lock(mutex_);
    return box_;
}

}  // namespace vexo::demo
