// vexo-board as a user runs it, headless: a scripted game against vexo-cli through a real
// vexo-server. The board's pictures are checked at known points (stone colours, the
// last-move ring, the hover ghost, the captured stone gone, a refused move that changes
// nothing, the scoring shading), and the game records both clients save must be the
// same bytes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "board/board_geometry.h"
#include "board/board_screen.h"
#include "board/stone_art.h"
#include "child_process.h"
#include "support/png_compare.h"
#include "support/ports.h"
#include "support/test_font.h"
#include "support/wait.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/widgets/theme.h"

using vexo::board::BoardGeometry;
using vexo::board::ScreenLayout;
using vexo::testing::ChildProcess;
using vexo::testing::Image;

namespace {

constexpr int kWidth = 800, kHeight = 720;  // the size white.script is written for
const std::string kData = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_board_" + std::to_string(getpid()) + "_" + name;
}

// 0xBBGGRR as the surfaces take colours, as the 0xRRGGBB a picture holds.
uint32_t Rgb(int bgr) {
    const uint32_t v = uint32_t(bgr);
    return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
}

// The board of the scripted window, and points on it by their name ("E5").
struct Board {
    BoardGeometry g{ScreenLayout::For(kWidth, kHeight).board, 9};
    int X(const char* p) const { return g.PixelX(unsigned(p[0] - 'A' - (p[0] > 'I' ? 1 : 0))); }
    int Y(const char* p) const { return g.PixelY(unsigned(9 - (p[1] - '0'))); }
};

// Pixels of img around point p at distance d (right of the centre, and below it).
bool AnyLightOnRing(const Image& img, const Board& b, const char* p, int lo, int hi) {
    for (int d = lo; d <= hi; ++d) {
        const uint32_t v = img.At(b.X(p) + d, b.Y(p));
        if ((v & 0xFF) > 0xC0 && (v >> 8 & 0xFF) > 0xC0) {
            return true;
        }
    }
    return false;
}

bool AnyDarkOnRing(const Image& img, const Board& b, const char* p, int lo, int hi) {
    for (int d = lo; d <= hi; ++d) {
        if ((img.At(b.X(p) + d, b.Y(p)) & 0xFF) < 0x40) {
            return true;
        }
    }
    return false;
}

// Wood and stone pixels mixed in the quarter-cell square at p's lower right: a ghost.
bool LooksGhostly(const Image& img, const Board& b, const char* p) {
    int wood = 0, other = 0;
    const int q = b.g.Cell() / 4;
    for (int y = 2; y < q; ++y) {
        for (int x = 2; x < q; ++x) {
            const uint32_t v = img.At(b.X(p) + x, b.Y(p) + y);
            (v == Rgb(vexo::board::kWoodColour) ? wood : other) += 1;
        }
    }
    return wood > 0 && other > 0;
}

uint32_t OffCentre(const Image& img, const Board& b, const char* p) {
    return img.At(b.X(p) + b.g.Cell() / 5, b.Y(p) + b.g.Cell() / 5);
}

int StartServer(std::unique_ptr<ChildProcess>& server, const std::string& log) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const unsigned port = vexo::testing::FreePort();
        server = std::make_unique<ChildProcess>(
            VEXO_SERVER_PATH,
            std::vector<std::string>{"--port", std::to_string(port), "--handle-interval-ms", "0",
                                     "--db", "none"},
            log);
        if (vexo::testing::WaitUntil(
                [&] { return ReadAll(log).find("listening on") != std::string::npos; })) {
            return int(port);
        }
        server.reset();
    }
    return 0;
}

