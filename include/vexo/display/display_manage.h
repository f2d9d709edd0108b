// The display manager: owns the window's screen buffer, keeps the list of frame surfaces
// waiting to be shown and composites them onto the window (FlushSurface), hands out
// surfaces for painting, caches images loaded from files with their mask pictures, and
// passes repaint requests to the root widget container.
//
// Threads and the lock: `lock` guards the surface list and is held over the whole flush
// (compositing, blending and the copy to the window); it is never held while a surface
// is created. Flushes come from the UI thread (EndPaint) and the animation timer thread.
// The image cache, the root and the readiness flag belong to the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "vexo/bitmap/vexo_bitmap.h"
#include "vexo/core/common_object.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/display/frame_surface.h"
#include "vexo/display/screen_buffer.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/font.h"
#include "vexo/platform/window.h"

namespace vexo::display {
class CompositePlan;  // the copies and blends of one flush (private)
}

// The one operation through which a screen rectangle is to be repainted.
class VEXO_API CWidgetDisplayInterface {
  public:
    virtual void InvalidateScreenRectFromDisplay(WRect* rect, bool flag) = 0;

  protected:
    // Not deleted through the interface: the one slot stays the only virtual operation.
    ~CWidgetDisplayInterface() = default;
};

// One cached image: a picture loaded from a file and up to two mask pictures cut out of
// it.
class VEXO_API CWidgetResource : public CCommonObject {
  public:
    static constexpr int kMaxName = 255;  // characters of a cache key

    CWidgetResource() = default;
    // Copies name (at most kMaxName characters; callers refuse longer ones) and takes
    // ownership of image (may be null).
    CWidgetResource(const char* name, CVexoBitmap* image);
    // Deletes the pictures that exist.
    ~CWidgetResource() override;

    // 1 when name equals this entry's name (exact bytes), else 0.
    int isMe(const char* name) const;

    char name[kMaxName + 1] = {};
    CVexoBitmap* image = nullptr;  // owned
    CVexoBitmap* mask1 = nullptr;  // owned
    CVexoBitmap* mask2 = nullptr;  // owned
    int width = 0;
    int height = 0;
    CWidgetResource* next = nullptr;
    CWidgetResource* prev = nullptr;
};

class VEXO_API CDisplayManage : public CWidgetDisplayInterface, public CCommonObject {
  public:
    using CDC = vexo::platform::CDrawContext;
    using CFont = vexo::platform::Font;
    using HWND = vexo::platform::CWindowTarget*;
    // Called during a flush, under the lock, for an updated memory surface that belongs
    // to a widget: the widget layer keeps the surface off the widgets stacked above it
    // (ReCalSurfaceByExcludeRect). widget is the surface's GetWidget().
    using OverlapExcluder = void (*)(CFrameSurface* surface, void* widget, void* context);

    // An inert manager: no window, no buffer, empty lists.
    CDisplayManage();
    // A manager on window (which must outlive it) of width x height; it becomes the
    // current display manager.
    CDisplayManage(HWND window, int width, int height);
    // Stops being current; deletes the cached images and the listed surfaces; releases
    // the screen buffer and the window context.
    ~CDisplayManage() override;

    // The primary interface, in this order.
    void InvalidateScreenRectFromDisplay(WRect* r, bool flag) override;
    // A new offline surface at r (not listed) after its BeginPaint.
    virtual CFrameSurface* BeginPaint(WRect* r);
    // The surface's EndPaint, merge, list it, flush this display manager.
    virtual void EndPaint(CFrameSurface* s);
    virtual CMemoryFrameSurface* BeginMemoryPaint(WRect* r);
    // The surface's EndPaint and merge; not listed (whoever animates it lists it).
    virtual void EndMemoryPaint(CMemoryFrameSurface* s);
    // The calling thread's listed, unfinished surface, or null.
    virtual CFrameSurface* GetCurFrameSurface();

    // root must not be null; not owned.
    void RegisterRootContainer(CWidgetDisplayInterface* root);
    void SetDisplayReady(bool b) { displayReady = b; }
    bool IsDisplayReady() const { return displayReady; }
    void SetBackGroundColor(int colour) { backgroundColour = colour; }
    // Fills r straight on the window with the background colour.
    void EraseScreen(WRect* r);
    // The clip rectangle of the calling thread's listed surface; nothing without one.
    void GetClipRect(WRect* out);
    void SetClipRect(WRect* in);

    CFrameSurface* CreateNewOfflineSurface(WRect* r);
    CMemoryFrameSurface* CreateNewMemorySurface(WRect* r);
    // Under the lock, the first listed surface of the calling thread that is not
    // finished; without one and existingOnly false, a new offline surface at r, listed.
    CFrameSurface* GetCurrentThreadFrameSurface(bool existingOnly, WRect* r);
    // GetCurrentThreadFrameSurface(existingOnly false, r).
    CFrameSurface* CreateFrameSurface(WRect* r) {
        return GetCurrentThreadFrameSurface(/*existingOnly=*/false, r);
    }
    // 1 when s is listed, else 0. Takes the lock.
    int IsFrameSurfaceAlreadyIn(CFrameSurface* s);
    // Appends s unless it is listed already; returns s.
    CFrameSurface* AddFrameSurface(CFrameSurface* s);
    // Unlinks s (not deleted) and returns 1; 0 when it is not listed.
    int RemoveFrameSurface(CFrameSurface* s);
    // Composites every updated listed surface into the screen buffer in list order and
    // copies the touched rectangles to the window; offline surfaces are then dropped and
    // deleted, except another thread's surface that is not updated (its thread may still
    // be drawing into it). Returns 0.
    int FlushSurface();

