// vexo-demo-window as a user runs it: headless frames on disk, and a real window on a
// private X server that quits on Escape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/png_compare.h"
#include "support/test_font.h"
#include "xvfb_server.h"

using vexo::testing::Image;

namespace {

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_demo_" + std::to_string(getpid()) + "_" + name;
}

int Status(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Frame(const std::string& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03d.png", i);
    return dir + name;
}

const std::string kDemo = VEXO_DEMO_WINDOW;

}  // namespace

TEST(DemoWindow, HeadlessWritesTheSameFramesEveryRun) {
    const std::string a = Temp("a"), b = Temp("b");
    const std::string args = " --headless --frames 6 --width 320 --height 240 --font " +
                             std::string(vexo::testing::kTestFontPath) + " --out ";
    ASSERT_EQ(Status(kDemo + args + a + " >/dev/null"), 0);
    ASSERT_EQ(Status(kDemo + args + b + " >/dev/null"), 0);
    for (int i = 0; i < 6; ++i) {
        const std::string fa = Frame(a, i);
        Image img;
        ASSERT_TRUE(vexo::testing::ReadPngFile(fa, &img)) << fa;
        EXPECT_EQ(img.width, 320);
        EXPECT_EQ(img.height, 240);
        EXPECT_EQ(Bytes(fa), Bytes(Frame(b, i))) << "frame " << i;
    }
    // The first frame: the mouse starts at the middle, where the box is drawn.
    Image first;
    ASSERT_TRUE(vexo::testing::ReadPngFile(Frame(a, 0), &first));
    EXPECT_TRUE(vexo::testing::MatchesGolden(
        first, std::string(VEXO_SOURCE_DIR) + "/tests/platform/sdl/golden/demo-frame-000.png"));
    EXPECT_EQ(first.At(160, 120), 0xFFC850u);  // the box's inside
    EXPECT_EQ(Status("rm -rf " + a + " " + b), 0);
}

TEST(DemoWindow, RefusesHeadlessWithoutFramesOrOut) {
    EXPECT_EQ(Status(kDemo + " --headless --out /tmp 2>/dev/null"), 2);
    EXPECT_EQ(Status(kDemo + " --headless --frames 3 2>/dev/null"), 2);
    EXPECT_EQ(
        Status(kDemo + " --font /nonexistent.ttf --headless --frames 1 --out /tmp 2>/dev/null"), 2);
}

TEST(DemoWindow, OpensOnXAndQuitsOnEscape) {
    vexo::testing::XvfbServer server;
    if (!server.Started()) {
        GTEST_SKIP() << "no X server could be started, demo window not tested on X: "
                     << server.Why();
    }
    // The demo in the background; xdotool waits for its window, focuses it and presses
    // Escape; the shell reports the demo's own exit status (124 if it had to be killed).
    const std::string script =
        "DISPLAY=" + server.Display() + " SDL_VIDEODRIVER=x11 sh -c '" + "timeout 20 " + kDemo +
        " >/dev/null 2>&1 & p=$!; " +
        "timeout 20 xdotool search --sync --name \"vexo demo window\" windowfocus --sync "
        "mousemove --window %1 100 100 key Escape >/dev/null 2>&1; wait $p'";
    EXPECT_EQ(Status(script), 0);
}
