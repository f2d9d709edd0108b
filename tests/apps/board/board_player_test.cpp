// vexo-board in a handicap game against vexo-cli through a real vexo-server, headless: the
// stones stand before white's first move, the opponent's undo requests are answered with
// the window's buttons (one allowed, one refused), and the record has it all.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "test_server.h"

using vexo::board::BoardGeometry;
using vexo::board::ScreenLayout;
using vexo::testing::ChildProcess;
using vexo::testing::Image;

namespace {

const std::string kData = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_board_player_" + std::to_string(getpid()) + "_" + name;
}

int StartServer(std::unique_ptr<ChildProcess>& server, const std::string& log) {
    return vexo::testing::StartTestServer(server, log);
}

}  // namespace

TEST(BoardPlayer, HandicapGameWithAnUndoAllowedAndOneRefused) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("server.log"));
    const std::string sgf = Temp("alice.sgf"), out = Temp("shots");
    std::ofstream(Temp("alice.txt"))
        << std::regex_replace(ReadAll(kData + "undo_alice.txt"), std::regex("@SGF@"), sgf);
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                     Temp("cli.log"), Temp("alice.txt"));
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return ReadAll(Temp("cli.log")).find("table 2 created") != std::string::npos; }));
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", "2", "--headless", "--script", kData + "undo.script", "--out",
                        out, "--font", vexo::testing::kTestFontPath, "--size", "800x720"},
                       Temp("board.log"));
    ASSERT_EQ(board.Wait(), 0) << ReadAll(Temp("board.log")) << ReadAll(Temp("cli.log"));
    ASSERT_EQ(cli.Wait(), 0) << ReadAll(Temp("cli.log"));
    const std::string said = ReadAll(Temp("cli.log"));
    EXPECT_NE(said.find("move 2 is taken back"), std::string::npos) << said;
    EXPECT_NE(said.find("taking back move 2 was declined"), std::string::npos) << said;
    // White's E5 and F5; black's D4 stays, D5 was taken back.
    const std::string record = ReadAll(sgf);
    EXPECT_NE(record.find("HA[2]AB[gc][cg]\n;W[ee];B[df];W[fe]"), std::string::npos) << record;

    const BoardGeometry g(ScreenLayout::For(800, 720).board, 9);
    auto at = [&](const Image& img, unsigned x, unsigned y) {
        return img.At(g.PixelX(x), g.PixelY(y));
    };
    auto shot = [&](const char* name) {
        Image img;
        EXPECT_TRUE(vexo::testing::ReadPngFile(out + "/" + name + ".png", &img)) << name;
        return img;
    };
    const uint32_t black = vexo::board::kBlackStoneCentre, white = vexo::board::kWhiteStoneCentre;
    // The stones before white's first move: G7 and C3.
    const Image handicap = shot("handicap");
    EXPECT_EQ(at(handicap, 6, 2), black);
    EXPECT_EQ(at(handicap, 2, 6), black);
    EXPECT_NE(at(handicap, 4, 4), white);
    // Asked: D5 stands; refused: D5 gone, D4 stands.
    const Image asked = shot("asked"), refused = shot("refused");
    EXPECT_EQ(at(asked, 3, 4), black);
    EXPECT_EQ(at(asked, 4, 4), white);
    EXPECT_NE(at(refused, 3, 4), black);
    EXPECT_EQ(at(refused, 3, 5), black);
}

