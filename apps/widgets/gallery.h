// The widget gallery: every widget of the toolkit on one window, laid out with the
// layout containers, on two views to switch between (the tabs at the top, or Tab).
#pragma once

#include <memory>
#include <vector>

#include "vexo/display/display_manage.h"
#include "vexo/platform/input.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/ghost_widget.h"
#include "vexo/widgets/layout_container.h"
#include "vexo/widgets/view_manager.h"

namespace vexo::gallery {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

class Gallery {
  public:
    // Builds the tree on window (kWidth x kHeight at least; must outlive the gallery) and
    // paints it.
    explicit Gallery(vexo::platform::CWindowTarget* window);
    ~Gallery();
    Gallery(const Gallery&) = delete;
    Gallery& operator=(const Gallery&) = delete;

    // One input event, on the UI thread. False when it asks to quit (Escape).
    bool Input(const vexo::platform::InputEvent& e);
    // Shows view 1 or 2 and repaints.
    void ShowView(unsigned index);
    unsigned ActiveView() const { return views_.GetActiveViewIndex(); }
    // Repaints the whole window.
    void PaintAll();
    CDisplayManage& Display() { return dm_; }

  private:
    template <class T, class... Args>
    T* Make(Args&&... args);
    void BuildHeader();
    void BuildBasics();
    void BuildEffects();
    void BuildButtonRow();
    CMessageWidget* Caption(CContainerWidget* parent, int x, int y, int w, const char* text);

    vexo::platform::CWindowTarget* window_;
    CDisplayManage dm_;
    std::vector<std::unique_ptr<CWidget>> owned_;  // every widget the gallery made
    CContainerWidget root_;
    CViewManager views_{&root_};
    CViewContainer* basics_ = nullptr;
    CViewContainer* effects_ = nullptr;
    std::vector<CWidget*> tabs_;
};

}  // namespace vexo::gallery
