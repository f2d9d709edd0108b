// vexo-widgets as a user runs it: the scripted headless run against golden pictures
// (drawn in the pinned test font), its refusals, the script reader, and the gallery in a
// real window on a private X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/png_compare.h"
#include "support/test_font.h"
#include "widgets/script.h"
#include "xvfb_server.h"

using vexo::gallery::ParseScript;
using vexo::gallery::ScriptStep;
using vexo::testing::Image;

namespace {

// Applies only to the comparison with the stored pictures; two runs on one machine are compared
// byte for byte.
constexpr int kTextTolerance = 24;  // anti-aliased text may round differently elsewhere
const std::string kGallery = VEXO_WIDGETS_GALLERY;
const std::string kScript = std::string(VEXO_SOURCE_DIR) + "/tests/widgets/data/gallery.script";

// The process id keeps test processes that run at the same time apart; within one process each
// caller needs a name of its own.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_gallery_" + std::to_string(getpid()) + "_" + name;
}

// std::system returns a wait status, not an exit code, so it is unpacked here. A shell that was
// killed or could not be started gives -1, which matches no status a test expects.
int Status(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A file that cannot be opened reads as an empty string, so two missing files would compare equal.
// The golden test therefore decodes each shot before comparing its bytes.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The paths go into the command unquoted, so they must hold no spaces or shell characters. Callers
// append their own redirection.
std::string Headless(const std::string& script, const std::string& out) {
    return kGallery + " --headless --font " + vexo::testing::kTestFontPath + " --script " + script +
           " --out " + out;
}

TEST(Gallery, ScriptedRunMatchesTheGoldenPictures) {
    const std::string a = Temp("a"), b = Temp("b");
    ASSERT_EQ(Status(Headless(kScript, a) + " >/dev/null"), 0);
    ASSERT_EQ(Status(Headless(kScript, b) + " >/dev/null"), 0);
    for (const char* shot : {"basics", "menu", "effects", "back"}) {
        const std::string got = a + "/" + shot + ".png";
        Image img;
        ASSERT_TRUE(vexo::testing::ReadPngFile(got, &img)) << got;
        EXPECT_EQ(Bytes(got), Bytes(b + "/" + shot + ".png")) << shot << ": runs differ";
        EXPECT_TRUE(vexo::testing::MatchesGolden(
            img, std::string(VEXO_SOURCE_DIR) + "/tests/widgets/golden/gallery-" + shot + ".png",
            kTextTolerance));
    }
    // The menu shot differs from the back shot only by nothing: the hover stays.
    EXPECT_EQ(Bytes(a + "/menu.png"), Bytes(a + "/back.png"));
    // Reached after failed EXPECTs too, but a failed ASSERT returns earlier and leaves both
    // directories behind for inspection.
    EXPECT_EQ(Status("rm -rf " + a + " " + b), 0);
}

TEST(Gallery, RefusesBadRuns) {
    const std::string bad = Temp("bad.script");
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // the gallery starts. Its first line is valid; the second names an unknown step.
    std::ofstream(bad) << "move 10 10\njump 3 4\n";
    const std::string out = Temp("out");
    struct Case {
        std::string args;
        int status;
    };
    // Each row spoils one thing: no script, no output directory, an unreadable script, a bad step,
    // a missing font, an unknown option.
    const Case cases[] = {
        {" --headless --out " + out, 2},
        {" --headless --script " + kScript, 2},
        {" --headless --script /nonexistent --out " + out, 2},
        {" --headless --script " + bad + " --out " + out, 2},
        {" --font /nonexistent.ttf --headless --script " + kScript + " --out " + out, 2},
        {" --bogus", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Status(kGallery + c.args + " >/dev/null 2>&1"), c.status) << c.args;
    }
    std::remove(bad.c_str());
}

TEST(GalleryScript, ReadsStepsAndRefusesBadLines) {
    std::vector<ScriptStep> steps;
    std::string error;
    // The comment and the blank line yield no step, which leaves seven: click, two keys, text,
    // wait, shot and move. The carriage return after the click must not count as part of its
    // arguments.
    ASSERT_TRUE(
        ParseScript("# c\n\nclick 1 2\r\nkey a\nkey Tab\ntext hi there\nwait 16\n"
                    "shot x-1\nmove 3 4\n",
                    steps, error))
        << error;
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].events.size(), 2u);
    EXPECT_EQ(steps[1].events[0].key, uint32_t('A'));
    EXPECT_EQ(std::string(steps[3].events[0].text), "hi there");
    EXPECT_EQ(steps[4].waitMs, 16u);
    EXPECT_EQ(steps[5].name, "x-1");
    // Only the first space after the word separates; whatever follows belongs to the text.
    ASSERT_TRUE(ParseScript("text  two\ntext \t tab\n", steps, error)) << error;
    EXPECT_EQ(std::string(steps[0].events[0].text), " two");  // the text's own space stays
    EXPECT_EQ(std::string(steps[1].events[0].text), "\t tab");
    struct Case {
        const char* text;
        const char* error;
    };
    const Case bad[] = {
        {"move 1\n", "line 1: move takes two coordinates from 0 to 16384"},
        {"ok\n", "line 1: unknown step 'ok'"},
        {"\nclick -1 2\n", "line 2: click takes two coordinates from 0 to 16384"},
        {"key Hyper\n", "line 1: key takes one key name"},
        {"shot ../etc\n", "line 1: shot takes a name of letters, digits, - and _"},
        {"wait 600001\n", "line 1: wait takes milliseconds from 0 to 600000"},
        {"text 0123456789012345678901234567890123\n", "line 1: text takes 1 to 31 bytes"},
        {"move 1 2 3\n", "line 1: move takes two coordinates from 0 to 16384"},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(ParseScript(c.text, steps, error)) << c.text;
        EXPECT_EQ(error, c.error);
        // On the first round steps still holds the two texts parsed above, so this shows that a
        // failed parse clears the list.
        EXPECT_TRUE(steps.empty());
    }
}

TEST(Gallery, OpensOnXSwitchesViewsAndQuitsOnEscape) {
    vexo::testing::XvfbServer server;
    if (!server.Started()) {
        GTEST_SKIP() << "no X server could be started, gallery not tested on X: " << server.Why();
    }
    // The gallery in the background; xdotool waits for its window, clicks the Effects tab
    // and presses Escape; the shell reports the gallery's own exit status.
    const std::string script =
        "DISPLAY=" + server.Display() + " SDL_VIDEODRIVER=x11 sh -c '" + "timeout 20 " + kGallery +
        " >/dev/null 2>&1 & p=$!; " +
        "timeout 20 xdotool search --sync --name \"vexo widgets\" windowfocus --sync "
        "mousemove --window %1 560 22 click 1 key Tab key Escape >/dev/null 2>&1; wait $p'";
    // The single quotes leave $! and $p to the inner shell, which owns the background job. p is
    // the pid of timeout, which passes on the gallery's status or gives 124 after 20 seconds. If
    // xdotool fails, its own status is dropped, but the window stays open and the 124 fails the
    // test.
    EXPECT_EQ(Status(script), 0);
}

}  // namespace
