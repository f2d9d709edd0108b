// vexo-board in a real window on a private X server: clicks on intersections (xdotool)
// play moves that the vexo-cli peer receives, a resize lays the board out again at the
// new size (and clicks land on the new grid), closing the window the way a window
// manager does leaves the table cleanly, a line typed with real key events in the chat
// field goes to the server and comes back, and the mouse wheel scrolls the lobby's list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "board/board_geometry.h"
#include "board/board_screen.h"
#include "board_site.h"
#include "child_process.h"
#include "support/ports.h"
#include "support/wait.h"
#include "xvfb_server.h"

using vexo::board::BoardGeometry;
using vexo::testing::ChildProcess;

bool AskToClose(const std::string& display, unsigned long wid);

namespace {

const std::string kData = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "vexo_board_x11_" + std::to_string(getpid()) + "_" + name;
}

bool Contains(const std::string& path, const std::string& text) {
    return ReadAll(path).find(text) != std::string::npos;
}

int Count(const std::string& path, const std::string& text) {
    const std::string all = ReadAll(path);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
        ++n;
    }
    return n;
}

// Runs a command with the X display set; true when it exits 0.
bool Shell(const std::string& display, const std::string& cmd) {
    const std::string full = "DISPLAY=" + display + " timeout 20 " + cmd + " >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

// The window's id as xdotool finds it by its title.
unsigned long FindWindow(const std::string& display, const std::string& title) {
    const std::string out = Temp("wid");
    if (!Shell(display, "sh -c 'xdotool search --sync --name \"" + title + "\" > " + out + "'")) {
        return 0;
    }
    return std::strtoul(ReadAll(out).c_str(), nullptr, 10);
}

// The board's last reported layout: window size, and the board square.
struct Layout {
    int w = 0, h = 0, x = 0, y = 0, side = 0, text = 13;
};
bool LastLayout(const std::string& log, Layout& l) {
    std::istringstream in(ReadAll(log));
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        Layout n;
        if (std::sscanf(line.c_str(), "layout %d %d board %d %d %d text %d", &n.w, &n.h, &n.x, &n.y,
                        &n.side, &n.text) == 6) {
            l = n;
            found = true;
        }
    }
    return found;
}

bool Click(const std::string& display, unsigned long wid, const Layout& l, unsigned x, unsigned y,
           unsigned n = 9) {
    const BoardGeometry g(WRect(l.x, l.y, l.side, l.side), n);
    return Shell(display, "xdotool mousemove --window " + std::to_string(wid) + " " +
                              std::to_string(g.PixelX(x)) + " " + std::to_string(g.PixelY(y)) +
                              " click 1");
}

TEST(BoardOnX, ClicksPlayResizeRescalesCloseLeaves) {
    vexo::testing::XvfbServer x;
    if (!x.Started()) {
        GTEST_SKIP() << "no X server could be started: " << x.Why();
    }
    const std::string display = x.Display();
    std::unique_ptr<ChildProcess> server;
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const unsigned p = vexo::testing::FreePort();
        server = std::make_unique<ChildProcess>(
            VEXO_SERVER_PATH, std::vector<std::string>{"--port", std::to_string(p), "--db", "none"},
            Temp("server.log"));
        if (vexo::testing::WaitUntil([&] { return Contains(Temp("server.log"), "listening on"); }))
            port = int(p);
    }
    ASSERT_NE(port, 0) << ReadAll(Temp("server.log"));
    const std::string cliLog = Temp("cli.log"), boardLog = Temp("board.log");
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)}, cliLog,
                     kData + "x11_black.txt");
    // The table's number, copied while the log it was found in is alive.
    std::string tableNo;
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        const std::string log = ReadAll(cliLog);
        std::smatch table;
        if (!std::regex_search(log, table, std::regex("table ([0-9]+) created"))) {
            return false;
        }
        tableNo = table[1].str();
        return true;
    }));
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", tableNo, "--size", "1024x700", "--report"},
                       boardLog, "/dev/null", {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"});
    const unsigned long wid = FindWindow(display, "vexo-board: bob");
    ASSERT_NE(wid, 0u) << ReadAll(boardLog);

    // Black plays E5; white's click on D5 reaches the cli.
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(boardLog, "your turn"); }, 20000))
        << ReadAll(boardLog) << ReadAll(cliLog);
    Layout first;
    ASSERT_TRUE(LastLayout(boardLog, first));
    EXPECT_EQ(first.w, 1024);
    ASSERT_TRUE(Click(display, wid, first, 3, 4));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(cliLog, "white plays D5"); }, 20000))
        << ReadAll(cliLog) << ReadAll(boardLog);

    // A larger window: a larger board, and a click on its new grid plays F5.
    ASSERT_TRUE(Shell(display, "xdotool windowsize --sync " + std::to_string(wid) + " 1200 820"));
    Layout second;
    ASSERT_TRUE(vexo::testing::WaitUntil(
        [&] { return LastLayout(boardLog, second) && second.w == 1200; }, 20000))
        << ReadAll(boardLog);
    EXPECT_GT(second.side, first.side);
    ASSERT_TRUE(
        vexo::testing::WaitUntil([&] { return Contains(cliLog, "black plays C3"); }, 20000));
    // The second turn of ours (after black's C3), then the click.
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Count(boardLog, "your turn") == 2; }, 20000))
        << ReadAll(boardLog);
    ASSERT_TRUE(Click(display, wid, second, 5, 4));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(cliLog, "white plays F5"); }, 20000))
        << ReadAll(cliLog);

    // Closing the window leaves the table: the cli hears it, the board exits cleanly.
    ASSERT_TRUE(AskToClose(display, wid));
    EXPECT_EQ(board.Wait(), 0) << ReadAll(boardLog);
    EXPECT_TRUE(vexo::testing::WaitUntil([&] { return Contains(cliLog, "left"); }, 20000))
        << ReadAll(cliLog);
}