TEST(BoardGame, ScriptedGameAgainstTheCli) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("server.log"));

    const std::string cliSgf = Temp("cli.sgf"), boardSgf = Temp("board.sgf"), out = Temp("shots");
    std::string black = ReadAll(kData + "black.txt");
    black = std::regex_replace(black, std::regex("@SGF@"), cliSgf);
    std::ofstream(Temp("black.txt")) << black;
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                     Temp("cli.log"), Temp("black.txt"));
    // The table's number, copied while the log it was found in is alive.
    std::string tableNo;
    const std::regex created("table ([0-9]+) created");
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        const std::string log = ReadAll(Temp("cli.log"));
        std::smatch table;
        if (!std::regex_search(log, table, created)) {
            return false;
        }
        tableNo = table[1].str();
        return true;
    }));
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", tableNo, "--headless", "--script", kData + "white.script",
                        "--out", out, "--sgf", boardSgf, "--font", vexo::testing::kTestFontPath,
                        "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                       Temp("board.log"));
    ASSERT_EQ(board.Wait(), 0) << ReadAll(Temp("board.log")) << ReadAll(Temp("cli.log"));
    ASSERT_EQ(cli.Wait(), 0) << ReadAll(Temp("cli.log"));

    // Both clients saved the same game, with white's capture and the result.
    const std::string sgf = ReadAll(boardSgf);
    EXPECT_EQ(sgf, ReadAll(cliSgf));
    EXPECT_NE(sgf.find(";W[ef]"), std::string::npos) << sgf;
    EXPECT_NE(sgf.find("RE[W+"), std::string::npos) << sgf;

    Board b;
    const uint32_t blackCentre = vexo::board::kBlackStoneCentre;
    const uint32_t whiteCentre = vexo::board::kWhiteStoneCentre;
    const uint32_t wood = Rgb(vexo::board::kWoodColour);
    auto shot = [&](const char* name) {
        Image img;
        EXPECT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
        EXPECT_EQ(img.width, kWidth);
        return img;
    };
    const int r = b.g.StoneRadius();

    // Black's first stone, ringed as the last move; D5 still empty.
    const Image opening = shot("opening");
    EXPECT_EQ(opening.At(b.X("E5"), b.Y("E5")), blackCentre);
    EXPECT_TRUE(AnyLightOnRing(opening, b, "E5", r / 4, r / 2));
    EXPECT_EQ(OffCentre(opening, b, "D5"), wood);

    // The mouse over D5: a ghost of white's stone.
    const Image ghost = shot("ghost");
    EXPECT_TRUE(LooksGhostly(ghost, b, "D5"));

    // After E4: the black stone at E5 is gone, E4 is white and ringed dark, the other
    // stones are where they were played.
    const Image capture = shot("capture");
    EXPECT_EQ(OffCentre(capture, b, "E5"), wood);
    EXPECT_EQ(capture.At(b.X("E4"), b.Y("E4")), whiteCentre);
    EXPECT_TRUE(AnyDarkOnRing(capture, b, "E4", r / 4, r / 2));
    for (const char* p : {"D5", "F5", "E6"}) {
        EXPECT_EQ(capture.At(b.X(p), b.Y(p)), whiteCentre) << p;
    }
    for (const char* p : {"C3", "C7", "G7"}) {
        EXPECT_EQ(capture.At(b.X(p), b.Y(p)), blackCentre) << p;
    }
    EXPECT_FALSE(AnyDarkOnRing(capture, b, "D5", r / 4, r / 2));

    // A click on the taken D5 is refused before anything is sent: the board is as it was.
    const Image refused = shot("refused");
    const WRect area = b.g.Area();
    int changed = 0;
    for (int y = area.y; y < area.y + area.h; ++y) {
        for (int x = area.x; x < area.x + area.w; ++x) {
            changed += refused.At(x, y) != capture.At(x, y);
        }
    }
    EXPECT_EQ(changed, 0);

    // Scoring with C3 marked dead: C3 shows as a ghost, E5 (surrounded by white) is shaded
    // as white's area, the open board touches both sides and stays unshaded.
    const Image scoring = shot("scoring");
    EXPECT_TRUE(LooksGhostly(scoring, b, "C3"));
    EXPECT_EQ(scoring.At(b.X("E5"), b.Y("E5")), Rgb(vexo::board::kWhiteAreaColour));
    EXPECT_EQ(OffCentre(scoring, b, "A1"), wood);
    EXPECT_EQ(scoring.At(b.X("C7"), b.Y("C7")), blackCentre);
}

}  // namespace

namespace {

// The lobby as it fills: the empty list, alice's table appearing while bob watches the
// list, chosen with the arrows (the row lights up) and joined with Enter.
TEST(BoardGame, LobbyListFillsAndJoinsWithTheKeys) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("lobby-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("lobby-server.log"));
    const std::string out = Temp("lobby-shots"), boardLog = Temp("lobby-board.log");
    ChildProcess board(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob", "--headless",
         "--script", kData + "lobby.script", "--out", out, "--font", vexo::testing::kTestFontPath,
         "--report", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)},
        boardLog);
    // alice opens her table once bob has shown the empty list.
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(boardLog).find("lobby 0") != std::string::npos;
    })) << ReadAll(boardLog);
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                     Temp("lobby-cli.log"), kData + "lobby_alice.txt");
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(Temp("lobby-cli.log"));
    ASSERT_EQ(cli.Wait(), 0) << ReadAll(Temp("lobby-cli.log"));

    const WRect area = ScreenLayout::For(kWidth, kHeight).board;
    const int rowY = area.y + vexo::board::LobbyLayout::For(area.w, area.h).rows.y +
                     std::max(20, area.h / (vexo::board::kLobbyRows + 1)) / 2;
    auto firstRow = [&](const char* name) {
        Image img;
        EXPECT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
        return img.width == kWidth ? img.At(area.x + 12, rowY) : 0u;
    };
    EXPECT_EQ(firstRow("empty"), 0xFFFFFFu);
    EXPECT_EQ(firstRow("one"), 0xFFFFFFu);                                 // listed, not chosen yet
    EXPECT_EQ(firstRow("chosen"), vexo::widgets::DefaultTheme().pressed);  // a chosen control's
    // The one and chosen pictures differ from the empty one in the first row's text.
    Image empty, one;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/empty.png", &empty));
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/one.png", &one));
    int differ = 0;
    for (int x = area.x; x < area.x + area.w; ++x) {
        differ += empty.At(x, rowY) != one.At(x, rowY);
    }
    EXPECT_GT(differ, 0);
    // Joined: a board of alice's 13 lines, its centre a star point (a dot beside the
    // crossing, where the point next to it has wood).
    Image joined;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/joined.png", &joined));
    const BoardGeometry g(area, 13);
    EXPECT_NE(joined.At(g.PixelX(6) + 2, g.PixelY(6) + 2), Rgb(vexo::board::kWoodColour));
    EXPECT_EQ(joined.At(g.PixelX(5) + 2, g.PixelY(6) + 2), Rgb(vexo::board::kWoodColour));
    EXPECT_EQ(OffCentre(joined, Board{}, "A1"), Rgb(vexo::board::kWoodColour));
}

}  // namespace

