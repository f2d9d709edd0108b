// vexo-anim-demo: the animation showcase (a list sliding items out and in, cards turning
// to the selection, a mirror bar of bouncing icons, flips and zooms of memory surfaces)
// at 1024 x 768 in a window; Escape or closing the window quits.
//
// --headless --out DIR [--script FILE] runs on the manual clock without a screen:
// the script's input (the vexo-widgets script format) is replayed and its shots written
// as DIR/NAME.png; without a script, --frames N pictures are written every --every MS.
#include <algorithm>
#include <cstdio>
#include <string>

#include "anim_scene.h"
#include "common/headless_run.h"
#include "common/program_flags.h"
#include "common/text_file.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/platform/font.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/sdl_window.h"
#include "vexo/platform/timer.h"
#include "widgets/script.h"

using namespace vexo::platform;
using vexo::animdemo::AnimScene;

namespace {

constexpr int kTick = 16;    // the animation period, ms
constexpr int kPulse = 300;  // a new round of animations, ms
// Ticks (6.4 s) the running animations get to end at the close: a bound, so that one that
// never ends cannot hold the run.
constexpr int kDrainTicks = 400;

struct Settings {
    bool headless = false;
    std::string script;
    std::string out;
    std::string font;
    unsigned frames = 8;
    unsigned every = 160;
    unsigned quitAfter = 0;  // seconds in a window; 0: until closed
};

// Moves the manual clock by ms in animation ticks, letting the UI thread apply each
// tick's widget work before the next.
void Run(CManualClock& clock, CHostLoop& loop, uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += kTick) {
        clock.Advance(std::min<uint32_t>(kTick, ms - done));
        loop.RunUntilIdle();
    }
}

int RunHeadless(const Settings& s, const std::vector<vexo::gallery::ScriptStep>& steps) {
    vexo::app::HeadlessRun run("vexo-anim-demo", s.out, vexo::animdemo::kWidth,
                               vexo::animdemo::kHeight);
    if (!run.Ready()) {
        return 1;
    }
    CManualClock& clock = run.Clock();
    CHostLoop& loop = run.Loop();
    vexo::animation::SetUiLoop(&loop);
    int status = 0;
    {
        AnimScene scene(&run.Window());
        StartAnimateEngine(kTick);
        const TimerId pulse = loop.StartTimer(kPulse, [&]() { scene.Pulse(); });
        loop.SetInputHandler([&](const InputEvent& e) { scene.Input(e); });
        if (steps.empty()) {
            for (unsigned i = 1; i <= s.frames && status == 0; ++i) {
                Run(clock, loop, uint32_t(s.every));
                char name[32];
                std::snprintf(name, sizeof name, "frame_%03u", i);
                status = run.Shoot(name) ? 0 : 1;
            }
        }
        const vexo::app::ReplayPacing pacing{[&](uint32_t ms) { Run(clock, loop, ms); },
                                             /*settleBeforeShot=*/false};
        if (!vexo::app::ReplayScript(run, steps, pacing)) {
            status = 1;
        }
        // Nothing new starts; what runs comes to its end (and frees its pictures).
        loop.CancelTimer(pulse);
        for (int i = 0;
             i < kDrainTicks && vexo::animation::GetAnimateEngine()->GetThreadCount() > 0; ++i) {
            Run(clock, loop, kTick);
        }
        vexo::animation::StopAnimateEngine();
        loop.RunUntilIdle();
    }
    vexo::animation::SetUiLoop(nullptr);
    if (status == 0) {
        run.Report(run.Shots(), "pictures");
    }
    return status;
}

int RunWindow(unsigned quitAfter) {
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.title = "vexo animation";
    opt.width = vexo::animdemo::kWidth;
    opt.height = vexo::animdemo::kHeight;
    opt.resizable = false;
    opt.highDpi = false;
    CSdlWindow window(&loop, opt);
    if (!window.IsOpen()) {
        std::fprintf(stderr, "vexo-anim-demo: %s (try --headless)\n", window.Error());
        return 1;
    }
    vexo::animation::SetUiLoop(&loop);
    {
        AnimScene scene(&window);
        StartAnimateEngine(kTick);
        loop.StartTimer(kPulse, [&]() { scene.Pulse(); });
        if (quitAfter > 0) {
            loop.StartTimer(quitAfter * 1000, [&]() { loop.Quit(); });
        }
        loop.SetInputHandler([&](const InputEvent& e) {
            if (!scene.Input(e)) {
                loop.Quit();
            }
        });
        loop.SetWindowHandler([&](const WindowEvent& e) {
            if (e.type == WindowEventType::kClose) {
                loop.Quit();
            } else if (e.type == WindowEventType::kResize || e.type == WindowEventType::kExpose) {
                scene.PaintAll();
            }
        });
        loop.Run();
        // The timer stops before the scene and the window go.
        vexo::animation::StopAnimateEngine();
        loop.RunUntilIdle();
    }
    vexo::animation::SetUiLoop(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vexo::platform::SetDefaultSampleQuality(vexo::platform::SampleQuality::kSmooth);
    Settings s;
    vexo::app::FlagTable flags(
        "vexo-anim-demo", "usage: vexo-anim-demo [flags]",
        "Shows the animated widgets at 1024 x 768 in a window; Escape or closing it quits.\n"
        "--headless runs on the manual clock and writes pictures instead.",
        "Scripts use the vexo-widgets format: move X Y, down X Y, up X Y, click X Y,\n"
        "key NAME, text WORDS, wait MS, shot NAME.");
    flags.Switch("headless", &s.headless, "run without a screen and write pictures")
        .Text("script", "FILE", &s.script, "input to replay with --headless")
        .Text("out", "DIR", &s.out, "where --headless writes its pictures")
        .Number("frames", "N", &s.frames, 1, 1000, "pictures to write without a script")
        .Number("every", "MS", &s.every, 16, 60000, "milliseconds between those pictures")
        .Number("quit-after", "S", &s.quitAfter, 0, 86400, "close the window after S seconds")
        .Text("font", "FILE", &s.font, "draw all text with this font file");
    if (int status = flags.Read(argc, argv); status >= 0) {
        return status;
    }
    if (!s.font.empty() && !PinFontFile(s.font.c_str())) {
        return flags.Mistake("cannot use the font file " + s.font);
    }
    if (!s.headless) {
        return RunWindow(s.quitAfter);
    }
    if (s.out.empty()) {
        return flags.Mistake("--headless needs --out DIR");
    }
    std::vector<vexo::gallery::ScriptStep> steps;
    if (!s.script.empty()) {
        std::string text, error;
        if (!vexo::app::ReadTextFile(s.script, text, error)) {
            return flags.Mistake(error);
        }
        if (!vexo::gallery::ParseScript(text, steps, error)) {
            return flags.Mistake(s.script + ": " + error);
        }
    }
    return RunHeadless(s, steps);
}
