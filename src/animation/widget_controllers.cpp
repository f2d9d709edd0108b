/*
 * Animates live widgets: a flip, a sine bounce, a straight glide and a 3D turn. On each tick a
 * controller computes the step from its record, then queues the change to the widget for the UI
 * thread with the values copied in. What the UI thread must report back travels in a shared block
 * that both sides hold, so a queued call can outlive the controller. The flip also draws in the
 * surface phase and waits until its container has been captured. The other three clear the
 * widget's animating flag in their last queued step.
 */
#include "vexo/animation/widget_controllers.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "vexo/animation/animate_engine.h"
#include "vexo/display/frame_surface.h"
#include "vexo/display/mem_bitmap.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/widget.h"

namespace {

// Moves w so that its screen rectangle becomes to, and repaints the old and new areas
// through its container. UI thread.
void MoveOnScreen(CWidget* w, WRect to) {
    CContainerWidget* c = w->GetContainer();
    if (!c) {
        return;  // only contained widgets can move
    }
    WRect old;
    w->GetRectAsScreen(&old);
    WRect both;
    // The union is taken while both rectangles are still in screen coordinates, as the next call
    // converts the target in place.
    UnionRect(&both, &old, &to);
    c->ScreenToClient(&to);
    w->SetRect(&to, true);
    c->InvalidateRectAsScreen(&both, nullptr);
}

}  // namespace

// ---- flip ----

struct CAnimateFlipController::Shared {
    // Published last by the UI thread: the release store, paired with the acquire load in Update,
    // makes area and picture visible to the other side.
    std::atomic<bool> ready{false};
    WRect area;                     // the container's rectangle on the screen
    CMemBitmap* picture = nullptr;  // the container drawn without the widget
    ~Shared() { delete picture; }
};

CAnimateFlipController::CAnimateFlipController() : shared_(std::make_shared<Shared>()) {}

CAnimateFlipController::~CAnimateFlipController() = default;

// Only the widget's own thread may draw the container, so the capture is queued and Update idles
// until it is done.
void CAnimateFlipController::Start() {
    CAnimateController::Start();
    auto* p = static_cast<ANIMATE_FLIP_PARAM_T*>(param);
    angle = int(p->startAngle);
    orig = {float(p->origX), float(p->origY), float(p->origZ)};
    prepared_ = false;
    CWidget* w = p->widget;
    assert(w != nullptr);
    std::shared_ptr<Shared> sh = shared_;
    QueueWidget(w, [w, sh]() {
        // The picture behind the widget: its container drawn without it.
        if (CContainerWidget* c = w->GetContainer()) {
            // The flag is up only during the capture, which leaves the widget out of its
            // container's picture.
            w->noMemoryCapture = true;
            CMemoryFrameSurface* tmp = c->CreateMemoryFrameSurface(nullptr, false);
            w->noMemoryCapture = false;
            if (tmp) {
                tmp->GetRect(&sh->area);
                sh->picture = tmp->CopySurface(&sh->area);
                delete tmp;
            }
        }
        w->SetAnimatingFlag(true);
        // Set even when there was no container or no surface, as Update would otherwise wait for
        // good.
        sh->ready.store(true, std::memory_order_release);
    });
}

// Runs once, on the first tick after the capture. It moves the picture from the shared block to
// the controller, so the block's destructor no longer deletes it.
void CAnimateFlipController::Prepare() {
    prepared_ = true;
    CMemoryFrameSurface* s = surface;
    std::shared_ptr<Shared> sh = shared_;
    const auto o = orig;
    QueueSurface([this, s, sh, o]() {
        s->SetRemoveFlag(false);
        s->GetSurfaceBitmap()->GetBMP()->SetOrig(o.x, o.y, o.z);
        s->GetRect(&startRect);
        lastDirty = startRect;
        if (!sh->picture) {
            return;  // no container picture: every step finds no background
        }
        maxBackGround = sh->area;
        CMemBitmap* bg = sh->picture;
        sh->picture = nullptr;
        AddGarbage(bg);
        s->AddBackGround(&maxBackGround, bg);
        // The surface grows to the container's area because a turned picture can reach beyond the
        // widget. startRect was read before this and keeps the widget's own place.
        s->SetRect(&maxBackGround);
        s->SetViewPort(&maxBackGround);
        s->Aggregate();
        s->Save();
    });
}