// The chat pane beside the board: alice's line from vexo-cli shows in it, bob's typed
// line reaches alice, and the field is empty again after Enter.
TEST(BoardPlayer, ChatRoundTripThroughThePane) {
    std::unique_ptr<ChildProcess> server;
    const int port = StartServer(server, Temp("chat-server.log"));
    ASSERT_NE(port, 0) << ReadAll(Temp("chat-server.log"));
    const std::string out = Temp("chat-shots");
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)},
                     Temp("chat-cli.log"), kData + "chat_alice.txt");
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return ReadAll(Temp("chat-cli.log")).find("table 2 created") != std::string::npos;
    }));
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", "2", "--headless", "--script", kData + "chat.script", "--out",
                        out, "--font", vexo::testing::kTestFontPath, "--size", "1280x800"},
                       Temp("chat-board.log"));
    ASSERT_EQ(board.Wait(), 0) << ReadAll(Temp("chat-board.log"));
    ASSERT_EQ(cli.Wait(), 0) << ReadAll(Temp("chat-cli.log"));
    EXPECT_NE(ReadAll(Temp("chat-cli.log")).find("bob: hi alice"), std::string::npos)
        << ReadAll(Temp("chat-cli.log"));
    const ScreenLayout l = ScreenLayout::For(1280, 800);
    ASSERT_GT(l.chat.w, 0);
    // Dark (text) pixels in a rectangle of a picture.
    auto ink = [](const Image& img, int x, int y, int w, int h) {
        int n = 0;
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) {
                n += (img.At(i, j) & 0xFF) < 0x80;
            }
        }
        return n;
    };
    Image heard, sent;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/heard.png", &heard));
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/sent.png", &sent));
    const int lineY = l.chat.y + 4, lineH = 20, lineW = l.chat.w - 8;
    EXPECT_GT(ink(heard, l.chat.x + 4, lineY, lineW, lineH), 50);
    // The field (its caret aside) is empty after Enter.
    EXPECT_LT(ink(sent, l.chat.x + 8, l.chat.y + l.chat.h - 28, l.chat.w - 16, 22), 30);
}

// A server that takes two chat lines a minute: the third line typed in the lobby's pane
// is refused, and the pane says so and when one may write again (about 30 s: a line
// earned back each half minute); a fourth typed before then stays in the field with a
// word why; once the time is up the pane says one may write again.
TEST(BoardPlayer, TheServersChatRateIsExplainedInThePane) {
    std::unique_ptr<ChildProcess> server;
    const int port = vexo::testing::StartTestServer(server, Temp("rate-server.log"),
                                                    {"--db", "none", "--chat-rate", "2"});
    ASSERT_NE(port, 0) << ReadAll(Temp("rate-server.log"));
    const ScreenLayout l = ScreenLayout::For(1280, 800);
    ASSERT_GT(l.chat.w, 0);
    const std::string field =
        std::to_string(l.chat.x + l.chat.w / 2) + " " + std::to_string(l.chat.y + l.chat.h - 17);
    std::ofstream(Temp("rate.script"))
        << "wait-event lobby 10000\ntick 300\nwait-event chat 1000\nclick " << field
        << "\ntype one\nkey Return\nwait-event chat 5000\ntype two\nkey Return\n"
           "wait-event chat 5000\ntype three\nkey Return\nwait-event chat 5000\ntype four\n"
           "key Return\ntick 100\nshot held\ntick 31000\ntick 100\nshot again\n";
    const std::string out = Temp("rate-shots");
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--headless", "--report", "--script", Temp("rate.script"), "--out", out,
                        "--font", vexo::testing::kTestFontPath, "--size", "1280x800"},
                       Temp("rate-board.log"));
    ASSERT_EQ(board.Wait(), 0) << ReadAll(Temp("rate-board.log"));
    const std::string log = ReadAll(Temp("rate-board.log"));
    const size_t refused = log.find(
        "chat Not sent \"three\": the server takes only so many chat "
        "lines a minute (it took 2 lines of yours in the last "
        "minute). You may write again in about 30 s.");
    EXPECT_NE(refused, std::string::npos) << log;
    EXPECT_NE(log.find("chat bob (lobby): two"), std::string::npos) << log;
    EXPECT_NE(log.find("Still too soon for the server: wait 30 s more"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"four\""), std::string::npos) << log << ": held, not sent";
    EXPECT_GT(log.find("chat You may write again."), refused) << log;
    // The pane shows the refusal in red; the held line stays in the field.
    Image held;
    ASSERT_TRUE(vexo::testing::ReadPngFile(out + "/held.png", &held));
    int red = 0, typed = 0;
    for (int y = l.chat.y; y < l.chat.y + l.chat.h - 40; ++y) {
        for (int x = l.chat.x; x < l.chat.x + l.chat.w; ++x) {
            const uint32_t v = held.At(x, y);
            red += ((v >> 16) & 0xFF) > 0x90 && ((v >> 8) & 0xFF) < 0x60 && (v & 0xFF) < 0x60;
        }
    }
    for (int y = l.chat.y + l.chat.h - 28; y < l.chat.y + l.chat.h - 6; ++y) {
        for (int x = l.chat.x + 8; x < l.chat.x + l.chat.w - 8; ++x) {
            typed += (held.At(x, y) & 0xFF) < 0x80;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(typed, 40) << "\"four\" stays in the field";
}
