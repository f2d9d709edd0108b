// What the showcases' runs without a screen share: the output folder, the manual clock,
// the host loop and a headless window, the pictures written into the folder, and the
// replay of an input script's steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vexo/platform/host_loop.h"
#include "vexo/platform/input.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"

namespace vexo::app {

// One headless run of a program: the folder is made first, then the clock (installed as
// the process's clock), the loop and the window, in that order; they go in reverse.
class HeadlessRun {
  public:
    // Makes outDir (an existing one is used as it stands); Ready() is false, with the
    // reason on stderr under the program's name, when it cannot be made.
    HeadlessRun(const char* program, std::string outDir, int width, int height);

    bool Ready() const { return ready_; }
    vexo::platform::CManualClock& Clock() { return clock_; }
    vexo::platform::CHostLoop& Loop() { return loop_; }
    vexo::platform::CHeadlessWindow& Window() { return window_; }

    // Writes the window as OUT/name.png and counts it; false, with the reason on stderr,
    // when the file cannot be written.
    bool Shoot(const std::string& name);
    int Shots() const { return shots_; }
    // Prints "PROGRAM: COUNT WHAT in OUT" on stdout.
    void Report(int count, const char* what) const;

  private:
    const char* program_;
    std::string out_;
    bool ready_;
    vexo::platform::CManualClock clock_;
    vexo::platform::CHostLoop loop_;
    vexo::platform::CHeadlessWindow window_;
    int shots_ = 0;
};

// How a replay moves time: wait(ms) for a script's `wait MS`, and whether the loop runs
// until idle before each shot (a program whose work may still be queued from its start).
struct ReplayPacing {
    std::function<void(uint32_t)> wait;
    bool settleBeforeShot = false;
};

// Replays script steps (a Step has kind kInput with events, kWait with waitMs, kShot with
// name): input is posted to the loop, and the loop runs until idle after every step.
// False at the first shot that cannot be written.
template <class Step>
bool ReplayScript(HeadlessRun& run, const std::vector<Step>& steps, const ReplayPacing& pacing) {
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Kind::kInput:
                for (const vexo::platform::InputEvent& e : step.events) {
                    run.Loop().PostInput(e);
                }
                break;
            case Step::Kind::kWait:
                pacing.wait(step.waitMs);
                break;
            case Step::Kind::kShot:
                if (pacing.settleBeforeShot) {
                    run.Loop().RunUntilIdle();
                }
                if (!run.Shoot(step.name)) {
                    return false;
                }
                break;
        }
        run.Loop().RunUntilIdle();
    }
    return true;
}

}  // namespace vexo::app
