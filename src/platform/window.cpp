// Window targets' frames and the headless window: its changed rectangles, frames and
// PNG snapshots.
#include "vexo/platform/window.h"

#include "core/alloc_boundary.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace vexo::platform {

// The pixel lock stays held until the matching EndFrame, which must run on the same thread. Nested
// calls lock again and raise the depth; only the outermost one triggers OnBeginFrame.
void CWindowTarget::BeginFrame() {
    pixelLock_.lock();
    if (frameDepth_++ == 0) {
        frameThread_.store(GetCurrentThreadId(), std::memory_order_relaxed);
        OnBeginFrame();
    }
}

void CWindowTarget::EndFrame() {
    if (--frameDepth_ == 0) {
        // Runs before the thread id is cleared and the lock released, so InFrame is still true
        // inside the handler.
        OnEndFrame();
        frameThread_.store(0, std::memory_order_relaxed);
    }
    pixelLock_.unlock();
}

bool CWindowTarget::InFrame() const {
    // Relaxed order is enough: a thread can find its own id here only if it stored it itself, and
    // the idle value 0 is no thread's id.
    return frameThread_.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

// The drawing thread reports, a test or presenter reads. The lock is taken inside a frame
// (after the pixel lock) and inside text drawing (after the font engine's lock) and takes
// no other lock.
struct CHeadlessWindow::Records {
    CMutex mutex;
    std::vector<Rect> changed VEXO_GUARDED_BY(mutex);
    std::vector<std::vector<Rect>> frames VEXO_GUARDED_BY(mutex);
    std::vector<Rect> open VEXO_GUARDED_BY(mutex);  // the frame being written
    bool frameOpen VEXO_GUARDED_BY(mutex) = false;
    int changeCount VEXO_GUARDED_BY(mutex) = 0;
    int frameCount VEXO_GUARDED_BY(mutex) = 0;
};

// Sizes are clamped to at least 1 and at most kMaxPictureSide. Either allocation may fail, which
// is why the methods below test framebuffer_ and records_ for null.
CHeadlessWindow::CHeadlessWindow(int width, int height)
    : framebuffer_(Bitmap::CreateColor(std::clamp(width, 1, core::kMaxPictureSide),
                                       std::clamp(height, 1, core::kMaxPictureSide))),
      records_(new (std::nothrow) Records) {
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
    if (!records_) {
        return;
    }
    Records& k = *records_;
    CLockGuard lock(k.mutex);
    ++k.changeCount;
    // A change outside any frame counts as a frame of its own with one rectangle; inside one, the
    // count rises once, in OnEndFrame.
    if (!k.frameOpen) {
        ++k.frameCount;
    }
    // Out of memory: the rectangle is counted but missing from the lists.
    try {
        k.changed.push_back(r);
        if (k.frameOpen) {
            k.open.push_back(r);
        } else {
            k.frames.push_back({r});
        }
    } catch (const std::bad_alloc&) {
    }
}

void CHeadlessWindow::OnBeginFrame() {
    if (!records_) {
        return;
    }
    Records& k = *records_;
    CLockGuard lock(k.mutex);
    k.frameOpen = true;
    k.open.clear();
}

void CHeadlessWindow::OnEndFrame() {
    if (!records_) {
        return;
    }
    Records& k = *records_;
    CLockGuard lock(k.mutex);
    k.frameOpen = false;
    ++k.frameCount;
    try {  // out of memory: the frame is counted but missing from the list
        // A frame without changes is filed too, as an empty list, so the list keeps step with
        // frameCount.
        k.frames.push_back(std::move(k.open));
    } catch (const std::bad_alloc&) {
    }
    // Needed when push_back failed, since the rectangles were then not moved out.
    k.open.clear();
}

std::vector<Rect> CHeadlessWindow::TakeChangedRects() {
    std::vector<Rect> out;
    if (records_) {
        CLockGuard lock(records_->mutex);
        // Swapping with an empty vector hands over the list and resets it in one short step under
        // the lock.
        out.swap(records_->changed);
    }
    return out;
}

std::vector<std::vector<Rect>> CHeadlessWindow::TakeFrames() {
    std::vector<std::vector<Rect>> out;
    if (records_) {
        CLockGuard lock(records_->mutex);
        out.swap(records_->frames);
    }
    return out;
}

int CHeadlessWindow::ChangeCount() const {
    if (!records_) {
        return 0;
    }
    CLockGuard lock(records_->mutex);
    return records_->changeCount;
}

int CHeadlessWindow::FrameCount() const {
    if (!records_) {
        return 0;
    }
    CLockGuard lock(records_->mutex);
    return records_->frameCount;
}

bool CHeadlessWindow::WritePng(const char* path) const {
    // Waits for a frame on another thread to end, so the picture is not caught half drawn; the
    // lock is recursive, so a call within the caller's own frame works.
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
    // Control returns here with a nonzero value when a libpng call below fails; the caller still
    // owns fp and rows.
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
    // Out of memory (a large picture): false, and no file is left.
    return core::OnBadAlloc(false, [&] {
        if (!b || !path || b->Width() < 1 || b->Height() < 1) {
            return false;
        }
        const int w = b->Width(), h = b->Height();
        std::vector<uint32_t> px(b->PixelCount());
        if (!b->ReadBits32(px.data(), px.size())) {
            return false;
        }
        std::vector<png_byte> rgb(size_t(w) * size_t(h) * 3);
        // The top byte is dropped and the rest is stored red first: 0x00FF8000 becomes FF, 80, 00.
        for (size_t i = 0; i < px.size(); ++i) {
            rgb[i * 3] = png_byte(px[i] >> 16);
            rgb[i * 3 + 1] = png_byte(px[i] >> 8);
            rgb[i * 3 + 2] = png_byte(px[i]);
        }
        // The entries point into rgb, which must not be resized until the rows are written.
        std::vector<png_bytep> rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            rows[size_t(y)] = rgb.data() + size_t(y) * w * 3;
        // Opened only after the buffers exist, so a failed allocation above cannot leave an open
        // stream or an empty file.
        FILE* fp = std::fopen(path, "wb");
        if (!fp) {
            return false;
        }
        bool ok = WriteRows(fp, w, h, rows);
        // fclose comes first in the expression so that it runs even after a failed write; it also
        // reports errors from the final flush.
        ok = (std::fclose(fp) == 0) && ok;
        if (!ok) {
            std::remove(path);
        }
        return ok;
    });
}

}  // namespace vexo::platform
