#include "vexo/platform/window.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vexo::platform {

void CWindowTarget::BeginFrame() {
    pixelLock_.lock();
    if (frameDepth_++ == 0) {
        frameThread_.store(GetCurrentThreadId(), std::memory_order_relaxed);
        OnBeginFrame();
    }
}

void CWindowTarget::EndFrame() {
    if (--frameDepth_ == 0) {
        OnEndFrame();
        frameThread_.store(0, std::memory_order_relaxed);
    }
    pixelLock_.unlock();
}

bool CWindowTarget::InFrame() const {
    return frameThread_.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

CHeadlessWindow::CHeadlessWindow(int width, int height)
    : framebuffer_(Bitmap::CreateColor(std::clamp(width, 1, core::kMaxPictureSide),
                                       std::clamp(height, 1, core::kMaxPictureSide))) {
    if (!framebuffer_) {
        framebuffer_ = Bitmap::CreateColor(1, 1);  // a huge request that failed
    }
}

CHeadlessWindow::~CHeadlessWindow() {
    Bitmap::Delete(framebuffer_);
}

int CHeadlessWindow::Width() const {
    return framebuffer_ ? framebuffer_->Width() : 0;
}

int CHeadlessWindow::Height() const {
    return framebuffer_ ? framebuffer_->Height() : 0;
}

void CHeadlessWindow::OnRectChanged(const Rect& r) {
    CLockGuard lock(mutex_);
    changed_.push_back(r);
    ++changeCount_;
    if (frameOpen_) {
        open_.push_back(r);
    } else {
        frames_.push_back({r});
        ++frameCount_;
    }
}

void CHeadlessWindow::OnBeginFrame() {
    CLockGuard lock(mutex_);
    frameOpen_ = true;
    open_.clear();
}

void CHeadlessWindow::OnEndFrame() {
    CLockGuard lock(mutex_);
    frameOpen_ = false;
    frames_.push_back(std::move(open_));
    open_.clear();
    ++frameCount_;
}

std::vector<Rect> CHeadlessWindow::TakeChangedRects() {
    CLockGuard lock(mutex_);
    std::vector<Rect> out;
    out.swap(changed_);
    return out;
}

std::vector<std::vector<Rect>> CHeadlessWindow::TakeFrames() {
    CLockGuard lock(mutex_);
    std::vector<std::vector<Rect>> out;
    out.swap(frames_);
    return out;
}

int CHeadlessWindow::ChangeCount() const {
    CLockGuard lock(mutex_);
    return changeCount_;
}

int CHeadlessWindow::FrameCount() const {
    CLockGuard lock(mutex_);
    return frameCount_;
}

bool CHeadlessWindow::WritePng(const char* path) const {
    CRecursiveLockGuard lock(PixelLock());
    return WriteBitmapPng(framebuffer_, path);
}

namespace {

// libpng reports errors by longjmp; everything that needs freeing is owned outside the
// setjmp frame.
bool WriteRows(FILE* fp, int w, int h, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WriteBitmapPng(const Bitmap* b, const char* path) {
    if (!b || !path || b->Width() < 1 || b->Height() < 1) {
        return false;
    }
    const int w = b->Width(), h = b->Height();
    std::vector<uint32_t> px(b->PixelCount());
    if (!b->ReadBits32(px.data(), px.size())) {
        return false;
    }
    std::vector<png_byte> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < px.size(); ++i) {
        rgb[i * 3] = png_byte(px[i] >> 16);
        rgb[i * 3 + 1] = png_byte(px[i] >> 8);
        rgb[i * 3 + 2] = png_byte(px[i]);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[size_t(y)] = rgb.data() + size_t(y) * w * 3;
    FILE* fp = std::fopen(path, "wb");
    if (!fp) {
        return false;
    }
    bool ok = WriteRows(fp, w, h, rows);
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        std::remove(path);
    }
    return ok;
}

}  // namespace vexo::platform
