// The widget base: a rectangle in its container's client coordinates, drawn on demand
// into a frame surface, repainted through the root container and the display manager,
// and receiving the mouse and key events that its container hands down.
//
// Coordinates. `rect` is in the container's client coordinates. A widget's client
// point (cx, cy, cz) lies in the container's client coordinates at
// (rect.x + cx - v.x, rect.y + cy - v.y, cz + rect.z), v the viewport (GetViewPort):
// the viewport origin is the scroll offset. Screen coordinates are the window's,
// reached by repeating that step up to the root, whose `rect` places it on the screen.
//
// Threads: widgets are touched on the UI thread only. Events from a timer or the
// network are posted to the host loop (vexo::platform::CHostLoop::Post) and applied
// there, never applied from another thread. The animation engine steps on the timer
// thread but changes widgets only through work it runs on the UI thread (rect, zoom,
// the animation picture, the rotation members; animate_engine.h), and vexo's own
// widgets hear the ends of their animations there too.
#pragma once

#include <cstdint>

#include "vexo/bitmap/transform_cache.h"
#include "vexo/core/common_object.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/display/display_manage.h"
#include "vexo/display/frame_surface.h"
#include "vexo/display/mem_bitmap.h"

class CContainerWidget;
struct WidgetConstraint;

// Widget event codes: the code of HandleEvent, HandleMouseEvent and HandleKeyEvent. For
// the mouse codes the data is the address of a WPoint in screen coordinates; for the key
// codes the address of a WKEY_EVENT_T; for WEVENT_TEXT_INPUT a WTEXT_EVENT_T.
constexpr int WEVENT_MOUSE_DOWN = 0x1001;
constexpr int WEVENT_MOUSE_UP = 0x1002;
constexpr int WEVENT_MOUSE_3 = 0x1003;  // routed like the others; no meaning of its own
constexpr int WEVENT_MOUSE_4 = 0x1004;
constexpr int WEVENT_MOUSE_MOVE = 0x1005;
constexpr int WEVENT_KEY_DOWN = 0x1008;
constexpr int WEVENT_KEY_UP = 0x1009;  // reaches HandleKeyEvent, which acts on key down only
// Own addition: text typed (UTF-8), after the key downs that produced it. Routed like a
// key to every widget; the focused text input takes it.
constexpr int WEVENT_TEXT_INPUT = 0x100A;

// Model events a widget sends through its own model.
constexpr int WIDGET_EVENT_RECT_CHANGED = 7;   // value: the widget's address
constexpr int WIDGET_EVENT_ITEM_SELECTED = 8;  // value: the sending widget's address

// A key event: the three arguments of HandleKeyDown, in order.
struct WKEY_EVENT_T {
    uint32_t key = 0;     // virtual-key code (vexo::platform::kKey...)
    uint32_t repeat = 1;  // repeat count
    uint32_t flags = 0;   // flags word of the keyboard message (KeyMessageFlags)
};
static_assert(sizeof(WKEY_EVENT_T) == 12);

// Text typed: zero-terminated UTF-8.
struct WTEXT_EVENT_T {
    char text[32] = {};
};

