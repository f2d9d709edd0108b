// The showcase page drawn headless on the manual clock with the pinned test font:
// frames compared with golden pictures, and input reaching the animated widgets.
#include <gtest/gtest.h>

#include <string>

#include "anim_scene.h"
#include "support/png_compare.h"
#include "support/test_font.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/timer.h"

namespace {

using namespace vexo::platform;

std::string Golden(const std::string& name) {
    return std::string(VEXO_SOURCE_DIR) + "/tests/animation/golden/" + name;
}

TEST(Showcase, FramesMatchTheirPictures) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    // Filtered turns and zooms, as vexo-anim-demo draws them.
    SetDefaultSampleQuality(SampleQuality::kSmooth);
    CManualClock clock;
    CHostLoop loop;
    CHeadlessWindow window(vexo::animdemo::kWidth, vexo::animdemo::kHeight);
    vexo::animation::SetUiLoop(&loop);
    {
        vexo::animdemo::AnimScene scene(&window);
        StartAnimateEngine(16);
        const TimerId pulse = loop.StartTimer(300, [&]() { scene.Pulse(); });
        loop.SetInputHandler([&](const InputEvent& e) { scene.Input(e); });
        auto run = [&](int ms) {
            for (int t = 0; t < ms; t += 16) {
                clock.Advance(16);
                loop.RunUntilIdle();
            }
        };
        run(320);
        InputEvent move;
        move.type = InputType::kMouseMove;
        move.x = 700;  // over the sixth icon of the bar
        move.y = 60;
        loop.PostInput(move);
        run(160);
        EXPECT_TRUE(vexo::testing::MatchesGolden(vexo::testing::ImageOf(window.Framebuffer()),
                                                 Golden("showcase_1.png"), 24));
        run(1440);
        EXPECT_TRUE(vexo::testing::MatchesGolden(vexo::testing::ImageOf(window.Framebuffer()),
                                                 Golden("showcase_2.png"), 24));
        // Nothing new starts; what runs comes to its end (and frees its pictures).
        loop.CancelTimer(pulse);
        for (int i = 0; i < 400 && vexo::animation::GetAnimateEngine()->GetThreadCount() > 0; ++i) {
            run(16);
        }
        EXPECT_EQ(vexo::animation::GetAnimateEngine()->GetThreadCount(), 0);
        vexo::animation::StopAnimateEngine();
        loop.RunUntilIdle();
    }
    vexo::animation::SetUiLoop(nullptr);
    SetDefaultSampleQuality(SampleQuality::kNearest);
    vexo::testing::UnpinTestFont();
}

}  // namespace
