// The controllers that animate a widget itself, and the flip of a widget's picture.
//
// Threads: their Start and Update compute the motion under the engine's lock (timer
// thread); everything they do to the widget (moving it, turning it, repainting, its
// animating flag) is widget work that runs on the UI thread (animate_engine.h). The
// flip's drawing into its memory surface is surface work. The state that widget work
// needs lives in a block shared with it, so a controller may go before its work has run.
#pragma once

#include <memory>

#include "vexo/animation/animate_controller.h"
#include "vexo/core/geometry.h"

// Turns the widget's picture in perspective over a picture of its container, with an
// optional reflection.
class VEXO_API CAnimateFlipController : public CAnimateController {
  public:
    CAnimateFlipController();
    ~CAnimateFlipController() override;
    void Start() override;
    int Update() override;

    struct Shared;  // filled on the UI thread: the container's picture

    int angle = 0;
    WRect lastDirty;
    struct {
        float x, y, z;
    } orig{0, 0, 0};

  private:
    void Prepare();
    std::shared_ptr<Shared> shared_;
    bool prepared_ = false;
};

// Bounces a widget up and back ('Y') or pulses its size ('H') along a sine arc.
class VEXO_API CAnimateSinMoveWidgetController : public CAnimateController {
  public:
    CAnimateSinMoveWidgetController();
    void Start() override;
    int Update() override;

    float angle = 0.0f;
    // startRect (the base's) is the widget's screen rectangle when the frame started; it
    // is read on the UI thread, into the block below.
    struct Shared {
        WRect startRect;
    };

  private:
    std::shared_ptr<Shared> shared_;
};

// Slides a widget along a straight line (screen coordinates).
class VEXO_API CAnimateLineMoveWidgetController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;

    float curX = 0.0f;
    float curY = 0.0f;
};

// Turns a widget about a vertical axis while its rotation origin moves in depth.
class VEXO_API CAnimate3DRotateWidgetController : public CAnimateController {
  public:
    void Start() override;
    int Update() override;
    // Clears the width and height of `rect` and returns this controller's address.
    intptr_t CAnimateFlipController();

    float angle = 0.0f;
    float depth = 0.0f;
    WRect rect;
};
