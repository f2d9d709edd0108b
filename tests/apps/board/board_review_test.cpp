// vexo-board --review, headless: a record stepped through with the keys (pictures checked
// against golden files at two window sizes), a record gnugo writes at test time shown at
// its end as gnugo sees it, and a file that is no record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "board/board_geometry.h"
#include "board/board_screen.h"
#include "board/move_slider.h"
#include "board/stone_art.h"
#include "child_process.h"
#include "common/sgf_reader.h"
#include "common/sgf_review.h"
#include "gnugo_stones.h"
#include "slider_probe.h"
#include "support/png_compare.h"
#include "support/test_font.h"
#include "vexo/game/sgf.h"

using vexo::board::BoardGeometry;
using vexo::board::ScreenLayout;
using vexo::testing::ChildProcess;
using vexo::testing::Image;

namespace {

const std::string kData = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/";
const std::string kGolden = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/golden/";
const char* const kGnugo = vexo::testing::kGnugoPath;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_review_" + std::to_string(getpid()) + "_" + name;
}

// Runs vexo-board --review on `record` with `script` at w x h; the pictures go to out.
int Review(const std::string& record, const std::string& script, int w, int h,
           const std::string& out, const std::string& log) {
    std::ofstream(Temp("review.script")) << script;
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--review", record, "--headless", "--script", Temp("review.script"),
                        "--out", out, "--font", vexo::testing::kTestFontPath, "--size",
                        std::to_string(w) + "x" + std::to_string(h)},
                       log);
    return board.Wait();
}

Image Shot(const std::string& out, const char* name) {
    Image img;
    EXPECT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
    return img;
}

}  // namespace

