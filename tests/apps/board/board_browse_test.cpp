// vexo-board's ways to game records from the lobby, headless against a real vexo-server:
// Open lists a folder's records and reviews a record gnugo wrote, stepped with the move
// slider; Archive lists the server's archived games, filtered by player, and reviews the
// one fetched. Close (Escape) goes back to the list each time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "board/board_geometry.h"
#include "board/board_screen.h"
#include "board/pick_view.h"
#include "board/stone_art.h"
#include "child_process.h"
#include "gnugo_stones.h"
#include "slider_probe.h"
#include "support/png_compare.h"
#include "support/test_font.h"
#include "test_server.h"
#include "vexo/widgets/theme.h"

using vexo::board::BoardGeometry;
using vexo::board::PickLayout;
using vexo::board::ScreenLayout;
using vexo::testing::ChildProcess;
using vexo::testing::Image;

namespace {

const std::string kData = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/";
const std::string kGolden = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/golden/";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_board_browse_" + std::to_string(getpid()) + "_" + name;
}

Image Shot(const std::string& out, const char* name) {
    Image img;
    EXPECT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
    return img;
}

// Runs carol's window at w x h against the server at port with script; 0 when it ran.
int Carol(int port, int w, int h, const std::string& script, const std::string& out,
          const std::vector<std::string>& more = {}) {
    std::ofstream(Temp("carol.script")) << script;
    std::vector<std::string> args{"--host",
                                  "127.0.0.1",
                                  "--port",
                                  std::to_string(port),
                                  "--name",
                                  "carol",
                                  "--headless",
                                  "--script",
                                  Temp("carol.script"),
                                  "--out",
                                  out,
                                  "--font",
                                  vexo::testing::kTestFontPath,
                                  "--size",
                                  std::to_string(w) + "x" + std::to_string(h)};
    args.insert(args.end(), more.begin(), more.end());
    ChildProcess board(VEXO_BOARD_PATH, args, Temp("carol.log"));
    return board.Wait();
}

// The screen rectangle of a part of the browser view (in its own coordinates) at w x h.
WRect InView(int w, int h, WRect part) {
    const WRect view = ScreenLayout::For(w, h).browse;
    return WRect(view.x + part.x, view.y + part.y, part.w, part.h);
}

std::string Centre(const WRect& r) {
    return std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2);
}

// Pixels that differ between two pictures inside r.
int DiffIn(const Image& a, const Image& b, const WRect& r) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            n += a.At(x, y) != b.At(x, y);
        }
    }
    return n;
}

// alice opens a table, bob joins it and alice resigns at once: one more archived game.
void PlayResignedGame(int port) {
    const std::string alice = Temp("resign-alice.log"), bob = Temp("resign-bob.log");
    std::ofstream(Temp("resign-alice.txt"))
        << "hello alice\ncreate 9 black\nwait offer 20000\naccept\nwait start 20000\nresign\n"
           "wait end 20000\nquit\n";
    ChildProcess a(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)}, alice,
                   Temp("resign-alice.txt"));
    std::string table;
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        const std::string log = ReadAll(alice);
        const size_t at = log.find("table ");
        const size_t end = log.find(" created", at);
        if (at == std::string::npos || end == std::string::npos) {
            return false;
        }
        table = log.substr(at + 6, end - at - 6);
        return true;
    }));
    std::ofstream(Temp("resign-bob.txt"))
        << "hello bob\njoin " << table << "\nwait start 20000\nwait end 20000\nquit\n";
    ChildProcess b(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)}, bob,
                   Temp("resign-bob.txt"));
    ASSERT_EQ(a.Wait(), 0) << ReadAll(alice);
    ASSERT_EQ(b.Wait(), 0) << ReadAll(bob);
}

}  // namespace