    // A new cache entry (taking the pictures) at the tail; null, taking nothing, for a
    // null name or one longer than CWidgetResource::kMaxName.
    CWidgetResource* AddResource(const char* name, CVexoBitmap* image, CVexoBitmap* mask1,
                                 CVexoBitmap* mask2);
    // The first entry named name (exact bytes), or null.
    CWidgetResource* GetResource(const char* name);
    // The cached image of path (options then ignored), or a new entry loaded from the
    // file with the masks "BMP_MASK:" names in options. A file that cannot be loaded
    // gives an entry without a picture, which draws nothing. Null only for a refused path.
    void* LoadImageA(const char* path, const char* options);

    // The excluder of covered areas, the screen buffer, the window's context, and the
    // number of listed surfaces.
    void SetOverlapExcluder(OverlapExcluder fn, void* context);
    CScreenBuffer* GetScreenBuffer() { return screenBuffer; }
    CDC* GetWindowDC() { return windowDC; }
    int GetSurfaceCount();
    // Listed surfaces that belong to widget belong to no widget any more: a widget being
    // destroyed calls it, so that no flush asks about it afterwards. Takes the lock.
    void ForgetWidget(void* widget);
    // True when the surface list's links agree with its count.
    bool CheckInvariants();
    // The surfaces of thread that it listed for itself and never ended, on every display
    // manager with a window, belong to no thread any more: the next flush drops them. A
    // thread that listed one calls it as it ends.
    static void ReleaseThreadSurfaces(unsigned thread);

    CWidgetDisplayInterface* root = nullptr;
    bool displayReady = false;
    CDC* windowDC = nullptr;  // owned
    CWidgetResource* resourceLast = nullptr;
    CWidgetResource* resourceFirst = nullptr;
    int resourceCount = 0;
    CFont font;
    CFrameSurface* surfaceFirst VEXO_GUARDED_BY(lock) = nullptr;
    CFrameSurface* surfaceLast VEXO_GUARDED_BY(lock) = nullptr;
    int surfaceCount VEXO_GUARDED_BY(lock) = 0;
    CMutex lock;
    int backgroundColour = 0xFFFFFF;
    CScreenBuffer* screenBuffer = nullptr;  // owned

  private:
    CFrameSurface* FindThreadSurface(unsigned thread) VEXO_REQUIRES(lock);
    bool IsListed(CFrameSurface* s) VEXO_REQUIRES(lock);
    void Unlink(CFrameSurface* s) VEXO_REQUIRES(lock);
    // Composes the records of s (when within is given: only its picture's records, not
    // its saved backgrounds, and only their parts within the disjoint rectangles).
    void CompositeSurface(CFrameSurface* s, vexo::display::CompositePlan& plan,
                          const std::vector<WRect>* within = nullptr) VEXO_REQUIRES(lock);
    // Adds what the records of s (a painting of the tree) cover to painted, kept disjoint.
    static void NotePainted(CFrameSurface* s, std::vector<WRect>& painted);
    // Composes again, within painted, each listed memory surface not in composed.
    void RecomposeOver(const std::vector<WRect>& painted,
                       const std::vector<CFrameSurface*>& composed,
                       vexo::display::CompositePlan& plan) VEXO_REQUIRES(lock);
    // Composes record r of s (only its part within *within when given).
    void CompositeRecord(CFrameSurface* s, SDL_Rect* r, vexo::display::CompositePlan& plan,
                         const WRect* within = nullptr) VEXO_REQUIRES(lock);

    OverlapExcluder excluder_ = nullptr;
    void* excluderContext_ = nullptr;
};

// The current display manager: the last one constructed on a window, until it is
// destroyed (then none). The functions below use it under one process-wide lock, which
// its destructor takes too: a flush from another thread finishes before the manager
// goes, and none starts after. Thread-safe.
VEXO_API CDisplayManage* GetCurrentDisplay();
namespace vexo::display {
// Whether flushes run their copies and blends band by band of rows (the default, for the
// cache) or each whole in turn (the plain form; the pixels are the same). Thread-safe.
VEXO_API void SetBandedComposite(bool on);
VEXO_API bool IsBandedComposite();
}  // namespace vexo::display

// FlushSurface of the current display manager; nothing without one.
VEXO_API void FlushCurrentDisplay();
// AddFrameSurface of the current display manager; nothing without one.
VEXO_API void AddSurfaceToCurrentDisplay(CFrameSurface* s);

namespace vexo::display {
// Calls fn with the current display manager (null without one) under the process-wide
// lock, so the manager cannot go while fn runs. fn may take the manager's lock and flush;
// it must not call the current-display functions above. For the animation engine, which
// draws its surfaces and flushes in one go after each tick.
VEXO_API void WithCurrentDisplay(void (*fn)(CDisplayManage* dm, void* context), void* context);
}  // namespace vexo::display