int CAnimateFlipController::Update() {
    if (!shared_->ready.load(std::memory_order_acquire)) {
        return 0;  // the container's picture is still being taken on the UI thread
    }
    if (!prepared_) {
        Prepare();
    }
    CAnimateController::Update();
    auto* p = static_cast<ANIMATE_FLIP_PARAM_T*>(param);
    float step = p->speed + float(tickIndex) * p->accel;
    // The origin comes nearer by 20 a tick and stops at -100: from -300 that takes 10 ticks.
    orig.z += 20;
    if (orig.z >= -100) {
        orig.z = -100;
    }
    if (p->startAngle < p->endAngle && step <= 0) {
        // With speed 5, an acceleration of -1 and tick 6 the step would be -1; it becomes 1, so
        // the end angle is still reached.
        step = std::fabs(p->accel);  // decelerated to a stop: keep moving forward
    }
    angle = int(float(angle) + step);
    if ((float(angle) >= p->endAngle && step > 0) || (float(angle) <= p->endAngle && step < 0)) {
        angle = int(p->endAngle);
        done = true;
    }
    CMemoryFrameSurface* s = surface;
    CWidget* w = p->widget;
    const auto o = orig;
    const int a = angle;
    const float dist = p->viewDistance;
    const bool reflect = p->reflect;
    const float factor = p->reflectFactor;
    QueueSurface([this, s, w, o, a, dist, reflect, factor]() {
        CVexoBitmap* picture = s->GetSurfaceBitmap()->GetBMP();
        s->Restore();
        picture->SetOrig(o.x, o.y, o.z);
        float l = 0, t = 0, r = 0, b = 0;
        picture->GetRotateYDestSize(l, t, r, b, float(a), dist);
        // One extra pixel on each side makes up for cutting the bounds down to whole numbers.
        WRect step(int(float(startRect.x) + l - 1), int(float(startRect.y) + t - 1), int(r - l + 2),
                   int(b - t + 2));
        if (reflect) {
            step.h = int(float(step.h) * (1 + factor) + 1);
        }
        WRect d;
        // Joining the last area clears what the previous step drew. As the result becomes
        // lastDirty in turn, the redrawn area never shrinks during a flip.
        UnionRect(&d, &step, &lastDirty);
        CMemBitmap* bg = s->GetBestFitBackGround(&d);
        if (!bg) {
            return;
        }
        s->SetRect(&d);
        if (reflect) {
            picture->reflect = true;
            picture->reflectLength = factor;
        }
        picture->SetBackGround(bg->GetBMP(), std::abs(startRect.x - d.x),
                               std::abs(startRect.y - d.y));
        s->Rotate(float(a), dist);
        s->SetUpdated(true);
        // The picture lets go of the background before that bitmap passes to the widget.
        picture->SetBackGround(nullptr, 0, 0);
        // The turned picture is drawn onto the background copy, which is what the widget
        // shows for this step.
        auto shown = std::make_shared<std::unique_ptr<CMemBitmap>>(bg);
        // The shared holder lets the call be copied while the bitmap keeps a single owner. If the
        // call is dropped without running, the bitmap is freed with it.
        QueueWidget(w, [w, shown]() {
            w->SetAnimateBmp(shown->release());
            w->InvalidateContent(nullptr);
        });
        lastDirty = d;
    });
    if (done) {
        Stop();
        NotifyFrameEnd();
    }
    return 0;
}

// ---- sine bounce ----

CAnimateSinMoveWidgetController::CAnimateSinMoveWidgetController()
    : shared_(std::make_shared<Shared>()) {}