class VEXO_API CWidget : public CWidgetDisplayInterface,
                         public CEventDispatcher,
                         public CCommonObject {
  public:
    CWidget();
    // Leaves the container's list when still linked there, and releases id, the cached,
    // animation and rotation pictures and the transform cache. Never from inside one of
    // the widget's own handlers, or its container's: vexo::widgets::DeleteLater.
    ~CWidget() override;

    // The virtual operations, in this order (derived widgets append after SetVisible).
    // Repaints rect (screen coordinates) through InvalidateScreenArea; flag ignored.
    void InvalidateScreenRectFromDisplay(WRect* rect, bool flag) override;
    virtual void GetTransformRect(WRect* out);
    virtual void SetTransformRect(WRect* r);
    // The draw pipeline: visibility, rotation, animation picture, zoom, bitmap cache.
    virtual int Draw(CFrameSurface* s);
    // The widget's own painting; the base paints nothing.
    virtual int CustDraw(CFrameSurface* s);
    // Climbs to the root, which paints screenRect with the whole tree. -1 at a root whose
    // display is not ready, or that is not the display manager's registered root (a
    // subtree out of the tree), when nothing is painted; 0 otherwise.
    virtual int InvalidateRectAsScreen(WRect* screenRect, CFrameSurface* s);
    virtual CWidget* GetRootContainer();
    virtual int InvalidateScreenArea(WRect* screenRect);
    // Moves or resizes (see widget.cpp); sends WIDGET_EVENT_RECT_CHANGED; no repaint.
    virtual int SetRect(WRect* r, bool flag);
    virtual int GetRect(WRect* out);
    virtual void SetContainer(CContainerWidget* c);
    virtual CContainerWidget* GetContainer();
    // Keeps a copy of text (null clears the identifier).
    virtual void SetId(const char* text);
    virtual bool IsContinueWhileOutView();
    // A memory surface holding the widget drawn over clientRect (null: all of it). The
    // caller deletes it. Null without a display manager or when it is not ready.
    virtual CMemoryFrameSurface* CreateMemoryFrameSurface(WRect* clientRect, bool flag);
    // Drag-to-move when enabled; the drag holds the mouse capture (mouse_capture.h) from
    // the press to the release.
    virtual bool HandleMouseEvent(int code, WPoint* screenPt, int extra);
    // One event for this widget: keys to HandleKeyEvent; a mouse event inside the visible
    // area to HandleMouseEvent. -1 when a mouse event is not for this widget. A move or a
    // release while a widget holds the mouse capture goes to that widget instead.
    virtual int HandleEvent(int code, intptr_t data, int extra);
    virtual int GainFocus();
    // Clears the focus flag.
    virtual int LostFocus();
    virtual int IsFocus();
    virtual void GetViewPort(WRect* out);
    virtual void HandleModelEvent(ModelEvent* e);
    // False (old viewport kept) for a window starting before 0 or reaching past the size.
    virtual bool SetViewPort(WRect* r);
    virtual void SetKeyScrollStep(int x, int y);
    // Moves the viewport's near edges by (dx, dy); repaints; false when refused.
    virtual bool Scroll(int dx, int dy);
    virtual CDisplayManage* GetDisplayManage();
    virtual void SetDisplayManage(CDisplayManage* d);
    // Maps a screen point on the rotated picture back to the flat widget.
    virtual void ConvertPPointTo2DPoint(float& x, float& y);
    virtual bool HandleKeyDown(unsigned key, unsigned repeat, unsigned flags);
    virtual void GetRectAsScreen(WRect* out);
    // Marks the content dirty (dropping the rotation pictures) and repaints the viewport,
    // and the ghost's.
    virtual int InvalidateContent(CFrameSurface* s);
    virtual int Move(WRect* r);
    virtual int Move(int dx, int dy);
    virtual int SetBackgroundColor(int colour);
    virtual int ExtendBoundary(WRect* r);
    virtual void UpdateMove(void* step);
    virtual CMemBitmap* GetBitMap();
    virtual int SetAlpha(int a);
    virtual int GetAlpha();
    virtual int SetVisible(bool v);

    // CEventDispatcher: the listener calls handleModelEvent with this widget.
    void InitListener() override;
    static void handleModelEvent(void* context, ModelEvent* e);

    // Identity and state.
    void SetPayLoad(uintptr_t v) { payload = v; }
    uintptr_t GetPayLoad() const { return payload; }
    unsigned GetWidgetType() const { return widgetType; }
    void SetGhost(CWidget* g) { ghostWidget = g; }
    CWidget* GetGhost() const { return ghostWidget; }
    bool IsGhost() const { return isGhost; }
    void SetAnimatingFlag(bool b) { animating = b; }
    bool IsAnimating() const { return animating; }
    void EnableBmpCache(bool b) { bmpCacheEnabled = b; }
    void EnableMouse() { mouseEnabled = true; }
    void DisableMouse() { mouseEnabled = false; }
    void EnableMouseMove(bool b) { dragMoveEnabled = b; }
    void SetLastRect(WRect* r) { lastRect = *r; }
    void GetLastRect(WRect* r) const { *r = lastRect; }
    int SetDisplayTarget(bool) { return 0; }
    const char* GetId() const { return id; }
    bool IsVisible() const { return visible; }

    // Geometry.
    void SetRect(int x, int y, int w, int h);
    int ClientToScreen(int* x, int* y, int* z);
    int ClientToScreen(WRect* r);
    int ClientToScreen(WPoint* p);
    int ScreenToClient(int* x, int* y, int* z);
    int ScreenToClient(WRect* r);
    // Whether the screen point lies on the widget (edges inclusive), through the rotation
    // mapping when rotated.
    bool TestPoint(WPoint* screenPt);
    bool TestRectIntersect(WRect*) { return false; }
    // Zooms about the centre of origRect and repaints the old and the new place. Needs a
    // container. A factor that is not a number, not above 0 or above 64 is refused.
    void Zoom(float factor);

    // Invalidation: repaints the whole viewport (the argument does not narrow it).
    int InvalidateClientArea(WRect* r);

    // Surfaces. A fresh memory surface over screenRect (null: the widget) prepared for
    // the widget, not painted; the caller deletes it. Null without a display manager. Its
    // viewport is where the containers above the widget let it show on the screen.
    CMemoryFrameSurface* CreateWidgetSurface(WRect* screenRect);
    // Takes ownership of b and moves the widget onto b's rectangle. Needs a container.
    void SetAnimateBmp(CMemBitmap* b);

    bool HandleKeyEvent(int code, WKEY_EVENT_T* k, int extra);

    // Perspective rotation about a vertical axis. An angle that is not finite is refused
    // (-1, nothing changes). An eye (viewDistance) that is not finite, at 0 or at the
    // origin's depth gives no perspective: the widget is drawn flat and hit as it stands.
    int Set3DOrig(int x, int y, int z);
    int SetRotateAngle(float degrees);
    void RotateY(WPoint* origin, float degrees);
    void RestoreToOrig();
    void DrawRotateY(CFrameSurface* s);

    // The members, in the design's order.
    CWidget* prev = nullptr;
    CWidget* next = nullptr;
    int bkColor = 0xFFFFFF;
    CContainerWidget* container = nullptr;
    WRect rect;
    bool focused = false;
    char* id = nullptr;  // owned
    bool visible = true;
    bool isGhost = false;
    bool animating = false;
    CTransformBitmapCache transformCache;
    bool laidOut = false;
    unsigned widgetType = 0;  // 0 plain, 1 container, 3 image
    bool dragging = false;
    WPoint lastMousePt;
    bool contentDirty = true;
    CMemBitmap* cacheBmp = nullptr;      // owned
    CMemBitmap* animateBmp = nullptr;    // owned
    CMemBitmap* rotateSrcBmp = nullptr;  // owned
    bool dragMoveEnabled = false;
    WRect origRect;
    WPoint orig3D;
    float rotateAngle = 0.0f;
    float viewDistance = 10.0f;
    WRect lastRect;
    float zoom = 1.0f;
    int level = 0;
    int hiddenLevel = -1;
    int alpha = 255;
    int keyStepX = 1;
    int keyStepY = 1;
    bool bmpCacheEnabled = false;
    uintptr_t payload = 0;  // wide enough for an address
    bool noMemoryCapture = false;
    unsigned zOrder = 0;
    WRect viewPort;
    CWidget* ghostWidget = nullptr;  // not owned
    bool mouseEnabled = true;
    CDisplayManage* displayManage = nullptr;  // not owned
    WRect transformRect;
    bool rotated = false;
    WidgetConstraint* constraint = nullptr;  // owned by the constraint container

    // Own addition: the zOrder was given by a positional insertion, and the container
    // renumbers it to follow list order (see container_widget.h).
    bool listOrderZ = false;
    // Own addition: the container whose child list links this widget, null while it is
    // in none. Unlike container (which a host may set by hand), only the child list sets it.
    CContainerWidget* linkedIn = nullptr;
    // Own addition: while a container paints its children, where its client (0, 0, 0)
    // lies on the screen, so that the children's conversions stop there instead of
    // climbing to the root (painting stays linear in the widgets painted).
    bool paintOriginSet = false;
    WPoint paintOrigin;

  protected:
    // Copies the settings of other that belong to the widget itself (geometry, colours,
    // switches, rotation state), none of the links, pictures, garbage or listeners: for
    // the hand-written copies of derived widgets.
    void CopySettingsFrom(const CWidget& other);

  private:
    void DrawContent(CFrameSurface* s, const WRect& screen);
    void DrawZoomed(CFrameSurface* s, const WRect& screen);
    void DropRotationPictures();
    void LetFollowersGo();
};

namespace vexo::widgets {
// Called by every widget's destructor with the widget, on the thread that destroys it:
// the layer above (the animation engine) drops what it still holds of the widget. One
// hook for the process; null for none. Thread-safe.
using WidgetGoneHook = void (*)(CWidget* w);
VEXO_API void SetWidgetGoneHook(WidgetGoneHook hook);
}  // namespace vexo::widgets