// Open lists the folder's subfolders and records (not its other files); the arrows pick
// gnugo's record and Enter reviews it; a click on the slider shows move 10, Right the
// 11th, a drag to the end the position gnugo sees; Escape goes back to the list. A path
// typed in the field opens the record it names.
TEST(BoardBrowse, OpenReviewsAGnugoRecordWithTheSlider) {
    const std::string records = Temp("records");
    ASSERT_EQ(::mkdir(records.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((records + "/old").c_str(), 0755), 0);
    std::ofstream(records + "/gnugo_9x9.sgf") << ReadAll(kData + "gnugo_9x9.sgf");
    std::ofstream(records + "/notes.txt") << "not a record\n";
    std::unique_ptr<ChildProcess> server;
    const int port = vexo::testing::StartTestServer(server, Temp("open-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("open-server.log"));
    const int w = 1024, h = 720;
    const size_t steps = vexo::testing::StepsOf(kData + "gnugo_9x9.sgf");
    ASSERT_EQ(steps, 51u);
    const vexo::testing::SliderProbe slider(w, h, steps, true);
    // The entries: ../, old/, gnugo_9x9.sgf.
    const std::string script =
        "wait-event lobby 10000\ntick 300\nkey O\ntick 300\nshot open\n"
        "key Down\nkey Down\nkey Down\ntick 100\nshot picked\nkey Return\n"
        "wait-event review 3000\ntick 300\nclick " +
        slider.At(10) +
        "\ntick 600\nshot move10\nkey Right\ntick 600\n"
        "shot move11\npress " +
        slider.At(10) + "\nmove " + slider.At(30) + "\nrelease " + slider.At(slider.Last(), 80) +
        "\ntick 600\nshot end\nkey Escape\ntick 300\nshot back\n";
    const std::string out = Temp("open-shots");
    ASSERT_EQ(Carol(port, w, h, script, out, {"--records", records}), 0)
        << ReadAll(Temp("carol.log"));
    const vexo::platform::Font font = vexo::testing::ScreenFont(w, h);
    const ScreenLayout sl = ScreenLayout::For(w, h);
    const PickLayout pl = PickLayout::For(sl.browse.w, sl.browse.h, sl, &font, "Folder or file");
    const Image open = Shot(out, "open"), picked = Shot(out, "picked");
    // Three rows and no fourth (notes.txt is no record); the third lit once picked.
    auto row = [&](int i) {
        return InView(w, h, WRect(pl.rows.x, pl.rows.y + i * pl.rowH, pl.rows.w, pl.rowH - 2));
    };
    const WRect third = row(2), fourth = row(3);
    EXPECT_NE(open.At(third.x + third.w - 4, third.y + 4), open.At(fourth.x + 4, fourth.y + 4));
    EXPECT_NE(picked.At(third.x + third.w - 4, third.y + 4),
              open.At(third.x + third.w - 4, third.y + 4));
    // Move 10 is white's E2 (eh), move 11 black's B2 (bh).
    const BoardGeometry g(ScreenLayout::For(w, h).board, 9);
    EXPECT_EQ(Shot(out, "move10").At(g.PixelX(4), g.PixelY(7)), vexo::board::kWhiteStoneCentre);
    EXPECT_NE(Shot(out, "move10").At(g.PixelX(1), g.PixelY(7)), vexo::board::kBlackStoneCentre);
    EXPECT_EQ(Shot(out, "move11").At(g.PixelX(1), g.PixelY(7)), vexo::board::kBlackStoneCentre);
    // Back in the list, as it was left.
    EXPECT_EQ(DiffIn(Shot(out, "back"), picked, sl.browse), 0);
    // A path typed in the field (after the folder it shows) opens that record at once.
    ASSERT_EQ(Carol(port, w, h,
                    "wait-event lobby 10000\ntick 300\nkey O\ntick 100\ntype /gnugo_9x9.sgf\n"
                    "key Return\nwait-event review 3000\nkey End\ntick 600\nshot typed\n",
                    Temp("typed-shots"), {"--records", records}),
              0)
        << ReadAll(Temp("carol.log"));
    EXPECT_EQ(
        DiffIn(Shot(Temp("typed-shots"), "typed"), Shot(out, "end"), ScreenLayout::For(w, h).board),
        0);
    if (::access(vexo::testing::kGnugoPath, X_OK) != 0) {
        GTEST_SKIP() << "gnugo is not installed: the end position is not checked against it";
    }
    const vexo::testing::GnugoStones listed =
        vexo::testing::StonesGnugoSees(kData + "gnugo_9x9.sgf", Temp(""));
    ASSERT_FALSE(listed.black.empty());
    EXPECT_GT(vexo::testing::ExpectBoardAsGnugo(Shot(out, "end"), g, listed, 9), 30);
}

// alice and bob (vexo-cli) play a short game that the server archives; carol's Archive
// button opens the view, which lists it (a golden picture at two sizes, its date and time left
// out), a player with no games lists none, bob's lists it again, and a click on it twice reviews
// it: the slider's last stop shows the final position. Escape comes back to the list.
TEST(BoardBrowse, AnArchivedGameIsFetchedAndReviewed) {
    std::unique_ptr<ChildProcess> server;
    const int port = vexo::testing::StartTestServer(server, Temp("archive-server.log"),
                                                    {"--db", Temp("archive.db")});
    ASSERT_NE(port, 0) << ReadAll(Temp("archive-server.log"));
    {
        ChildProcess alice(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                           Temp("alice.log"), kData + "archive_alice.txt");
        ASSERT_TRUE(vexo::testing::WaitUntil([&] {
            return ReadAll(Temp("alice.log")).find("table 2 created") != std::string::npos;
        }));
        ChildProcess bob(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                         Temp("bob.log"), kData + "archive_bob.txt");
        ASSERT_EQ(alice.Wait(), 0) << ReadAll(Temp("alice.log"));
        ASSERT_EQ(bob.Wait(), 0) << ReadAll(Temp("bob.log"));
        ASSERT_NE(ReadAll(Temp("alice.log")).find("resign"), std::string::npos);
    }
    for (auto [w, h] : {std::pair{1024, 720}, {1280, 800}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const vexo::platform::Font font = vexo::testing::ScreenFont(w, h);
        const ScreenLayout sl = ScreenLayout::For(w, h);
        const WRect board = sl.board;
        const PickLayout pl = PickLayout::For(sl.browse.w, sl.browse.h, sl, &font, "Player");
        const WRect field = InView(w, h, pl.field);
        const WRect row0 = InView(w, h, WRect(pl.rows.x, pl.rows.y, pl.rows.w, pl.rowH - 2));
        const vexo::testing::SliderProbe slider(w, h, 7, true);  // the start and six moves
        // Archive stands at the right end of the message line (Open left of it), as wide as
        // its caption wants.
        const WRect m = sl.message;
        const int archiveW = sl.ButtonWidth(vexo::widgets::PlainTextWidth(&font, "Archive"));
        const std::string archiveButton =
            std::to_string(m.x + m.w - sl.gap - archiveW / 2) + " " + std::to_string(m.y + m.h / 2);
        const std::string script =
            "wait-event lobby 10000\ntick 300\nclick " + archiveButton +
            "\nwait-event archive 5000\ntick 100\n"
            "shot archive\nclick " +
            Centre(field) +
            "\ntype nobody\nkey Return\n"
            "wait-event archive 5000\ntick 100\nshot none\n"
            "key Backspace\nkey Backspace\nkey Backspace\nkey Backspace\nkey Backspace\n"
            "key Backspace\ntype bob\nkey Return\nwait-event archive 5000\ntick 100\nshot bob\n"
            "click " +
            Centre(row0) + "\nclick " + Centre(row0) +
            "\nwait-event review 5000\ntick 300\nclick " + slider.At(slider.Last()) +
            "\ntick 600\nshot end\nkey Escape\ntick 300\nshot back\n";
        const std::string out = Temp("archive-shots-" + size);
        ASSERT_EQ(Carol(port, w, h, script, out), 0) << ReadAll(Temp("carol.log"));
        Image listed = Shot(out, "archive");
        const Image none = Shot(out, "none"), bob = Shot(out, "bob"), back = Shot(out, "back");
        EXPECT_NE(none.At(row0.x + 4, row0.y + 4), listed.At(row0.x + 4, row0.y + 4)) << size;
        EXPECT_EQ(DiffIn(bob, listed, row0), 0) << size;
        EXPECT_NE(back.At(row0.x + row0.w - 4, row0.y + 4),
                  listed.At(row0.x + row0.w - 4, row0.y + 4))
            << size << ": the game reviewed stays lit";
        // The final position: alice's E5 C3 G7, bob's D4 F6 C7.
        const Image end = Shot(out, "end");
        const BoardGeometry g(board, 9);
        for (auto [x, y, c] : {std::tuple{4u, 4u, vexo::board::kBlackStoneCentre},
                               {2u, 6u, vexo::board::kBlackStoneCentre},
                               {6u, 2u, vexo::board::kBlackStoneCentre},
                               {3u, 5u, vexo::board::kWhiteStoneCentre},
                               {5u, 3u, vexo::board::kWhiteStoneCentre},
                               {2u, 2u, vexo::board::kWhiteStoneCentre}}) {
            EXPECT_EQ(end.At(g.PixelX(x), g.PixelY(y)), c) << size << " " << x << "," << y;
        }
        // The golden picture without the row's date and time ("#1 " stays), measured in the
        // row's font from its padding on (digits are all as wide); the row's edge stays too.
        const int pad = vexo::widgets::DefaultTheme().padding;
        const int from = row0.x + pad + vexo::widgets::PlainTextWidth(&font, "#1 ") - 1;
        const int to = from + vexo::widgets::PlainTextWidth(&font, "2027-01-04 03:28") + 3;
        const uint32_t paper = listed.At(row0.x + 2, row0.y + 2);
        for (int y = row0.y + 1; y < row0.y + row0.h - 1; ++y) {
            for (int x = from; x < to; ++x) {
                listed.pixels[size_t(y) * size_t(listed.width) + size_t(x)] = paper;
            }
        }
        EXPECT_TRUE(vexo::testing::MatchesGolden(listed, kGolden + "archive_" + size + ".png", 2))
            << size;
    }
}

// Three archived games in a window whose view has room for two rows: the first page shows
// the two newest, Older (a click) the oldest alone with Older off, Newer (Page Up) the
// first page again as it was (the mouse moved off Older first: a button under it shows so).
TEST(BoardBrowse, TheArchiveIsPaged) {
    std::unique_ptr<ChildProcess> server;
    const int port = vexo::testing::StartTestServer(server, Temp("pages-server.log"),
                                                    {"--db", Temp("pages.db")});
    ASSERT_NE(port, 0) << ReadAll(Temp("pages-server.log"));
    for (int i = 0; i < 3; ++i) {
        PlayResignedGame(port);
    }
    const int w = 800, h = 300;
    const vexo::platform::Font font = vexo::testing::ScreenFont(w, h);
    const ScreenLayout sl = ScreenLayout::For(w, h);
    const WRect view = sl.browse;
    const PickLayout pl = PickLayout::For(view.w, view.h, sl, &font, "Player");
    ASSERT_EQ(pl.rowCount, 2);
    auto row = [&](int i) {
        return InView(w, h, WRect(pl.rows.x, pl.rows.y + i * pl.rowH, pl.rows.w, pl.rowH - 2));
    };
    // The view's buttons: Review, Search, Newer, Older, Close, as PickView lays them out.
    const vexo::board::PickView probe(view, sl, &font, "", "Player",
                                      {"Review", "Search", "Newer", "Older", "Close"});
    const WRect older = probe.ButtonRect(3);
    const std::string script =
        "wait-event lobby 10000\ntick 300\nkey A\nwait-event archive 5000\n"
        "tick 100\nshot first\nclick " +
        Centre(older) +
        "\nwait-event archive 5000\ntick 100\nshot second\nmove 4 4\nkey PageUp\n"
        "wait-event archive 5000\ntick 100\nshot again\n";
    const std::string out = Temp("pages-shots");
    ASSERT_EQ(Carol(port, w, h, script, out), 0) << ReadAll(Temp("carol.log"));
    const Image first = Shot(out, "first"), second = Shot(out, "second"),
                again = Shot(out, "again");
    const WRect r0 = row(0), r1 = row(1);
    EXPECT_GT(DiffIn(first, second, r0), 0) << "another game on the second page";
    EXPECT_NE(second.At(r1.x + 4, r1.y + 4), first.At(r1.x + 4, r1.y + 4)) << "one row only";
    EXPECT_NE(second.At(older.x + 4, older.y + 4), first.At(older.x + 4, older.y + 4))
        << "Older is off on the last page";
    EXPECT_EQ(vexo::testing::DiffImages(first, again, 0).differing, 0);
}