namespace {

// The lobby's animations on the manual clock: alice's table slides into bob's list and,
// when she leaves, out of it (pictures mid-slide and after); the Join icon of the bar
// bounces under the mouse, and a click on it asks alice to join.
TEST(BoardGame, LobbyItemsSlideAndTheBarActs) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("slide-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("slide-server.log"));
    const WRect area = ScreenLayout::For(kWidth, kHeight).board;
    const vexo::board::LobbyLayout lobby = vexo::board::LobbyLayout::For(area.w, area.h);
    // The bar's icons, in order New, Join, Watch, Refresh, Quit (gaps of 10 pixels).
    auto icon = [&](int i) {
        return WPoint(area.x + lobby.bar.x + 10 + i * (lobby.icon.w + 10) + lobby.icon.w / 2,
                      area.y + lobby.bar.y + 10 + lobby.icon.h / 2);
    };
    const WPoint join = icon(1);
    const std::string at = std::to_string(join.x) + " " + std::to_string(join.y);
    const std::string script = Temp("slide.script");
    std::ofstream(script) << "wait-event lobby\nshot empty\nwait-event lobby\n"
                             "tick 320\nshot slide-in\ntick 800\nshot listed\n"
                             "move "
                          << (area.x + 40) << " " << (area.y + lobby.rows.y + 20)
                          << "\nshot hover\nkey Down\nmove " << at
                          << "\ntick 240\nshot bounce\ntick 800\nshot rest\n"
                             "click "
                          << at
                          << "\nwait-event lobby 20000\ntick 80\nshot slide-out\n"
                             "tick 800\nshot closed\n";
    const std::string out = Temp("slide-shots"), boardLog = Temp("slide-board.log");
    ChildProcess board(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob", "--headless",
         "--script", script, "--out", out, "--font", vexo::testing::kTestFontPath, "--report",
         "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)},
        boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(boardLog).find("lobby 0") != std::string::npos;
    })) << ReadAll(boardLog);
    const std::string cliLog = Temp("slide-cli.log");
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)}, cliLog,
                     kData + "lobby_open_close.txt");
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(cliLog);
    ASSERT_EQ(cli.Wait(), 0) << ReadAll(cliLog);
    // The click on Join acted: alice heard bob's request.
    EXPECT_NE(ReadAll(cliLog).find("asks to join"), std::string::npos) << ReadAll(cliLog);

    auto shot = [&](const char* name) {
        Image img;
        EXPECT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
        EXPECT_EQ(img.width, kWidth) << name;
        return img;
    };
    const int rowY = area.y + vexo::board::LobbyLayout::For(area.w, area.h).rows.y +
                     std::max(20, area.h / (vexo::board::kLobbyRows + 1)) / 2;
    const int left = area.x + 8 + 4, right = area.x + lobby.rows.x + lobby.rows.w - 4;
    const uint32_t listColour = Rgb(0xF4F0EC), row = 0xFFFFFF,
                   chosen = vexo::widgets::DefaultTheme().pressed;
    // Mid-slide the first row is the list's colour at its left and the item's at its
    // right (the table slides out chosen); after the slide the item fills the row.
    const struct {
        const char* name;
        uint32_t colour;
    } mids[] = {{"slide-in", row}, {"slide-out", chosen}};
    for (const auto& mid : mids) {
        const Image img = shot(mid.name);
        EXPECT_EQ(img.At(left, rowY), listColour) << mid.name;
        EXPECT_EQ(img.At(right, rowY), mid.colour) << mid.name;
    }
    const Image empty = shot("empty"), listed = shot("listed"), closed = shot("closed");
    EXPECT_EQ(listed.At(left, rowY), row);
    // The hover mask tints the item under the mouse, and goes when the mouse leaves the
    // list (it is on the bar when the table is chosen).
    EXPECT_NE(shot("hover").At(left, rowY), row);
    EXPECT_EQ(shot("rest").At(left, rowY), chosen);
    // With alice's table gone the list is as it was at first (the line saying there are
    // no tables has slid back).
    int differ = 0, text = 0;
    for (int y = area.y + 8; y < area.y + lobby.list.h; ++y) {
        for (int x = area.x + 8; x < area.x + area.w - 8; ++x) {
            differ += closed.At(x, y) != empty.At(x, y);
            text += listed.At(x, y) != empty.At(x, y);
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(text, 0);
    // The bounce: the Join icon's column differs from its picture at rest, the Quit
    // icon's does not.
    const Image bounce = shot("bounce"), rest = shot("rest");
    auto column = [&](int i) {
        const WPoint c = icon(i);
        int n = 0;
        for (int y = area.y + lobby.bar.y; y < area.y + lobby.bar.y + lobby.bar.h; ++y) {
            for (int x = c.x - lobby.icon.w / 2; x < c.x + lobby.icon.w / 2; ++x) {
                n += bounce.At(x, y) != rest.At(x, y);
            }
        }
        return n;
    };
    EXPECT_GT(column(1), 0);
    EXPECT_EQ(column(4), 0);
}

}  // namespace

