// The controller base (its end event and the work it queues for the surface and widget
// phases), the waiting controller and the step along a line.
//
//   (top)                     the base: end event, queued work, the step pictures it keeps
//   ---- wait ----            CAnimateTickTick: a frame that ends after a number of ticks
//   ---- straight lines ----  the step along a line that the move controllers share
#include "vexo/animation/animate_controller.h"

#include "animation/controller_factory.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/display/frame_surface.h"
#include "vexo/display/mem_bitmap.h"

CAnimateController::~CAnimateController() {
    vexo::animation::GetAnimateEngine()->ForgetSurfaceWork(this);
    DropStepBitmaps();
}

void CAnimateController::NotifyFrameEnd() {
    ANIMATE_FRAME_END_T payload{this, param};
    model.NotifyEvent(ANIMATE_EVENT_FRAME_END, reinterpret_cast<intptr_t>(&payload),
                      int(sizeof payload));
}

void CAnimateController::QueueSurface(std::function<void()> fn) {
    vexo::animation::GetAnimateEngine()->QueueSurfaceWork(this, std::move(fn));
}

void CAnimateController::QueueWidget(CWidget* w, std::function<void()> fn) {
    vexo::animation::GetAnimateEngine()->QueueWidgetWork(w, std::move(fn));
}

void CAnimateController::RegisterSurface() {
    // Flushes on the timer thread must not walk the widget tree (UI thread only), so an
    // animated surface no longer names its widget: the rectangles of the widgets
    // stacked above it were given to it when its frame was added (AddNewFrame).
    surface->SetWidget(nullptr);
    surfaceRegistered_.store(true, std::memory_order_release);
    vexo::animation::RegisterAfterSurfaceWork(surface);
}

void CAnimateController::KeepStepBitmap(CMemBitmap* b) {
    stepBitmaps_.push_back(b);
}

void CAnimateController::DropStepBitmaps() {
    for (CMemBitmap* b : stepBitmaps_) {
        delete b;
    }
    stepBitmaps_.clear();
}

// ---- wait ----

void CAnimateTickTick::Start() {
    CAnimateController::Start();
    done = false;
    ticksDone = 0;
}

int CAnimateTickTick::Update() {
    ++ticksDone;
    if (ticksDone >= static_cast<ANIMATE_TICK_TICK_T*>(param)->ticks) {
        NotifyFrameEnd();
        Stop();
    }
    return 0;
}

// ---- straight lines ----

namespace vexo::animation {

bool StepLine(float& curX, float& curY, int fromX, int fromY, int toX, int toY, float d) {
    if (toX != fromX) {
        const float s = float(toY - fromY) / float(toX - fromX);
        if (toX > fromX) {
            curX += d;
            curY += s * d;
            if (curX > float(toX)) {
                curX = float(toX);
                return true;
            }
        } else {
            // Leftwards x falls by d, so y changes by -s * d towards toY.
            curX -= d;
            curY -= s * d;
            if (curX < float(toX)) {
                curX = float(toX);
                return true;
            }
        }
        return false;
    }
    if (toY < fromY) {
        curY -= d;
        if (curY < float(toY)) {
            curY = float(toY);
            return true;
        }
    } else if (toY > fromY) {
        curY += d;
        if (curY > float(toY)) {
            curY = float(toY);
            return true;
        }
    }
    return false;
}

}  // namespace vexo::animation
