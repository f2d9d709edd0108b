// vexo-widgets: the widget gallery. Every widget of the toolkit on one window, on two
// views (the tabs at the top, or Tab); Escape or closing the window quits.
//
// --headless --script FILE --out DIR replays the script's input on the manual clock
// without a screen and writes the pictures it asks for (script.h) as DIR/NAME.png, or
// DIR/final.png at the end when it asks for none.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/program_flags.h"
#include "common/text_file.h"
#include "gallery.h"
#include "script.h"
#include "vexo/platform/font.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/sdl_window.h"
#include "vexo/platform/timer.h"

using namespace vexo::platform;
using vexo::gallery::Gallery;
using vexo::gallery::ScriptStep;

namespace {

struct Settings {
    bool headless = false;
    std::string script;
    std::string out;
    std::string font;
};

int RunHeadless(const Settings& s, const std::vector<ScriptStep>& steps) {
    if (mkdir(s.out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "vexo-widgets: cannot create %s\n", s.out.c_str());
        return 1;
    }
    CManualClock clock;
    CHostLoop loop;
    CHeadlessWindow window(vexo::gallery::kWidth, vexo::gallery::kHeight);
    Gallery gallery(&window);
    loop.SetInputHandler([&](const InputEvent& e) { gallery.Input(e); });
    int shots = 0;
    auto shoot = [&](const std::string& name) {
        const std::string path = s.out + "/" + name + ".png";
        if (!window.WritePng(path.c_str())) {
            std::fprintf(stderr, "vexo-widgets: cannot write %s\n", path.c_str());
            return false;
        }
        ++shots;
        return true;
    };
    for (const ScriptStep& step : steps) {
        switch (step.kind) {
            case ScriptStep::Kind::kInput:
                for (const InputEvent& e : step.events) {
                    loop.PostInput(e);
                }
                break;
            case ScriptStep::Kind::kWait:
                clock.Advance(step.waitMs);
                break;
            case ScriptStep::Kind::kShot:
                loop.RunUntilIdle();
                if (!shoot(step.name)) {
                    return 1;
                }
                break;
        }
        loop.RunUntilIdle();
    }
    if (shots == 0 && !shoot("final")) {
        return 1;
    }
    std::printf("vexo-widgets: %d pictures in %s\n", shots, s.out.c_str());
    return 0;
}

int RunWindow() {
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.title = "vexo widgets";
    opt.width = vexo::gallery::kWidth;
    opt.height = vexo::gallery::kHeight;
    opt.resizable = false;
    opt.highDpi = false;  // one framebuffer pixel per window unit: the layout is in pixels
    CSdlWindow window(&loop, opt);
    if (!window.IsOpen()) {
        std::fprintf(stderr, "vexo-widgets: %s (try --headless)\n", window.Error());
        return 1;
    }
    Gallery gallery(&window);
    loop.SetInputHandler([&](const InputEvent& e) {
        if (!gallery.Input(e)) {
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
    vexo::platform::SetDefaultSampleQuality(vexo::platform::SampleQuality::kSmooth);
    Settings s;
    vexo::app::FlagTable flags(
        "vexo-widgets", "usage: vexo-widgets [flags]",
        "Shows every widget of the toolkit in a window, on two views (the tabs, or Tab);\n"
        "Escape or closing the window quits. --headless replays an input script instead\n"
        "and writes the pictures it asks for.",
        "Script steps, one per line: move X Y, down X Y, up X Y, click X Y, key NAME,\n"
        "text WORDS, wait MS, shot NAME (written as DIR/NAME.png); # starts a comment.");
    flags.Switch("headless", &s.headless, "run without a screen, replaying --script")
        .Text("script", "FILE", &s.script, "the input script of --headless")
        .Text("out", "DIR", &s.out, "where --headless writes its pictures")
        .Text("font", "FILE", &s.font, "draw all text with this font file");
    if (int status = flags.Read(argc, argv); status >= 0) {
        return status;
    }
    if (!s.font.empty() && !PinFontFile(s.font.c_str())) {
        return flags.Mistake("cannot use the font file " + s.font);
    }
    if (!s.headless) {
        return RunWindow();
    }
    if (s.script.empty() || s.out.empty()) {
        return flags.Mistake("--headless needs --script FILE and --out DIR");
    }
    std::string text, error;
    std::vector<ScriptStep> steps;
    if (!vexo::app::ReadTextFile(s.script, text, error)) {
        return flags.Mistake(error);
    }
    if (!vexo::gallery::ParseScript(text, steps, error)) {
        return flags.Mistake(s.script + ": " + error);
    }
    return RunHeadless(s, steps);
}
