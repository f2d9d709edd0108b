// An animation: a tile slides across a panel and back, again and again, moved by the
// animation engine's line-move controller; each slide starts when the last one ends.
// Escape or closing the window quits.
//
//   sliding_tile                    opens the window (SDL2)
//   sliding_tile --headless DIR     runs on the manual clock, writes DIR/frame_N.png
//
// Threads: the engine ticks on its timer thread and posts widget work to the host loop,
// so the widgets change on the main thread (the UI thread) only.
#include <vexo/platform/sdl_window.h>
#include <vexo/vexo.h>  // in its own file: SDL's headers are never included here

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

using namespace vexo::platform;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 160;
constexpr int kTick = 16;  // the animation period, ms

constexpr int Bgr(int r, int g, int b) {
    return (b << 16) | (g << 8) | r;
}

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

class Tile : public CWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        return 0;
    }
};

class Scene {
  public:
    Scene(CWindowTarget* window, CHostLoop* loop) : display_(window, kWidth, kHeight), loop_(loop) {
        root_.SetRect(0, 0, kWidth, kHeight);
        root_.bkColor = Bgr(24, 28, 36);
        tile_.SetRect(kLeft, 50, 60, 60);
        tile_.bkColor = Bgr(230, 160, 40);
        root_.InsertWidget(&tile_, ZORDER_NORMAL);
        root_.SetDisplayManage(&display_);
        display_.RegisterRootContainer(&root_);
        display_.SetBackGroundColor(root_.bkColor);
        display_.SetDisplayReady(true);
        WRect all(0, 0, kWidth, kHeight);
        root_.InvalidateScreenArea(&all);
        // The engine tells this listener when a sequence ends.
        ended_.callback = &Scene::SequenceEvent;
        ended_.context = this;
    }
    ~Scene() {
        vexo::animation::ForgetWidget(&tile_);
        root_.RemoveWidget(&tile_);
    }

    // Starts a slide to the other side.
    void Slide() {
        CAnimateThread* t = CreateNewAnimateThread(&ended_);
        auto* p = vexo::animation::NewRecord<ANIMATE_LINE_MOVE_WIDGET_PARAM_T>(t, 2.0f, 0.25f);
        if (!t || !p) {
            return;
        }
        WRect at;
        tile_.GetRectAsScreen(&at);
        p->widget = &tile_;
        p->fromX = at.x;
        p->fromY = at.y;
        p->toX = at.x == kLeft ? kRight : kLeft;
        p->toY = at.y;
        AddLineMoveWidgetFrame(p);
        StartThread(t);
    }

    bool Input(const InputEvent& e) {
        return !(e.type == InputType::kKeyDown && e.key == kKeyEscape);
    }

  private:
    static constexpr int kLeft = 20;
    static constexpr int kRight = kWidth - 80;

    // The end may be told on the engine's thread: the next slide starts on the UI thread.
    static void SequenceEvent(void* context, ModelEvent* e) {
        if (e->type == ANIMATE_EVENT_THREAD_END) {
            auto* self = static_cast<Scene*>(context);
            self->loop_->Post([self] { self->Slide(); });
        }
    }

    CDisplayManage display_;
    Panel root_;
    Tile tile_;
    ModelListener ended_;
    CHostLoop* loop_;  // the UI thread's loop; outlives the scene
};

int RunHeadless(const std::string& out, int frames) {
    if (mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "sliding_tile: cannot create %s\n", out.c_str());
        return 1;
    }
    CManualClock clock;
    CHostLoop loop;
    CHeadlessWindow window(kWidth, kHeight);
    vexo::animation::SetUiLoop(&loop);
    int status = 0;
    {
        Scene scene(&window, &loop);
        StartAnimateEngine(kTick);
        scene.Slide();
        for (int i = 0; i < frames && status == 0; ++i) {
            for (int t = 0; t < 5; ++t) {  // five ticks between pictures
                clock.Advance(kTick);
                loop.RunUntilIdle();
            }
            const std::string path = out + "/frame_" + std::to_string(i) + ".png";
            if (!window.WritePng(path.c_str())) {
                std::fprintf(stderr, "sliding_tile: cannot write %s\n", path.c_str());
                status = 1;
            }
        }
        // The timer stops before the scene and the window go.
        vexo::animation::StopAnimateEngine();
        loop.RunUntilIdle();
    }
    vexo::animation::SetUiLoop(nullptr);
    if (status == 0) {
        std::printf("sliding_tile: %d frames in %s\n", frames, out.c_str());
    }
    return status;
}

int RunWindow() {
    CHostLoop loop;
    CSdlWindow::Options options;
    options.title = "vexo animation";
    options.width = kWidth;
    options.height = kHeight;
    options.resizable = false;
    options.highDpi = false;
    CSdlWindow window(&loop, options);
    if (!window.IsOpen()) {
        std::fprintf(stderr, "sliding_tile: %s (try --headless DIR)\n", window.Error());
        return 1;
    }
    vexo::animation::SetUiLoop(&loop);
    {
        Scene scene(&window, &loop);
        StartAnimateEngine(kTick);
        scene.Slide();
        loop.SetInputHandler([&](const InputEvent& e) {
            if (!scene.Input(e)) {
                loop.Quit();
            }
        });
        loop.SetWindowHandler([&](const WindowEvent& e) {
            if (e.type == WindowEventType::kClose) {
                loop.Quit();
            }
        });
        loop.Run();
        vexo::animation::StopAnimateEngine();
        loop.RunUntilIdle();
    }
    vexo::animation::SetUiLoop(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--headless") == 0) {
        return RunHeadless(argv[2], 12);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: sliding_tile [--headless DIR]\n");
        return 2;
    }
    return RunWindow();
}