namespace {

// Clicks on points that lie where the lobby's (hidden) action bar would be play moves: Q3
// is over the bar's Quit icon, E1 over its Watch icon, in the default window.
TEST(BoardGame, ClicksOverTheHiddenLobbyBarPlayMoves) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("hidden-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("hidden-server.log"));
    const std::string cliLog = Temp("hidden-cli.log"), boardLog = Temp("hidden-board.log");
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)}, cliLog,
                     kData + "hidden_bar_alice.txt");
    std::string tableNo;
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        std::smatch table;
        const std::string log = ReadAll(cliLog);
        if (!std::regex_search(log, table, std::regex("table ([0-9]+) created"))) {
            return false;
        }
        tableNo = table[1].str();
        return true;
    }));
    const std::string out = Temp("hidden-shots");
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", tableNo, "--headless", "--script", kData + "hidden_bar.script",
                        "--out", out, "--font", vexo::testing::kTestFontPath},
                       boardLog);
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(cliLog);
    cli.Wait();
    const std::string log = ReadAll(cliLog);
    EXPECT_NE(log.find("white plays Q3"), std::string::npos) << log;
    EXPECT_NE(log.find("white plays E1"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(boardLog).find("watching"), std::string::npos) << ReadAll(boardLog);
    Image img;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/played.png", &img));
    const BoardGeometry g(ScreenLayout::For(1024, 720).board, 19);
    EXPECT_EQ(img.At(g.PixelX(15), g.PixelY(16)), vexo::board::kWhiteStoneCentre);  // Q3
    EXPECT_EQ(img.At(g.PixelX(4), g.PixelY(18)), vexo::board::kWhiteStoneCentre);   // E1
}

}  // namespace

namespace {

// Buttons act on release inside them, Resign and Leave ask first; leaving a game in
// progress loses it, and the next player at that table starts a fresh game.
TEST(BoardGame, LeavingAGameAsksLosesItAndTheTableStartsAfresh) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("leave-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("leave-server.log"));
    const std::string aliceLog = Temp("leave-alice.log"), boardLog = Temp("leave-board.log");
    ChildProcess alice(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                       aliceLog, kData + "leave_alice.txt");
    std::string tableNo;
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        std::smatch table;
        const std::string log = ReadAll(aliceLog);
        if (!std::regex_search(log, table, std::regex("table ([0-9]+) created"))) {
            return false;
        }
        tableNo = table[1].str();
        return true;
    }));
    const std::string out = Temp("leave-shots");
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", tableNo, "--headless", "--script", kData + "leave.script",
                        "--out", out, "--font", vexo::testing::kTestFontPath, "--size",
                        std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                       boardLog);
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(aliceLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(aliceLog).find("black wins by resignation") != std::string::npos;
    })) << ReadAll(aliceLog);
    std::string carolScript = ReadAll(kData + "leave_carol.txt");
    carolScript = std::regex_replace(carolScript, std::regex("@TABLE@"), tableNo);
    std::ofstream(Temp("leave_carol.txt")) << carolScript;
    const std::string carolLog = Temp("leave-carol.log");
    ChildProcess carol(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                       carolLog, Temp("leave_carol.txt"));
    EXPECT_EQ(carol.Wait(), 0) << ReadAll(carolLog);
    EXPECT_EQ(alice.Wait(), 0) << ReadAll(aliceLog);
    // Bob's click on D5 was played once; dragging off Resign did nothing.
    const std::string log = ReadAll(aliceLog);
    EXPECT_NE(log.find("white plays D5"), std::string::npos) << log;
    EXPECT_NE(log.find("Leave the game? It counts as a loss"), std::string::npos) << log;
    // Carol's game is fresh: alice's D5 and carol's E5 (black's stone of the first game)
    // are both played, and the record holds nothing of bob's game.
    const std::string c = ReadAll(carolLog);
    EXPECT_NE(c.find("you play white"), std::string::npos) << c;
    EXPECT_NE(c.find("black plays D5"), std::string::npos) << c;
    EXPECT_NE(c.find("white plays E5"), std::string::npos) << c;
    EXPECT_EQ(c.find("already taken"), std::string::npos) << c;

    auto shot = [&](const char* name) {
        Image img;
        EXPECT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
        return img;
    };
    const WRect bar = ScreenLayout::For(kWidth, kHeight).bar;
    auto barDiffers = [&](const Image& a, const Image& b) {
        int n = 0;
        for (int y = bar.y; y < bar.y + bar.h; ++y) {
            for (int x = bar.x; x < bar.x + bar.w; ++x) {
                n += a.At(x, y) != b.At(x, y);
            }
        }
        return n;
    };
    const Image dragged = shot("dragged-off"), ask = shot("ask-resign"), kept = shot("kept");
    EXPECT_EQ(barDiffers(dragged, kept), 0);           // both the game's buttons
    EXPECT_GT(barDiffers(dragged, ask), 0);            // the question's answers
    EXPECT_GT(barDiffers(ask, shot("ask-leave")), 0);  // "Resign" and "Leave"
    EXPECT_GT(barDiffers(kept, shot("ask-quit")), 0);
}

}  // namespace

