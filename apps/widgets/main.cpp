// vexo-widgets: the widget gallery. Every widget of the toolkit on one window, on two
// views (the tabs at the top, or Tab); Escape or closing the window quits.
//
// --headless --script FILE --out DIR replays the script's input on the manual clock
// without a screen and writes the pictures it asks for (script.h) as DIR/NAME.png, or
// DIR/final.png at the end when it asks for none.
#include <cstdio>
#include <string>

#include "common/headless_run.h"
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

// Filled by the flag table in main. An empty string means the flag was not given: a headless run
// needs both script and out, while font applies with or without a screen.
struct Settings {
    bool headless = false;
    std::string script;
    std::string out;
    std::string font;
};

int RunHeadless(const Settings& s, const std::vector<ScriptStep>& steps) {
    vexo::app::HeadlessRun run("vexo-widgets", s.out, vexo::gallery::kWidth,
                               vexo::gallery::kHeight);
    if (!run.Ready()) {
        return 1;
    }
    Gallery gallery(&run.Window());
    run.Loop().SetInputHandler([&](const InputEvent& e) { gallery.Input(e); });
    const vexo::app::ReplayPacing pacing{[&](uint32_t ms) { run.Clock().Advance(ms); },
                                         /*settleBeforeShot=*/true};
    if (!vexo::app::ReplayScript(run, steps, pacing)) {
        return 1;
    }
    if (run.Shots() == 0 && !run.Shoot("final")) {
        return 1;
    }
    run.Report(run.Shots(), "pictures");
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
    // The handler holds references to the gallery and the loop, so both must stay alive while Run
    // is dispatching.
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
