// Containers of the demonstration programs' screens that paint their visible area in
// bkColor under their children, and the colour spelling the surfaces take.
#pragma once

#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/paint.h"

namespace vexo::app {

// A colour as the surfaces take it: 0xBBGGRR.
constexpr int Bgr(int r, int g, int b) {
    return (b << 16) | (g << 8) | r;
}

// Base is CContainerWidget or a container derived from it (a view, say). UI thread only,
// like every widget.
template <class Base = CContainerWidget>
class FilledPanel : public Base {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        this->GetViewPort(&r);
        this->ClientToScreen(&r);
        vexo::widgets::FillClipped(s, r, this->bkColor);
        return Base::CustDraw(s);
    }
};

}  // namespace vexo::app