namespace {

// The opponent resigns and leaves at once: the finished board stays up with its result
// in a panel, Leave and Save, and Save writes the game.
TEST(BoardGame, TheFinishedGameStaysWhenTheOpponentLeaves) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("over-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("over-server.log"));
    const std::string aliceLog = Temp("over-alice.log"), boardLog = Temp("over-board.log");
    ChildProcess alice(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                       aliceLog, kData + "over_alice.txt");
    std::string tableNo;
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        std::smatch table;
        const std::string log = ReadAll(aliceLog);
        if (!std::regex_search(log, table, std::regex("table ([0-9]+) created"))) {
            return false;
        }
        tableNo = table[1].str();
        return true;
    }));
    const std::string out = Temp("over-shots"), sgf = Temp("over.sgf");
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", tableNo, "--headless", "--script", kData + "over.script", "--out",
                        out, "--sgf", sgf, "--font", vexo::testing::kTestFontPath, "--size",
                        std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                       boardLog);
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(aliceLog);
    EXPECT_EQ(alice.Wait(), 0) << ReadAll(aliceLog);
    const std::string record = ReadAll(sgf);
    EXPECT_NE(record.find(";B[ee];W[de]"), std::string::npos) << record;
    EXPECT_NE(record.find("RE[W+R]"), std::string::npos) << record;
    Image img;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/over.png", &img));
    Board b;
    // The result's panel over the top margin, the final stones in sight.
    const WRect area = ScreenLayout::For(kWidth, kHeight).board;
    EXPECT_EQ(img.At(area.x + area.w / 2 + 120, area.y + 4), Rgb(0xF0FAFF));
    EXPECT_EQ(img.At(b.X("E5"), b.Y("E5")), vexo::board::kBlackStoneCentre);
    EXPECT_EQ(img.At(b.X("D5"), b.Y("D5")), vexo::board::kWhiteStoneCentre);
}

}  // namespace

namespace {

// The table's empty board is drawn for its owner under a request to join, and for a
// watcher of the table while nobody plays there yet.
TEST(BoardGame, AnEmptyTableShowsItsEmptyBoard) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("empty-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("empty-server.log"));
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string bobLog = Temp("empty-bob.log"), carolLog = Temp("empty-carol.log");
    const std::string bobOut = Temp("empty-bob"), carolOut = Temp("empty-carol");
    ChildProcess bob(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob", "--create", "9",
         "--headless", "--script", kData + "offer_owner.script", "--out", bobOut, "--font",
         vexo::testing::kTestFontPath, "--report", "--size", size},
        bobLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(bobLog).find("lobby 1") != std::string::npos;
    })) << ReadAll(bobLog);
    // carol chooses the table in her lobby and clicks Watch in the bar.
    const WRect area = ScreenLayout::For(kWidth, kHeight).board;
    const vexo::board::LobbyLayout lobby = vexo::board::LobbyLayout::For(area.w, area.h);
    const int watchX = area.x + lobby.bar.x + 10 + 2 * (lobby.icon.w + 10) + lobby.icon.w / 2;
    const int watchY = area.y + lobby.bar.y + 10 + lobby.icon.h / 2;
    const std::string script = Temp("empty-carol.script");
    std::ofstream(script) << "wait-event lobby\nkey Down\ntick 800\nclick " << watchX << " "
                          << watchY << "\nwait-event watch\ntick 800\nshot watch\n";
    ChildProcess carol(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "carol",
                        "--headless", "--script", script, "--out", carolOut, "--font",
                        vexo::testing::kTestFontPath, "--size", size},
                       carolLog);
    ASSERT_EQ(carol.Wait(), 0) << ReadAll(carolLog);
    ChildProcess alice(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                       Temp("empty-alice.log"), kData + "offer_alice.txt");
    ASSERT_EQ(bob.Wait(), 0) << ReadAll(bobLog) << ReadAll(Temp("empty-alice.log"));
    EXPECT_EQ(alice.Wait(), 0) << ReadAll(Temp("empty-alice.log"));
    const BoardGeometry g(area, 9);
    for (const std::string& shotPath : {bobOut + "/offer.png", carolOut + "/watch.png"}) {
        Image img;
        ASSERT_TRUE(vexo::testing::ReadPngFile(shotPath, &img)) << shotPath;
        // A grid line crosses the centre row; the point beside it, off the line, is wood.
        const uint32_t wood = Rgb(vexo::board::kWoodColour);
        EXPECT_NE(img.At(g.PixelX(4), g.PixelY(4) - g.Cell() / 3), wood) << shotPath;
        EXPECT_EQ(img.At(g.PixelX(4) + g.Cell() / 3, g.PixelY(4) - g.Cell() / 3), wood) << shotPath;
    }
}

}  // namespace

