// A headless window with a display manager and a root container, ready to draw, and
// small widgets that show what reached them, for the widget tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/png_compare.h"
#include "support/test_font.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/paint.h"

namespace vexo::widgets::testing {

// FillRect colours are 0xBBGGRR words; the framebuffer reads back 0xRRGGBB.
constexpr int kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
constexpr uint32_t kRedPx = 0xFF0000, kGreenPx = 0x00FF00, kBluePx = 0x0000FF;

// Paints its whole screen rectangle in bkColor and counts its paints.
class FillWidget : public CWidget {
  public:
    FillWidget(int x, int y, int w, int h, int colour) {
        SetRect(x, y, w, h);
        bkColor = colour;
    }
    int CustDraw(CFrameSurface* s) override {
        ++paints;
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        return 0;
    }
    int paints = 0;
};

// Records every event that reached its handlers.
class ProbeWidget : public FillWidget {
  public:
    using FillWidget::FillWidget;
    bool HandleMouseEvent(int code, WPoint* p, int extra) override {
        mouse.push_back({code, p->x, p->y});
        if (log != nullptr) {
            log->push_back(name);
        }
        return CWidget::HandleMouseEvent(code, p, extra);
    }
    bool HandleKeyDown(unsigned key, unsigned repeat, unsigned flags) override {
        keys.push_back({key, repeat, flags});
        return true;
    }
    struct Mouse {
        int code, x, y;
    };
    struct Key {
        unsigned key, repeat, flags;
    };
    std::vector<Mouse> mouse;
    std::vector<Key> keys;
    std::vector<std::string>* log = nullptr;
    std::string name;
};

// A container that paints its background before its children.
class PanelContainer : public CContainerWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetViewPort(&r);
        ClientToScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        return CContainerWidget::CustDraw(s);
    }
};

struct Screen {
    explicit Screen(int w = 200, int h = 150) : win(w, h), dm(&win, w, h), width(w), height(h) {
        root.SetRect(0, 0, w, h);
        root.bkColor = 0x000000;
        root.SetDisplayManage(&dm);
        dm.RegisterRootContainer(&root);
        dm.SetDisplayReady(true);
    }
    // The tree belongs to the test, whose widgets may already be gone: the root, which
    // never touches its children, goes without looking at them.
    void PaintAll() {
        WRect all(0, 0, width, height);
        root.InvalidateScreenArea(&all);
    }
    uint32_t Px(int x, int y) { return vexo::testing::ImageOf(win.Framebuffer()).At(x, y); }
    vexo::testing::Image Picture() { return vexo::testing::ImageOf(win.Framebuffer()); }

    vexo::platform::CHeadlessWindow win;
    CDisplayManage dm;
    PanelContainer root;
    int width, height;
};

// "x,y,z,w,h", for comparing rectangles in messages.
inline std::string Str(const WRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.z) + "," +
           std::to_string(r.w) + "," + std::to_string(r.h);
}

// The colour (0xRRGGBB) of a memory bitmap's pixel, picture coordinates.
inline uint32_t PixelAt(CMemBitmap* b, int x, int y) {
    const vexo::platform::Bitmap* p = b->GetBMP()->GetSafeHandle();
    return p->Bits32()[size_t(y) * p->Width() + x] & 0xFFFFFF;
}

// Writes a 24-bit BMP file into the test's temporary directory whose pixel (x, y) has
// the colour (0xRRGGBB) colours(rows[y][x]); returns its path.
template <class Palette>
std::string WriteBmp(const char* name, const std::vector<std::string>& rows, Palette colours) {
    return vexo::testing::WriteBmpFile(name, rows, colours);
}

// A w x h picture: the left half red, the right half blue (the normal and the hover
// picture of a menu item when w is twice the item's width).
inline std::string WriteHalves(const char* name, int w, int h) {
    std::vector<std::string> rows(
        size_t(h), std::string(size_t(w / 2), 'r') + std::string(size_t(w - w / 2), 'b'));
    return WriteBmp(name, rows, [](char c) { return c == 'r' ? kRedPx : kBluePx; });
}

inline std::string Golden(const char* name) {
    return std::string(VEXO_SOURCE_DIR) + "/tests/widgets/golden/" + name;
}

}  // namespace vexo::widgets::testing