// In the default window a 19-line board covers the lobby's hidden action bar: clicks on
// Q3 (over its Quit icon) and E1 (over Watch) play stones; the window stays.
TEST(BoardOnX, ClicksOverTheHiddenLobbyBarPlay) {
    vexo::testing::XvfbServer x;
    if (!x.Started()) {
        GTEST_SKIP() << "no X server could be started: " << x.Why();
    }
    const std::string display = x.Display();
    std::unique_ptr<ChildProcess> server;
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const unsigned p = vexo::testing::FreePort();
        server = std::make_unique<ChildProcess>(
            VEXO_SERVER_PATH, std::vector<std::string>{"--port", std::to_string(p), "--db", "none"},
            Temp("bar-server.log"));
        if (vexo::testing::WaitUntil(
                [&] { return Contains(Temp("bar-server.log"), "listening on"); }))
            port = int(p);
    }
    ASSERT_NE(port, 0);
    const std::string cliLog = Temp("bar-cli.log"), boardLog = Temp("bar-board.log");
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)}, cliLog,
                     kData + "hidden_bar_alice.txt");
    std::string tableNo;
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        const std::string log = ReadAll(cliLog);
        std::smatch table;
        if (!std::regex_search(log, table, std::regex("table ([0-9]+) created"))) {
            return false;
        }
        tableNo = table[1].str();
        return true;
    }));
    ChildProcess board(VEXO_BOARD_PATH,
                       {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob",
                        "--join", tableNo, "--report"},
                       boardLog, "/dev/null", {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"});
    const unsigned long wid = FindWindow(display, "vexo-board: bob");
    ASSERT_NE(wid, 0u) << ReadAll(boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(boardLog, "your turn"); }, 20000))
        << ReadAll(boardLog) << ReadAll(cliLog);
    Layout l;
    ASSERT_TRUE(LastLayout(boardLog, l));
    EXPECT_EQ(l.w, 1024);
    EXPECT_EQ(l.h, 720);
    ASSERT_TRUE(Click(display, wid, l, 15, 16, 19));  // Q3
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(cliLog, "white plays Q3"); }, 20000))
        << ReadAll(cliLog) << ReadAll(boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Count(boardLog, "your turn") == 2; }, 20000))
        << ReadAll(boardLog);
    ASSERT_TRUE(Click(display, wid, l, 4, 18, 19));  // E1
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(cliLog, "white plays E1"); }, 20000))
        << ReadAll(cliLog) << ReadAll(boardLog);
    EXPECT_FALSE(Contains(boardLog, "watching")) << ReadAll(boardLog);
    ASSERT_TRUE(AskToClose(display, wid));
    EXPECT_EQ(board.Wait(), 0) << ReadAll(boardLog);
}