namespace {

// A window killed mid-game (kill -9) and started again takes its seat back: the token is
// kept in a private file under $XDG_STATE_HOME/vexo/, and removed when the game ends.
TEST(BoardGame, ARestartedWindowReclaimsItsSeat) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("reclaim-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("reclaim-server.log"));
    const std::string state = Temp("reclaim-state");
    const std::vector<std::string> env{"XDG_STATE_HOME=" + state};
    const std::string aliceLog = Temp("reclaim-alice.log");
    ChildProcess alice(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                       aliceLog, kData + "reclaim_alice.txt", env);
    std::string tableNo;
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        std::smatch table;
        const std::string log = ReadAll(aliceLog);
        if (!std::regex_search(log, table, std::regex("table ([0-9]+) created"))) {
            return false;
        }
        tableNo = table[1].str();
        return true;
    }));
    const std::string out = Temp("reclaim-shots");
    auto bob = [&](const char* script, const char* log) {
        return std::make_unique<ChildProcess>(
            VEXO_BOARD_PATH,
            std::vector<std::string>{"--host", "127.0.0.1", "--port", std::to_string(port),
                                     "--name", "bob", "--join", tableNo, "--headless", "--script",
                                     kData + script, "--out", out, "--font",
                                     vexo::testing::kTestFontPath, "--size",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight)},
            Temp(log), "/dev/null", env);
    };
    auto first = bob("reclaim_first.script", "reclaim-bob1.log");
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(aliceLog).find("black plays C3") != std::string::npos;
    })) << ReadAll(aliceLog)
        << ReadAll(Temp("reclaim-bob1.log"));
    const std::string dir = state + "/vexo";
    // bob's token files (alice, who shares the folder, has her own).
    auto tokenFiles = [&] {
        std::vector<std::string> files;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() > 7 && name.substr(name.size() - 7) == "-626f62") {  // bob
                    files.push_back(dir + "/" + name);
                }
            }
            closedir(d);
        }
        return files;
    };
    ASSERT_EQ(tokenFiles().size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(tokenFiles()[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, off_t(vexo::game::kSeatTokenBytes));
    first->Signal(SIGKILL);
    first->Wait();
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(aliceLog).find("seat is kept") != std::string::npos;
    })) << ReadAll(aliceLog);
    auto again = bob("reclaim_again.script", "reclaim-bob2.log");
    ASSERT_EQ(again->Wait(), 0) << ReadAll(Temp("reclaim-bob2.log")) << ReadAll(aliceLog);
    EXPECT_EQ(alice.Wait(), 0) << ReadAll(aliceLog);
    const std::string log = ReadAll(aliceLog);
    EXPECT_NE(log.find("your opponent is back"), std::string::npos) << log;
    EXPECT_NE(log.find("white plays F5"), std::string::npos) << log;
    EXPECT_EQ(log.find("is full"), std::string::npos) << log;
    EXPECT_TRUE(tokenFiles().empty());  // the game ended
    // The position came back: E5, D5 and C3 are on the board bob sees again.
    Image img;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/back.png", &img));
    Board b;
    EXPECT_EQ(img.At(b.X("E5"), b.Y("E5")), vexo::board::kBlackStoneCentre);
    EXPECT_EQ(img.At(b.X("C3"), b.Y("C3")), vexo::board::kBlackStoneCentre);
    EXPECT_EQ(img.At(b.X("D5"), b.Y("D5")), vexo::board::kWhiteStoneCentre);
}

}  // namespace

