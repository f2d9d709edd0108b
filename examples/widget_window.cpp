// A window with a widget tree: a panel holding a title, a text field and a button that
// counts its clicks. The display manager composes the tree into the window; input goes
// to the tree through the root. Escape or closing the window quits.
//
//   widget_window                 opens the window (SDL2)
//   widget_window --headless OUT  clicks the button twice without a screen, writes OUT.png
//
// Threads: everything runs on the main thread, the toolkit's UI thread.
#include <vexo/platform/sdl_window.h>
#include <vexo/vexo.h>  // in its own file: SDL's headers are never included here

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace vexo::platform;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 240;

constexpr int Bgr(int r, int g, int b) {
    return (b << 16) | (g << 8) | r;
}

// A container that paints its visible area in bkColor under its children.
class Panel : public CContainerWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetViewPort(&r);
        ClientToScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        return CContainerWidget::CustDraw(s);
    }
};

// A button drawn by code: a filled box with its caption; a click counts and repaints.
class CountButton : public CWidget {
  public:
    CountButton() { bkColor = Bgr(52, 120, 200); }

    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        const std::string caption = "<font color=#FFFFFF>Clicked " + std::to_string(clicks_) +
                                    (clicks_ == 1 ? " time" : " times") + "</font>";
        WRect text(r.x, r.y + r.h / 2 - 9, r.w, 20);
        s->DrawTextA(caption.c_str(), int(caption.size()), &text, 17);
        return 0;
    }

    bool HandleMouseEvent(int code, WPoint* pt, int extra) override {
        if (code == WEVENT_MOUSE_UP) {
            ++clicks_;
            InvalidateContent(nullptr);  // repaint with the new caption
            return true;
        }
        return CWidget::HandleMouseEvent(code, pt, extra);
    }

  private:
    int clicks_ = 0;
};

// The tree, owned here; the display manager draws it into `window`.
class Screen {
  public:
    explicit Screen(CWindowTarget* window) : display_(window, kWidth, kHeight) {
        root_.SetRect(0, 0, kWidth, kHeight);
        root_.bkColor = Bgr(30, 32, 40);
        title_.SetRect(20, 20, kWidth - 40, 40);
        title_.SetMessage("<font color=#F0F0F0><b>Hello from vexo</b></font>");
        root_.InsertWidget(&title_, ZORDER_NORMAL);
        field_.SetRect(20, 80, kWidth - 40, 32);
        field_.bkColor = Bgr(240, 240, 236);
        field_.SetText("type here");
        root_.InsertWidget(&field_, ZORDER_NORMAL);
        button_.SetRect(20, 140, 200, 48);
        root_.InsertWidget(&button_, ZORDER_NORMAL);
        root_.SetDisplayManage(&display_);
        display_.RegisterRootContainer(&root_);
        display_.SetBackGroundColor(root_.bkColor);
        display_.SetDisplayReady(true);
        WRect all(0, 0, kWidth, kHeight);
        root_.InvalidateScreenArea(&all);
    }
    ~Screen() {
        for (CWidget* w : {static_cast<CWidget*>(&title_), static_cast<CWidget*>(&field_),
                           static_cast<CWidget*>(&button_)}) {
            root_.RemoveWidget(w);
        }
    }

    // False when the input asks to quit.
    bool Input(const InputEvent& e) {
        if (e.type == InputType::kKeyDown && e.key == kKeyEscape) {
            return false;
        }
        vexo::widgets::DispatchInput(&root_, e);
        return true;
    }

  private:
    CDisplayManage display_;
    Panel root_;
    CMessageWidget title_;
    CInputTextWidget field_;
    CountButton button_;
};

InputEvent Mouse(InputType type, int x, int y) {
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = MouseButton::kLeft;
    e.clicks = 1;
    return e;
}

int RunHeadless(const char* out) {
    CHostLoop loop;
    CHeadlessWindow window(kWidth, kHeight);
    Screen screen(&window);
    loop.SetInputHandler([&](const InputEvent& e) { screen.Input(e); });
    for (int i = 0; i < 2; ++i) {
        loop.PostInput(Mouse(InputType::kMouseDown, 100, 160));
        loop.PostInput(Mouse(InputType::kMouseUp, 100, 160));
    }
    loop.RunUntilIdle();
    const std::string path = std::string(out) + ".png";
    if (!window.WritePng(path.c_str())) {
        std::fprintf(stderr, "widget_window: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("widget_window: wrote %s\n", path.c_str());
    return 0;
}

int RunWindow() {
    CHostLoop loop;
    CSdlWindow::Options options;
    options.title = "vexo widget tree";
    options.width = kWidth;
    options.height = kHeight;
    options.resizable = false;
    options.highDpi = false;  // the layout is in pixels
    CSdlWindow window(&loop, options);
    if (!window.IsOpen()) {
        std::fprintf(stderr, "widget_window: %s (try --headless OUT)\n", window.Error());
        return 1;
    }
    Screen screen(&window);
    loop.SetInputHandler([&](const InputEvent& e) {
        if (!screen.Input(e)) {
            loop.Quit();
        }
    });
    loop.SetWindowHandler([&](const WindowEvent& e) {
        if (e.type == WindowEventType::kClose) {
            loop.Quit();
        }
    });
    loop.Run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--headless") == 0) {
        return RunHeadless(argv[2]);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: widget_window [--headless OUT]\n");
        return 2;
    }
    return RunWindow();
}
