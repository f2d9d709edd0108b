// Painting helpers of the widgets: fills clipped to the surface's clip.
#include "vexo/widgets/paint.h"

namespace vexo::widgets {

void FillClipped(CFrameSurface* s, const WRect& r, int colour) {
    WRect clip, part;
    s->GetClipRect(&clip);
    if (IntersectRect(&part, &r, &clip)) {
        s->FillRect(&part, colour);
    }
}

}  // namespace vexo::widgets
