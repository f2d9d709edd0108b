// vexo-demo-window: a window drawn through the platform layer. A test pattern with text,
// and a box that follows the mouse at about 60 frames per second, moved by the timer
// service on the timer's own thread and presented on the main thread. Escape or closing
// the window quits.
//
// --headless --frames N --out DIR draws the same scene without a screen, with the mouse
// on a scripted path and the manual clock, and writes each frame as DIR/frame-NNN.png.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/headless_run.h"
#include "common/program_flags.h"
#include "demo_scene.h"
#include "vexo/platform/font.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/sdl_window.h"
#include "vexo/platform/timer.h"

using namespace vexo::platform;
using vexo::demo::DemoScene;

namespace {

constexpr uint32_t kFrameMs = 16;  // about 60 frames per second

struct Settings {
    unsigned width = 640;
    unsigned height = 480;
    unsigned frames = 0;  // 0: until quit (windowed); headless needs a count
    bool headless = false;
    std::string out;
    std::string font;
};

// The scripted mouse of a headless run: one turn of a Lissajous figure over the frames.
Point ScriptedMouse(int frame, int frames, int w, int h) {
    const double t = frames > 1 ? double(frame) / double(frames - 1) : 0.0;
    const double pi = std::acos(-1.0);
    return Point{int(std::lround(w / 2.0 + w * 0.35 * std::sin(2 * pi * t))),
                 int(std::lround(h / 2.0 + h * 0.35 * std::sin(4 * pi * t)))};
}

int RunHeadless(const Settings& s) {
    vexo::app::HeadlessRun run("vexo-demo-window", s.out, int(s.width), int(s.height));
    if (!run.Ready()) {
        return 1;
    }
    CHostLoop& loop = run.Loop();
    CHeadlessWindow& window = run.Window();
    DemoScene scene(&window, "headless");
    loop.SetInputHandler([&](const InputEvent& e) {
        if (e.type == InputType::kMouseMove) {
            scene.Mouse(e.x, e.y);
        }
    });
    // Headless, ticks run on the manual clock's advance: the same frames every run.
    TimerId tick = StartTimer(kFrameMs, [&] { scene.Tick(); });
    const int frames = int(s.frames);
    for (int i = 0; i < frames; ++i) {
        InputEvent move;
        move.type = InputType::kMouseMove;
        Point p = ScriptedMouse(i, frames, window.Width(), window.Height());
        move.x = p.x;
        move.y = p.y;
        loop.PostInput(move);
        loop.RunUntilIdle();
        run.Clock().Advance(kFrameMs);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03d", i);
        if (!run.Shoot(name)) {
            CancelTimer(tick);
            return 1;
        }
    }
    CancelTimer(tick);
    run.Report(frames, "frames");
    return 0;
}

int RunWindow(const Settings& s) {
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.title = "vexo demo window";
    opt.width = int(s.width);
    opt.height = int(s.height);
    CSdlWindow window(&loop, opt);
    if (!window.IsOpen()) {
        std::fprintf(stderr, "vexo-demo-window: %s (try --headless)\n", window.Error());
        return 1;
    }
    const std::string subtitle =
        std::string("SDL ") + window.VideoDriver() + ", " + window.RenderDriver();
    DemoScene scene(&window, subtitle.c_str());
    loop.SetInputHandler([&](const InputEvent& e) {
        if (e.type == InputType::kMouseMove || e.type == InputType::kMouseDown) {
            scene.Mouse(e.x, e.y);
        } else if (e.type == InputType::kKeyDown && e.key == kKeyEscape) {
            loop.Quit();
        }
    });
    loop.SetWindowHandler([&](const WindowEvent& e) {
        if (e.type == WindowEventType::kClose) {
            loop.Quit();
        } else if (e.type == WindowEventType::kResize) {
            scene.Rebuild();
        }
    });
    // The frames are drawn on the timer's thread; each ends by posting a present.
    const int limit = int(s.frames);
    TimerId tick = StartTimer(kFrameMs, [&] {
        if (scene.Tick() == limit) {
            loop.Post([&] { loop.Quit(); });
        }
    });
    loop.Run();
    CancelTimer(tick);  // waits for a tick that is drawing
    std::printf("vexo-demo-window: %llu presents\n",
                static_cast<unsigned long long>(window.PresentCount()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vexo::platform::SetDefaultSampleQuality(vexo::platform::SampleQuality::kSmooth);
    Settings s;
    vexo::app::FlagTable flags(
        "vexo-demo-window", "usage: vexo-demo-window [flags]",
        "Opens a window with a test pattern and a box that follows the mouse; Escape or\n"
        "closing the window quits. --headless writes the frames as PNG files instead.");
    flags.Number("width", "PIXELS", &s.width, 64, 4096, "window width")
        .Number("height", "PIXELS", &s.height, 64, 4096, "window height")
        .Number("frames", "N", &s.frames, 0, 100000,
                "frames to draw before quitting (0: until quit; headless: at least 1)")
        .Switch("headless", &s.headless, "draw without a screen and write PNG files")
        .Text("out", "DIR", &s.out, "where --headless writes frame-NNN.png")
        .Text("font", "FILE", &s.font, "draw all text with this font file");
    if (int status = flags.Read(argc, argv); status >= 0) {
        return status;
    }
    if (!s.font.empty() && !PinFontFile(s.font.c_str())) {
        return flags.Mistake("cannot use the font file " + s.font);
    }
    if (s.headless) {
        if (s.frames == 0 || s.out.empty()) {
            return flags.Mistake("--headless needs --frames N (at least 1) and --out DIR");
        }
        return RunHeadless(s);
    }
    return RunWindow(s);
}