void CAnimateSinMoveWidgetController::Start() {
    CAnimateController::Start();
    auto* p = static_cast<ANIMATE_SIN_MOVE_WIDGET_PARAM_T*>(param);
    angle = p->startAngle;
    CWidget* w = p->widget;
    assert(w != nullptr);
    std::shared_ptr<Shared> sh = shared_;
    // The start rectangle is written and read only in calls queued for this widget, and this one
    // is queued ahead of the steps that use it.
    QueueWidget(w, [w, sh]() { w->GetRectAsScreen(&sh->startRect); });
}

int CAnimateSinMoveWidgetController::Update() {
    CAnimateController::Update();
    auto* p = static_cast<ANIMATE_SIN_MOVE_WIDGET_PARAM_T*>(param);
    // The angle is in degrees and advances at a constant speed. With an amplitude of 20, an angle
    // of 30 gives an offset of 10, and an end angle of 180 brings the widget back to where it
    // began.
    angle += p->speed;
    if (angle >= p->endAngle) {
        angle = p->endAngle;
        done = true;
    }
    const auto offset =
        float(std::sin(double(angle) * std::numbers::pi / 180.0) * double(p->amplitude));
    CWidget* w = p->widget;
    const char axis = p->axis;
    const bool end = done;
    std::shared_ptr<Shared> sh = shared_;
    QueueWidget(w, [w, sh, axis, offset, end]() {
        if (axis == 'Y') {
            WRect c;
            w->GetRectAsScreen(&c);
            // Measured from the start and not from the last step, so rounding does not build up. A
            // positive offset lifts the widget: from y 100, an offset of 10 gives 90.
            c.y = int(float(sh->startRect.y) - offset);
            MoveOnScreen(w, c);
        } else if (axis == 'H' && sh->startRect.h != 0) {
            // The zoom is relative to the starting height: 50 with an offset of 10 gives 1.2. A
            // zero height is excluded because it is the divisor.
            w->Zoom((float(sh->startRect.h) + offset) / float(sh->startRect.h));
        }
        if (end) {
            w->SetAnimatingFlag(false);
        }
    });
    if (done) {
        Stop();
        NotifyFrameEnd();
    }
    return 0;
}

// ---- line move ----

void CAnimateLineMoveWidgetController::Start() {
    CAnimateController::Start();
    auto* p = static_cast<ANIMATE_LINE_MOVE_WIDGET_PARAM_T*>(param);
    curX = float(p->fromX);
    curY = float(p->fromY);
    CWidget* w = p->widget;
    assert(w != nullptr);
    const int x = p->fromX, y = p->fromY;
    // Moves the widget to the starting point before the first step; its size stays as it is.
    QueueWidget(w, [w, x, y]() {
        CContainerWidget* c = w->GetContainer();
        if (!c) {
            return;
        }
        WRect r;
        w->GetRectAsScreen(&r);
        r.x = x;
        r.y = y;
        c->ScreenToClient(&r);
        w->SetRect(&r, true);  // placed at once, not repainted
    });
}

int CAnimateLineMoveWidgetController::Update() {
    CAnimateController::Update();
    auto* p = static_cast<ANIMATE_LINE_MOVE_WIDGET_PARAM_T*>(param);
    const float d = p->speed + float(tickIndex) * p->accel;
    done = vexo::animation::StepLine(curX, curY, p->fromX, p->fromY, p->toX, p->toY, d);
    CWidget* w = p->widget;
    // Only the copies are cut to whole pixels. curX and curY keep their fractions, so steps
    // smaller than a pixel still add up.
    const int x = int(curX), y = int(curY);
    const bool end = done;
    QueueWidget(w, [w, x, y, end]() {
        WRect n;
        w->GetRectAsScreen(&n);
        n.x = x;
        n.y = y;
        MoveOnScreen(w, n);
        if (end) {
            w->SetAnimatingFlag(false);
        }
    });
    if (done) {
        Stop();
        NotifyFrameEnd();
    }
    return 0;
}

// ---- 3D turn ----

