// Animation controllers: each carries out one frame of a sequence. Start prepares the
// frame when the sequence reaches it; Update, once per tick while the frame is current,
// computes the next step and, after the last, ends the frame (Stop, then code 4 through
// its model with {controller, record}).
//
// Threads: Start and Update run with the engine's lock held, on the timer thread (or on
// the UI thread for the first frame of StartThread). They compute their motion law
// there; what they do to their memory surface is queued (QueueSurface) and runs in the
// tick's second phase, under the display's locks, and what they do to a widget is
// queued for the UI thread (QueueWidget). See animate_engine.h.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "vexo/animation/animate_param.h"
#include "vexo/core/common_object.h"
#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"

class CMemBitmap;

class VEXO_API CAnimateController : public CCommonObject {
  public:
    CAnimateController() = default;
    // Drops the surface work still queued for this controller.
    ~CAnimateController() override;
    CAnimateController(const CAnimateController&) = delete;
    CAnimateController& operator=(const CAnimateController&) = delete;

    void SetParam(ANIMATE_PARAM_T_struct* p) { param = p; }
    void AddListener(ModelListener* l) { model.AddListener(l); }
    void SetMaxBackGround(WRect* r) { maxBackGround = *r; }
    // The surface the frame works on (given by the sequence).
    void SetSurface(CMemoryFrameSurface* s) { surface = s; }
    // Whether this controller has handed its surface to the display (RegisterSurface):
    // from then on the display, not the sequence, destroys it.
    bool SurfaceRegistered() const { return surfaceRegistered_.load(std::memory_order_acquire); }

    // The virtual operations, in this order.
    virtual void Start() { tickIndex = 0; }
    virtual void SetDelay(int d) { delay = d; }
    virtual int Update() {
        ++tickIndex;
        return 0;
    }
    virtual int Stop() {
        tickIndex = 0;
        done = true;
        return 0;
    }

    ANIMATE_PARAM_T_struct* param = nullptr;  // owned by the frame
    CModel model;
    CMemoryFrameSurface* surface = nullptr;  // not owned
    int tickIndex = 0;
    int delay = 0;
    WRect startRect;
    WRect lastRect;
    WRect maxBackGround;
    bool done = false;

  protected:
    // Sends ANIMATE_EVENT_FRAME_END with {this, param}.
    void NotifyFrameEnd();
    // fn runs in the tick's surface phase, after the work queued before it.
    void QueueSurface(std::function<void()> fn);
    // fn runs on the UI thread (see vexo::animation::SetUiLoop); w names the widget it
    // touches, so that ForgetWidget can drop it.
    void QueueWidget(CWidget* w, std::function<void()> fn);
    // Surface phase only: the surface's display manager's AddFrameSurface, after the
    // phase's work (when a display manager exists).
    void RegisterSurface();
    // Surface phase only: b is freed when the next step replaces the background records
    // that use it, or with the controller.
    void KeepStepBitmap(CMemBitmap* b);
    // Surface phase only: frees the step bitmaps kept so far (their records are gone).
    void DropStepBitmaps();

  private:
    std::vector<CMemBitmap*> stepBitmaps_;
    // Set in the surface phase, read when the sequence is destroyed (engine's lock).
    std::atomic<bool> surfaceRegistered_{false};
};

// Waits `ticks` ticks.
class VEXO_API CAnimateTickTick : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    int ticksDone = 0;
};

// Slides the surface's content vertically, repainting the uncovered strip from a saved
// background.
class VEXO_API CAnimateSlipController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    int travelled = 0;
};

// Grows or shrinks the surface's picture about its centre.
class VEXO_API CAnimateZoomController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    float scale = 0.0f;
    WRect zoomRect;
};

// Moves the surface along a straight line, repainting what it leaves from a saved
// background.
class VEXO_API CAnimateMoveController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    float curX = 0.0f;
    float curY = 0.0f;
};

namespace vexo::animation {
// One step of a straight-line motion from (fromX, fromY) to (toX, toY) by d: x is
// snapped at the end of a slanted or horizontal line, y at the end of a vertical one;
// start equal to end never finishes. True when the end was reached.
VEXO_API bool StepLine(float& curX, float& curY, int fromX, int fromY, int toX, int toY, float d);
}  // namespace vexo::animation
