// The basic widgets: background, image, message and mask.
#include "vexo/widgets/basic_widgets.h"

#include <cassert>
#include <cstring>

#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/paint.h"

namespace {

constexpr unsigned kCentredWrapped = 17;  // DT_CENTER | DT_WORDBREAK

}  // namespace

// Inside a container the background covers the whole viewport, whatever rectangle was set on the
// widget itself.
int CBackGroundWidget::GetRect(WRect* out) {
    if (container == nullptr) {
        return CWidget::GetRect(out);
    }
    container->GetViewPort(out);
    return 0;
}

void CBackGroundWidget::GetRectAsScreen(WRect* out) {
    GetRect(out);
    if (container != nullptr) {
        // The viewport is in the container's own client coordinates, so the container does the
        // conversion; without one the rectangle stays as GetRect gave it.
        container->ClientToScreen(out);
    }
}

int CBackGroundWidget::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    vexo::widgets::FillClipped(s, r, bkColor);
    return 0;
}

CImageWidget::CImageWidget() {
    widgetType = 3;
    imagePath[0] = '\0';
}

int CImageWidget::Draw(CFrameSurface* s) {
    return CWidget::Draw(s);
}

// Both lengths are checked before either buffer is written, so a refused call leaves the old path
// and command intact. Null counts as empty text.
bool CImageWidget::setImage(const char* path, const char* command) {
    const size_t pathLen = path != nullptr ? std::strlen(path) : 0;
    const size_t commandLen = command != nullptr ? std::strlen(command) : 0;
    if (pathLen > kMaxPath || commandLen > kMaxCommand) {
        return false;
    }
    std::memcpy(drawCommand, command != nullptr ? command : "", commandLen);
    // The stored command ends in a comma, so "ab" becomes "ab," and the buffer needs two bytes
    // beyond the text.
    drawCommand[commandLen] = ',';
    drawCommand[commandLen + 1] = '\0';
    std::memcpy(imagePath, path != nullptr ? path : "", pathLen);
    imagePath[pathLen] = '\0';
    return true;
}

int CImageWidget::CustDraw(CFrameSurface* s) {
    if (imagePath[0] == '\0') {
        return 0;
    }
    // The image is loaded at the first draw and the handle kept; after a failed load the handle is
    // still null, so the next draw tries again.
    if (imageHandle == nullptr && displayManage != nullptr) {
        imageHandle = displayManage->LoadImageA(imagePath, drawCommand);
    }
    if (imageHandle == nullptr) {
        return 0;
    }
    WRect r;
    GetRectAsScreen(&r);
    s->DrawImage(imageHandle, &r, false, drawCommand);
    return 0;
}

int CMessageWidget::CustDraw(CFrameSurface* s) {
    // The image goes first so that the text lands on top of it.
    CImageWidget::CustDraw(s);
    WRect r;
    GetRectAsScreen(&r);
    s->DrawTextA(message.c_str(), int(message.size()), &r, kCentredWrapped);
    return 0;
}

void CMaskWidget::Mask(CWidget* w, int a) {
    if (w == nullptr) {
        SetVisible(false);
        return;
    }
    SetVisible(true);
    SetAlpha(a);
    maskedWidget = w;
    WRect r;
    // The route through screen coordinates lets the mask cover a widget that sits in a different
    // container.
    w->GetRectAsScreen(&r);
    assert(container != nullptr);
    if (container != nullptr) {
        container->ScreenToClient(&r);
    }
    r.z = 0;
    SetRect(&r, true);
    InvalidateContent(nullptr);
}

int CMaskWidget::CustDraw(CFrameSurface* s) {
    // Nothing is painted until Mask has been given a widget.
    if (maskedWidget != nullptr) {
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
    }
    return 0;
}