void CAnimate3DRotateWidgetController::Start() {
    CAnimateController::Start();
    auto* p = static_cast<ANIMATE_3D_ROTATE_WIDGET_PARAM_T*>(param);
    angle = p->startAngle;
    depth = p->startZ;
}

// Angle and depth advance separately, and each is held at its end value once it gets there. The
// turn is over when both have arrived on the same tick.
int CAnimate3DRotateWidgetController::Update() {
    CAnimateController::Update();
    auto* p = static_cast<ANIMATE_3D_ROTATE_WIDGET_PARAM_T*>(param);
    const float n = float(tickIndex);
    float dA = p->speed + n * p->accel;
    const float dZ = p->zSpeed + n * p->zAccel;
    // A decelerating turn never stops short of its end.
    if (p->speed > 0 && p->accel < 0 && dA < 0) {
        // With speed 10, an acceleration of -1 and tick 12 the step would be -2 and turn the
        // widget back; it goes on by 2 degrees instead.
        dA = 2.0f;
    } else if (p->speed < 0 && p->accel > 0 && dA > 0) {
        dA = -2.0f;
    }
    angle += dA;
    depth += dZ;
    // The sign of the speed tells from which side the end is approached. A speed of zero counts as
    // forward, so a depth that starts at its end value with no speed or acceleration is done from
    // the first tick.
    bool angleDone = p->speed >= 0 ? angle >= p->endAngle : angle <= p->endAngle;
    bool depthDone = p->zSpeed >= 0 ? depth >= p->endZ : depth <= p->endZ;
    if (angleDone) {
        angle = p->endAngle;
    }
    if (depthDone) {
        depth = p->endZ;
    }
    done = angleDone && depthDone;
    CWidget* w = p->widget;
    WPoint origin;
    origin.x = p->origX;
    origin.y = p->origY;
    origin.z = int(depth);
    const float a = angle;
    const bool repaint = p->repaintContainer;
    const bool end = done;
    // The lambda is mutable because RotateY takes a non-const pointer to its copy of the origin.
    QueueWidget(w, [w, origin, a, repaint, end]() mutable {
        w->RotateY(&origin, a);
        if (repaint) {
            if (CContainerWidget* c = w->GetContainer()) {
                c->InvalidateContent(nullptr);
            }
        }
        if (end) {
            w->SetAnimatingFlag(false);
        }
    });
    if (done) {
        Stop();
        NotifyFrameEnd();
    }
    return 0;
}

// An ordinary method, not a constructor, despite bearing another class's name. It empties the
// rectangle's size, leaves its position and returns this object's address as an integer.
intptr_t CAnimate3DRotateWidgetController::CAnimateFlipController() {
    rect.w = 0;
    rect.h = 0;
    return reinterpret_cast<intptr_t>(this);
}

// ---- the adding functions that look at the widget ----

bool AddSinMoveWidgetFrame(ANIMATE_SIN_MOVE_WIDGET_PARAM_T* p) {
    // A widget already in motion is refused, since the bounce would take a passing position as its
    // start. AddLineMoveWidgetFrame has no such check.
    if (!p || !p->widget || p->widget->IsAnimating()) {
        return false;
    }
    p->kind = ANIMATE_KIND_SIN_MOVE_WIDGET;
    if (!vexo::animation::GetAnimateEngine()->AddNewFrame(p->thread, p->surface, p)) {
        return false;
    }
    // Set only once the engine has accepted the record: the last step clears the flag, and a
    // refused record never gets that far.
    p->widget->SetAnimatingFlag(true);
    return true;
}

bool AddLineMoveWidgetFrame(ANIMATE_LINE_MOVE_WIDGET_PARAM_T* p) {
    if (!p || !p->widget) {
        return false;
    }
    p->kind = ANIMATE_KIND_LINE_MOVE_WIDGET;
    if (!vexo::animation::GetAnimateEngine()->AddNewFrame(p->thread, p->surface, p)) {
        return false;
    }
    // Raised after acceptance here too, and cleared by the glide's last queued step.
    p->widget->SetAnimatingFlag(true);
    return true;
}