namespace {

// New's form in the lobby: labelled fields preset from the command line (--side, --komi),
// 9/13/19 one click away, any size, any half point of komi, main time, byo-yomi periods
// and their length; New opens the table with those terms, which the joiner hears.
TEST(BoardGame, TheNewGameFormOpensATableWithItsTerms) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("form-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("form-server.log"));
    const WRect area = ScreenLayout::For(kWidth, kHeight).board;
    const vexo::board::LobbyLayout lobby = vexo::board::LobbyLayout::For(area.w, area.h);
    const int newX = area.x + lobby.bar.x + 10 + lobby.icon.w / 2;
    const int newY = area.y + lobby.bar.y + 10 + lobby.icon.h / 2;
    // The form's seven buttons by their captions; a stepper's left half steps down, its
    // right half up, 9 | 13 | 19 by its thirds.
    const std::string script = Temp("form.script");
    std::ofstream(script) << "wait-event lobby\nshot preset\nclick-button 9 | 13 | 19 right\n"
                             "click-button 9 lines left\nclick-button Black\n"
                             "click-button Komi right\nclick-button Komi right\n"
                             "click-button Komi left\nclick-button Main right\n"
                             "click-button Byo-yomi right\nclick-button Byo-yomi right\n"
                             "click-button Byo-yomi right\nclick-button Length right\n"
                             "shot form\nclick "
                          << newX << " " << newY
                          << "\nwait-event offer 20000\nclick-button Accept\nwait-event start\n";
    const std::string boardLog = Temp("form-board.log"), out = Temp("form-shots");
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host",
                        "127.0.0.1",
                        "--port",
                        std::to_string(port),
                        "--name",
                        "bob",
                        "--side",
                        "black",
                        "--komi",
                        "0.5",
                        "--headless",
                        "--script",
                        script,
                        "--out",
                        out,
                        "--font",
                        vexo::testing::kTestFontPath,
                        "--report",
                        "--size",
                        std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                       boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(boardLog).find("lobby 1") != std::string::npos;
    })) << ReadAll(boardLog);
    const std::string aliceLog = Temp("form-alice.log");
    ChildProcess alice(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                       aliceLog, kData + "form_alice.txt");
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(aliceLog);
    EXPECT_EQ(alice.Wait(), 0) << ReadAll(aliceLog);
    // 19, one line less, white for bob, komi 0.5 + 1 - 0.5, 5 minutes and 3 periods of
    // 30 + 10 seconds.
    const std::string log = ReadAll(aliceLog);
    EXPECT_NE(log.find("asked to join table 2 (18 lines, komi 1, 5:00 main time, 3 x 40 s "
                       "byo-yomi; you would play black)"),
              std::string::npos)
        << log;
    Image preset, form;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/preset.png", &preset));
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/form.png", &form));
}

}  // namespace

namespace {

// With no server on its port the window opens all the same and says why; the address
// field takes the right port and Retry connects (the lobby comes).
TEST(BoardGame, WithoutAServerTheWindowSaysWhyAndRetries) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("retry-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("retry-server.log"));
    const std::string script = Temp("retry.script"), out = Temp("retry-shots");
    // The field holds 127.0.0.1:1; one Backspace leaves "127.0.0.1:".
    std::ofstream(script)
        << "tick 100\nshot offline\nkey Backspace\ntype " << port
        << "\nshot typed\nclick-button Retry\nwait-event lobby 20000\nshot lobby\n";
    const std::string boardLog = Temp("retry-board.log");
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", "1", "--name", "bob", "--headless",
                        "--script", script, "--out", out, "--font", vexo::testing::kTestFontPath,
                        "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                       boardLog);
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog);
    EXPECT_NE(ReadAll(boardLog).find("the connection was refused"), std::string::npos)
        << ReadAll(boardLog);
    EXPECT_NE(ReadAll(Temp("retry-server.log")).find("connect: \"bob\""), std::string::npos);
    Image offline, lobby;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/offline.png", &offline));
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/lobby.png", &lobby));
    // The reason in red on the message line.
    const WRect message = ScreenLayout::For(kWidth, kHeight).message;
    int red = 0;
    for (int x = 0; x < kWidth; ++x) {
        const uint32_t v = offline.At(x, message.y + message.h / 2);
        red += (v >> 16 & 0xFF) > 0x90 && (v >> 8 & 0xFF) < 0x40 && (v & 0xFF) < 0x40;
    }
    EXPECT_GT(red, 0);
}

}  // namespace

namespace {

// A table joined while its lobby item is still sliding in: when the game starts, nothing
// of the lobby is drawn over the board (the board's top right corner is wood).
TEST(BoardGame, NoLobbyItemStaysOverTheBoard) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("stale-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("stale-server.log"));
    const std::string out = Temp("stale-shots"), boardLog = Temp("stale-board.log");
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--headless", "--script", kData + "lobby_stale.script", "--out", out,
                        "--font", vexo::testing::kTestFontPath, "--report", "--size",
                        std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                       boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(boardLog).find("lobby 0") != std::string::npos;
    })) << ReadAll(boardLog);
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                     Temp("stale-cli.log"), kData + "lobby_alice.txt");
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(Temp("stale-cli.log"));
    cli.Wait();
    const WRect area = ScreenLayout::For(kWidth, kHeight).board;
    const uint32_t wood = Rgb(vexo::board::kWoodColour);
    for (const char* name : {"started", "later"}) {
        Image img;
        ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
        int notWood = 0;
        for (int y = area.y + 2; y < area.y + 20; ++y) {
            for (int x = area.x + area.w - 25; x < area.x + area.w - 2; ++x) {
                notWood += img.At(x, y) != wood;
            }
        }
        EXPECT_EQ(notWood, 0) << name;
    }
}

}  // namespace

