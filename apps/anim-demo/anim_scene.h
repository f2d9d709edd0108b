// The animation showcase: a 1024 x 768 page with a list that slides items out and back
// in, a row of cards turning to the selection, a bar of icons bouncing on a reflective
// floor, and memory surfaces flipping and zooming. The mouse works on all of it; a
// "tick" every 300 ms keeps something moving when nobody touches it.
//
// Threads: UI thread (the host loop's). The engine must have been started, and its
// widget work sent to that loop (vexo::animation::SetUiLoop), by the program.
#pragma once

#include <memory>
#include <vector>

#include "vexo/animation/bar_widget.h"
#include "vexo/animation/list_3d_widget.h"
#include "vexo/animation/list_widget.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/input.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/container_widget.h"

namespace vexo::animdemo {

inline constexpr int kWidth = 1024;
inline constexpr int kHeight = 768;

class AnimScene {
  public:
    // Builds the page on window (kWidth x kHeight at least, outliving the scene) and
    // paints it.
    explicit AnimScene(vexo::platform::CWindowTarget* window);
    // Forgets every widget with the engine before the tree goes.
    ~AnimScene();
    AnimScene(const AnimScene&) = delete;
    AnimScene& operator=(const AnimScene&) = delete;

    // One input event. False when it asks to quit (Escape).
    bool Input(const vexo::platform::InputEvent& e);
    // Starts the next scripted round of animations (every 300 ms from the host loop).
    void Pulse();
    void PaintAll();

  private:
    CWidget* Own(std::unique_ptr<CWidget> w);
    void FlipCard(CWidget* w, bool reflect);
    void ZoomIcon(CWidget* w);

    CDisplayManage dm_;
    std::vector<std::unique_ptr<CWidget>> owned_;  // destroyed after the containers below
    std::unique_ptr<CContainerWidget> root_;
    std::unique_ptr<CListWidget> list_;
    std::unique_ptr<C3DListWidget> row_;
    std::unique_ptr<CBarWidget> bar_;
    std::unique_ptr<CContainerWidget> stage_;
    std::vector<CWidget*> items_, cards_, icons_, flips_;
    std::vector<CWidget*> removed_;
    int round_ = 0;
};

}  // namespace vexo::animdemo