// The lobby's chat pane: a click in its field, a line typed with X key events (xdotool
// type, Return) reaches the server, which sends it back to the window's pane (the board
// reports each pane line) and to alice (vexo-cli) in the lobby.
TEST(BoardOnX, ALineTypedInTheChatFieldComesBack) {
    vexo::testing::XvfbServer x;
    if (!x.Started()) {
        GTEST_SKIP() << "no X server could be started: " << x.Why();
    }
    const std::string display = x.Display();
    std::unique_ptr<ChildProcess> server;
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const unsigned p = vexo::testing::FreePort();
        server = std::make_unique<ChildProcess>(
            VEXO_SERVER_PATH, std::vector<std::string>{"--port", std::to_string(p), "--db", "none"},
            Temp("chat-server.log"));
        if (vexo::testing::WaitUntil(
                [&] { return Contains(Temp("chat-server.log"), "listening on"); }))
            port = int(p);
    }
    ASSERT_NE(port, 0);
    const std::string cliLog = Temp("chat-cli.log"), boardLog = Temp("chat-board.log");
    std::ofstream(Temp("chat-alice.txt")) << "hello alice\nsleep 20000\nquit\n";
    ChildProcess cli(VEXO_CLI_PATH, {"--host", "127.0.0.1", "--port", std::to_string(port)}, cliLog,
                     Temp("chat-alice.txt"));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(cliLog, "registered as alice"); }));
    ChildProcess board(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", std::to_string(port), "--name", "bob", "--report"},
        boardLog, "/dev/null", {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"});
    const unsigned long wid = FindWindow(display, "vexo-board: bob");
    ASSERT_NE(wid, 0u) << ReadAll(boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(boardLog, "lobby "); }, 20000))
        << ReadAll(boardLog);
    Layout l;
    ASSERT_TRUE(LastLayout(boardLog, l));
    const vexo::board::ScreenLayout screen = vexo::board::ScreenLayout::For(l.w, l.h);
    ASSERT_GT(screen.chat.w, 0) << "no chat pane at " << l.w << "x" << l.h;
    const std::string field = std::to_string(screen.chat.x + screen.chat.w / 2) + " " +
                              std::to_string(screen.chat.y + screen.chat.h - 17);
    const std::string w = std::to_string(wid);
    ASSERT_TRUE(Shell(display, "xdotool mousemove --window " + w + " " + field + " click 1"));
    ASSERT_TRUE(Shell(display, "xdotool type --window " + w + " --delay 20 'hi from X, alice'"));
    ASSERT_TRUE(Shell(display, "xdotool key --window " + w + " Return"));
    EXPECT_TRUE(vexo::testing::WaitUntil(
        [&] { return Contains(boardLog, "chat bob (lobby): hi from X, alice"); }, 20000))
        << ReadAll(boardLog);
    EXPECT_TRUE(
        vexo::testing::WaitUntil([&] { return Contains(cliLog, "hi from X, alice"); }, 20000))
        << ReadAll(cliLog);
    ASSERT_TRUE(AskToClose(display, wid));
    EXPECT_EQ(board.Wait(), 0) << ReadAll(boardLog);
}

}  // namespace

namespace {

// The last "lobby scroll TOP" the board reported; -1 before any.
int LastScroll(const std::string& log) {
    std::istringstream in(ReadAll(log));
    std::string line;
    int top = -1;
    while (std::getline(in, line)) {
        std::sscanf(line.c_str(), "lobby scroll %d", &top);
    }
    return top;
}

}  // namespace

// The lobby of a real window with more tables than it shows: the mouse wheel over the
// list scrolls it down (xdotool's button 5) and back to the top (button 4).
TEST(BoardOnX, TheWheelScrollsTheLobbyList) {
    vexo::testing::XvfbServer x;
    if (!x.Started()) {
        GTEST_SKIP() << "no X server could be started: " << x.Why();
    }
    const std::string display = x.Display();
    vexo::testing::BoardSite site("x11_wheel");
    ASSERT_NE(site.port, 0) << site.Log("server");
    std::vector<std::unique_ptr<ChildProcess>> hosts;
    for (int i = 0; i < 14; ++i) {
        const std::string name = "host" + std::to_string(i);
        hosts.push_back(site.Cli(name, "hello " + name + "\ncreate 9 white\nsleep 60000\nquit\n"));
        ASSERT_TRUE(site.Says(name, "created")) << site.Log(name);
    }
    const std::string boardLog = site.Path("board.log");
    ChildProcess board(
        VEXO_BOARD_PATH,
        {"--host", "127.0.0.1", "--port", std::to_string(site.port), "--name", "viewer", "--size",
         "1024x720", "--report"},
        boardLog, "/dev/null",
        {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "XDG_CONFIG_HOME=" + site.Path("conf")});
    const unsigned long wid = FindWindow(display, "vexo-board: viewer");
    ASSERT_NE(wid, 0u) << ReadAll(boardLog);
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return Contains(boardLog, "lobby 14"); }, 20000))
        << ReadAll(boardLog);
    Layout l;
    ASSERT_TRUE(LastLayout(boardLog, l));
    const vexo::board::LobbyLayout lobby = vexo::board::LobbyLayout::For(l.side, l.side, l.text);
    const std::string over = std::to_string(l.x + lobby.rows.x + lobby.rows.w / 2) + " " +
                             std::to_string(l.y + lobby.rows.y + lobby.rows.h / 2);
    const std::string move = "xdotool mousemove --window " + std::to_string(wid) + " " + over;
    ASSERT_TRUE(Shell(display, move + " click --repeat 2 5"));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return LastScroll(boardLog) > 0; }, 20000))
        << ReadAll(boardLog);
    ASSERT_TRUE(Shell(display, move + " click --repeat 4 4"));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] { return LastScroll(boardLog) == 0; }, 20000))
        << ReadAll(boardLog);
    ASSERT_TRUE(AskToClose(display, wid));
    EXPECT_EQ(board.Wait(), 0) << ReadAll(boardLog);
}