namespace {

// vexo-cli killed mid-game and started again: its hello takes the kept seat back.
TEST(BoardGame, ARestartedCliReclaimsItsSeat) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("clireclaim-server.log"));
    ASSERT_NE(port, 0);
    const std::vector<std::string> env{"XDG_STATE_HOME=" + Temp("clireclaim-state")};
    const std::vector<std::string> at{"--host", "127.0.0.1", "--port", std::to_string(port)};
    const std::string aliceLog = Temp("clireclaim-alice.log");
    ChildProcess alice(VEXO_CLI_PATH, at, aliceLog, kData + "reclaim_cli_alice.txt", env);
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadAll(aliceLog).find("table 2 created") != std::string::npos; }));
    auto first = std::make_unique<ChildProcess>(VEXO_CLI_PATH, at, Temp("clireclaim-bob1.log"),
                                                kData + "reclaim_cli_bob1.txt", env);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(aliceLog).find("black plays C3") != std::string::npos;
    })) << ReadAll(aliceLog)
        << ReadAll(Temp("clireclaim-bob1.log"));
    first->Signal(SIGKILL);
    first->Wait();
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadAll(aliceLog).find("seat is kept") != std::string::npos; }));
    ChildProcess again(VEXO_CLI_PATH, at, Temp("clireclaim-bob2.log"),
                       kData + "reclaim_cli_bob2.txt", env);
    EXPECT_EQ(again.Wait(), 0) << ReadAll(Temp("clireclaim-bob2.log"));
    EXPECT_EQ(alice.Wait(), 0) << ReadAll(aliceLog);
    EXPECT_NE(ReadAll(Temp("clireclaim-bob2.log"))
                  .find("reconnected: the seat kept from the last run is yours again"),
              std::string::npos)
        << ReadAll(Temp("clireclaim-bob2.log"));
    EXPECT_NE(ReadAll(aliceLog).find("white plays F5"), std::string::npos) << ReadAll(aliceLog);
}

}  // namespace

namespace {

// The owner of a finished game leaves it and opens a new table of the same size: the new
// board is empty (nothing of the last game's stones or last-move mark) and E5 is
// played again.
TEST(BoardGame, ANewTableAfterAFinishedGameStartsEmpty) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("again-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("again-server.log"));
    const WRect area = ScreenLayout::For(kWidth, kHeight).board;
    const vexo::board::LobbyLayout lobby = vexo::board::LobbyLayout::For(area.w, area.h);
    const std::string newIcon = std::to_string(area.x + lobby.bar.x + 10 + lobby.icon.w / 2) + " " +
                                std::to_string(area.y + lobby.bar.y + 10 + lobby.icon.h / 2);
    const std::string script = Temp("again.script");
    std::ofstream(script) << std::regex_replace(ReadAll(kData + "again.script"),
                                                std::regex("@NEW@"), newIcon);
    const std::string boardLog = Temp("again-board.log"), out = Temp("again-shots");
    ChildProcess board(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob", "--create", "9",
         "--headless", "--script", script, "--out", out, "--font", vexo::testing::kTestFontPath,
         "--report", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)},
        boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(boardLog).find("lobby 1") != std::string::npos;
    })) << ReadAll(boardLog);
    const std::string aliceLog = Temp("again-alice.log");
    ChildProcess alice(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                       aliceLog, kData + "again_alice.txt");
    ASSERT_EQ(board.Wait(), 0) << ReadAll(boardLog) << ReadAll(aliceLog);
    EXPECT_EQ(alice.Wait(), 0) << ReadAll(aliceLog);
    const std::string log = ReadAll(aliceLog);
    const size_t first = log.find("black plays E5");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("black plays E5", first + 1), std::string::npos) << log;
    EXPECT_EQ(ReadAll(boardLog).find("already taken"), std::string::npos) << ReadAll(boardLog);
    Image img;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/fresh.png", &img));
    Board b;
    const uint32_t wood = Rgb(vexo::board::kWoodColour);
    EXPECT_EQ(OffCentre(img, b, "E5"), wood);
    EXPECT_EQ(OffCentre(img, b, "D5"), wood);
}

}  // namespace

namespace {

// Mistakes on the command line and in the script are refused with status 2 before any
// connection is tried; a server that is not there ends the run with status 1.
TEST(BoardGame, RefusesBadRuns) {
    const std::string bad = Temp("bad.script");
    std::ofstream(bad) << "click 10 10\njump 3 4\n";
    const std::string out = Temp("bad-out"), script = kData + "white.script";
    // With nobody on the port the window waits for Retry; this script gives up at once.
    const std::string quick = Temp("quick.script");
    std::ofstream(quick) << "wait-event start 200\n";
    const std::string at = " --host 127.0.0.1 --port 1 --name bob";
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {" --name bob --headless --script " + script + " --out " + out, 2},  // no host
        {at + " --headless --out " + out, 2},
        {at + " --headless --script " + script, 2},
        {at + " --headless --script /nonexistent --out " + out, 2},
        {at + " --headless --script " + bad + " --out " + out, 2},
        {at + " --side green --headless --script " + script + " --out " + out, 2},
        {at + " --komi lots --headless --script " + script + " --out " + out, 2},
        {at + " --size 10x10 --headless --script " + script + " --out " + out, 2},
        {at + " --create 1 --headless --script " + script + " --out " + out, 2},
        {at + " --headless --script " + quick + " --out " + out, 1},  // nobody on port 1
    };
    for (const Case& c : cases) {
        const std::string cmd = std::string(VEXO_BOARD_PATH) + c.args + " >/dev/null 2>&1";
        const int st = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, c.status) << c.args;
    }
}

}  // namespace