// Stepping with Right, End, Left and Home; each picture as its golden file has it (the
// stones, the last-move ring, the capture at the end, the comment, the captures count).
TEST(BoardReview, StepsThroughARecordAtTwoSizes) {
    const std::string script =
        "tick 600\nshot start\nkey Right\nkey Right\nkey Right\ntick 600\nshot move3\n"
        "key End\ntick 600\nshot end\nkey Left\ntick 600\nshot back\nkey Home\ntick 600\n"
        "shot home\n";
    for (auto [w, h] : {std::pair{800, 720}, {1280, 800}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const std::string out = Temp("shots_" + size);
        ASSERT_EQ(Review(kData + "review.sgf", script, w, h, out, Temp("board.log")), 0)
            << ReadAll(Temp("board.log"));
        for (const char* name : {"start", "move3", "end"}) {
            EXPECT_TRUE(vexo::testing::MatchesGolden(
                Shot(out, name), kGolden + "review_" + name + "_" + size + ".png", 2))
                << name << " at " << size;
        }
        // One step back from the end, and home again: as the goldens of those steps.
        const Image back = Shot(out, "back"), home = Shot(out, "home");
        Image start = Shot(out, "start");
        EXPECT_EQ(vexo::testing::DiffImages(home, start, 0).differing, 0);
        const BoardGeometry g(ScreenLayout::For(w, h).board, 9);
        // F5 stands again one step before white takes it.
        EXPECT_EQ(back.At(g.PixelX(5), g.PixelY(4)), vexo::board::kBlackStoneCentre) << size;
        EXPECT_NE(Shot(out, "end").At(g.PixelX(5), g.PixelY(4)), vexo::board::kBlackStoneCentre);
    }
}

// gnugo finishes a game and writes it; at the end of the review every stone gnugo lists
// stands on the window's board, and no other.
TEST(BoardReview, AGnugoRecordEndsAsGnugoSeesIt) {
    if (::access(kGnugo, X_OK) != 0)
        GTEST_SKIP() << "gnugo is not installed (scripts/setup.sh installs it)";
    const std::string start = Temp("start.sgf"), game = Temp("gnugo.sgf");
    std::ofstream(start) << "(;GM[1]FF[4]SZ[9]KM[6.5])";
    ASSERT_EQ(std::system((std::string(kGnugo) + " --score finish --seed 2 --level 1 -l " + start +
                           " -o " + game + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string out = Temp("gnugo_shots");
    ASSERT_EQ(Review(game, "key End\ntick 600\nshot end\n", 800, 720, out, Temp("gnugo.log")), 0)
        << ReadAll(Temp("gnugo.log"));
    const vexo::testing::GnugoStones listed = vexo::testing::StonesGnugoSees(game, Temp(""));
    ASSERT_FALSE(listed.black.empty());
    const BoardGeometry g(ScreenLayout::For(800, 720).board, 9);
    const int stones = vexo::testing::ExpectBoardAsGnugo(Shot(out, "end"), g, listed, 9);
    EXPECT_GT(stones, 20);
}

TEST(BoardReview, AFileThatIsNoRecordIsSaidSo) {
    std::ofstream(Temp("bad.sgf")) << "(;SZ[9];B[zz])";
    Review(Temp("bad.sgf"), "shot bad\n", 800, 720, Temp("bad_shots"), Temp("bad.log"));
    EXPECT_NE(ReadAll(Temp("bad.log")).find("off the board"), std::string::npos)
        << ReadAll(Temp("bad.log"));
}

// N puts the move numbers on the stones (the last move's ring gives way to its number); N
// again takes them off.
TEST(BoardReview, MoveNumbersToggleWithN) {
    const std::string out = Temp("numbers_shots");
    ASSERT_EQ(Review(kData + "review.sgf",
                     "key End\ntick 600\nshot plain\nkey N\ntick 100\nshot numbers\nkey N\n"
                     "tick 100\nshot off\n",
                     800, 720, out, Temp("numbers.log")),
              0)
        << ReadAll(Temp("numbers.log"));
    EXPECT_TRUE(vexo::testing::MatchesGolden(Shot(out, "numbers"),
                                             kGolden + "review_numbers_800x720.png", 2));
    EXPECT_EQ(vexo::testing::DiffImages(Shot(out, "off"), Shot(out, "plain"), 0).differing, 0);
    EXPECT_GT(vexo::testing::DiffImages(Shot(out, "numbers"), Shot(out, "plain"), 0).differing, 0);
}

// The move slider: a click on a move's stop shows that move as the keys do, a drag (its
// pointer running on past the track's end) goes on to the end, and the keys step on from
// where it left off. The slider's picture as its golden file has it at two window sizes.
TEST(BoardReview, TheSliderJumpsAndDragsToAMove) {
    const size_t steps = vexo::testing::StepsOf(kData + "review.sgf");
    ASSERT_GT(steps, 10u);
    for (auto [w, h] : {std::pair{1024, 720}, {1280, 800}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const vexo::testing::SliderProbe probe(w, h, steps, false);
        auto at = [&](size_t step, int dx = 0) { return probe.At(step, dx); };
        const std::string script =
            "tick 300\nclick " + at(3) +
            "\ntick 600\nshot slid\nkey Home\nkey Right\n"
            "key Right\nkey Right\ntick 600\nshot keys\npress " +
            at(0) + "\nmove " + at(steps / 2) + "\nmove " + at(steps - 1, 60) + "\nrelease " +
            at(steps - 1, 60) +
            "\ntick 600\nshot dragged\nkey Left\ntick 600\nshot left\nkey End\ntick 600\n"
            "shot end\n";
        const std::string out = Temp("slider_" + size);
        ASSERT_EQ(Review(kData + "review.sgf", script, w, h, out, Temp("slider.log")), 0)
            << ReadAll(Temp("slider.log"));
        EXPECT_TRUE(vexo::testing::MatchesGolden(Shot(out, "slid"),
                                                 kGolden + "review_slider_" + size + ".png", 2))
            << size;
        EXPECT_EQ(vexo::testing::DiffImages(Shot(out, "slid"), Shot(out, "keys"), 0).differing, 0)
            << size;
        EXPECT_EQ(vexo::testing::DiffImages(Shot(out, "dragged"), Shot(out, "end"), 0).differing, 0)
            << size;
        EXPECT_GT(vexo::testing::DiffImages(Shot(out, "left"), Shot(out, "end"), 0).differing, 0)
            << size;
    }
}
