// The controller for a record's kind, made with the surface it works on.
#include "animation/controller_factory.h"

#include "vexo/animation/animate_controller.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/widget_controllers.h"
#include "vexo/display/frame_surface.h"

namespace vexo::animation {

// Maps a record's kind to a newly allocated controller. Surface kinds leave the switch and receive
// the surface through SetSurface, even when it is null; widget kinds return from inside the switch
// and ignore the surface argument. Slip and flip also queue work on the engine that clears the
// surface's updated flag. An unknown kind returns null, so callers have to check.
CAnimateController* MakeController(unsigned char kind, CMemoryFrameSurface* surface) {
    CAnimateController* c = nullptr;
    bool holdSurface = false;  // the surface is not shown until the controller draws it
    switch (kind) {
        case ANIMATE_KIND_MOVE:
            c = new CAnimateMoveController;
            break;
        case ANIMATE_KIND_SLIP:
            c = new CAnimateSlipController;
            holdSurface = true;
            break;
        case ANIMATE_KIND_TICK_TICK:
            c = new CAnimateTickTick;
            break;
        case ANIMATE_KIND_ZOOM:
            c = new CAnimateZoomController;
            break;
        case ANIMATE_KIND_FLIP:
            c = new CAnimateFlipController;
            holdSurface = true;
            break;
        case ANIMATE_KIND_SIN_MOVE_WIDGET:
            return new CAnimateSinMoveWidgetController;  // widget kinds: no surface
        case ANIMATE_KIND_LINE_MOVE_WIDGET:
            return new CAnimateLineMoveWidgetController;
        case ANIMATE_KIND_3D_ROTATE_WIDGET:
            return new CAnimate3DRotateWidgetController;
        default:
            return nullptr;
    }
    c->SetSurface(surface);
    if (holdSurface && surface) {
        // The lambda holds a bare pointer, so the surface has to stay alive until the queued work
        // has run.
        GetAnimateEngine()->QueueSurfaceWork(c, [surface]() { surface->SetUpdated(false); });
    }
    return c;
}

}  // namespace vexo::animation
