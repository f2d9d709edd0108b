// vexo-cli against a server that sends nonsense: a game start with an impossible board
// size or side, moves off the board or of no side, a list reply announcing more tables
// than it holds. The program must ignore them, say so, and go on with the real game.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/raw_peers.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"

using namespace vexo::game;

namespace {

// A one-connection server speaking raw frames, with the replies this test needs.
class FakeServer : public vexo::testing::FrameServer {
  public:
    // Waits for the client's next information request (the quiet ones it sends itself).
    bool NextInfoRequest() {
        for (unsigned t = NextType(); t != 0; t = NextType()) {
            if (t == kMsgInfoGame)
                return true;
        }
        return false;
    }
    void InfoNotFound(unsigned id) {
        EVENT_INFO_GAME_RSP_T r{};
        r.type = kMsgInfoGameRsp;
        r.gameId = id;
        r.notFound = 1;
        SendRecord(kMsgInfoGameRsp, r);
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// vexo-cli connected to the fake server, reading `commands`, on a thread of its own.
// However the test ends, the program loses its server and ends too.
class CliRun {
  public:
    CliRun(FakeServer& server, const std::string& commands, const std::string& flags = "")
        : server_(server) {
        std::string tag = std::to_string(::getpid());
        commands_ = ::testing::TempDir() + "cli_hostile_commands_" + tag + ".txt";
        output_ = ::testing::TempDir() + "cli_hostile_output_" + tag + ".txt";
        std::ofstream(commands_) << commands;
        run_ = std::string(VEXO_CLI_PATH) + " --host 127.0.0.1 --port " +
               std::to_string(server.port) + " " + flags + " <" + commands_ + " >" + output_ +
               " 2>&1";
        thread_ = std::thread([this] { status_ = std::system(run_.c_str()); });
    }
    ~CliRun() {
        server_.conn.Shutdown();
        if (thread_.joinable())
            thread_.join();
        std::remove(commands_.c_str());
        std::remove(output_.c_str());
    }
    // Waits for the program to end; its exit status (as std::system gives it).
    int Finish() {
        thread_.join();
        output = ReadFile(output_);
        return status_;
    }
    std::string output;

  private:
    FakeServer& server_;
    std::string commands_, output_, run_;
    int status_ = -1;
    std::thread thread_;
};

}  // namespace

TEST(CliAgainstAServer, NonsenseFromTheServerIsIgnoredAndTheGameGoesOn) {
    FakeServer server;
    ASSERT_NE(server.port, 0u);
    CliRun cli(server, "wait start 10000\n");
    ASSERT_TRUE(server.Accept());
    server.SendRecord(kMsgStartGame,
                      EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 0xFFFFFFFFu});
    server.SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 28});
    server.SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, 7, 9});
    server.SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 9});
    // The start asks for the players' names; the moves come before the answer.
    ASSERT_TRUE(server.NextInfoRequest());
    server.SendRecord(kMsgMoveChessMade, EVENT_MOVE_CHESS_T{11, GO_SIDE_WHITE, 40, 2, 0, 2, 0});
    server.SendRecord(kMsgMoveChessMade, EVENT_MOVE_CHESS_T{11, 7, 3, 3, 0, 2, 0});
    server.SendRecord(kMsgMoveChessMade, EVENT_MOVE_CHESS_T{11, GO_SIDE_BLACK, 2, 2, 0, 2, 0});
    uint8_t list[EVENT_LIST_GAMES_RSP_HDR_T::kWireSize];
    Encode(EVENT_LIST_GAMES_RSP_HDR_T{kMsgListGamesRsp, 1000}, list);
    server.Send(kMsgListGamesRsp, list, sizeof list);
    server.InfoNotFound(2);
    // At the end of its input the client asks once more before it leaves.
    ASSERT_TRUE(server.NextInfoRequest());
    server.InfoNotFound(2);
    int status = cli.Finish();
    const std::string& out = cli.output;
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(ignored a game start with board size 4294967295 and side 2)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("(ignored a game start with board size 28 and side 2)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("(ignored a game start with board size 9 and side 7)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("game 2 starts on 9 lines: you play black"), std::string::npos) << out;
    size_t ignored = out.find("(ignored a move off the board or of no side)");
    ASSERT_NE(ignored, std::string::npos) << out;
    EXPECT_NE(out.find("(ignored a move off the board or of no side)", ignored + 1),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("black plays C7"), std::string::npos) << out;
    EXPECT_NE(out.find("no tables"), std::string::npos) << out;
}

TEST(CliAgainstAServer, ALostConnectionEndsTheWaitAndIsReported) {
    FakeServer server;
    ASSERT_NE(server.port, 0u);
    CliRun cli(server, "wait start 60000\nlist\n");
    ASSERT_TRUE(server.Accept());
    server.conn.Shutdown();
    int status = cli.Finish();
    const std::string& out = cli.output;
    EXPECT_NE(status, 0) << out;  // the wait failed
    EXPECT_NE(out.find("error: wait start: the connection to the server is lost"),
              std::string::npos)
        << out;
    // Reported when it broke, and again for the command that needs it.
    size_t first = out.find("error: the connection to the server is lost");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("error: the connection to the server is lost", first + 1), std::string::npos)
        << out;
    EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
}

// After a lost connection `connect` makes a new one (it used to say "already connected").
TEST(CliAgainstAServer, ConnectsAgainAfterALostConnection) {
    FakeServer server;
    ASSERT_NE(server.port, 0u);
    const std::string again = "connect 127.0.0.1 " + std::to_string(server.port) + "\n";
    CliRun cli(server, "hello ann\nwait start 60000\n" + again + again + "hello bob\nlist\n");
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(server.NextType(), unsigned(kMsgHello));
    server.conn.Shutdown();
    server.conn.Close();
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(server.NextType(), unsigned(kMsgHello));
    // The client asks for extensions this server does not have; its next reply tells it so.
    EXPECT_EQ(server.NextType(), unsigned(kMsgExtHello));
    EXPECT_EQ(server.NextType(), unsigned(kMsgInfoGame));
    server.InfoNotFound(0);
    EXPECT_EQ(server.NextType(), unsigned(kMsgListGames));
    uint8_t list[EVENT_LIST_GAMES_RSP_HDR_T::kWireSize];
    Encode(EVENT_LIST_GAMES_RSP_HDR_T{kMsgListGamesRsp, 0}, list);
    server.Send(kMsgListGamesRsp, list, sizeof list);
    ASSERT_TRUE(server.NextInfoRequest());  // the last question before it leaves
    server.InfoNotFound(0);
    cli.Finish();
    const std::string& out = cli.output;
    const std::string connected = "connected to 127.0.0.1:" + std::to_string(server.port);
    size_t first = out.find(connected);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(connected, first + 1), std::string::npos) << out;
    // The second connect while connected is refused, as before.
    EXPECT_NE(out.find("error: already connected"), std::string::npos) << out;
    EXPECT_NE(out.find("no tables"), std::string::npos) << out;
    EXPECT_NE(out.find("the server speaks only the base protocol"), std::string::npos) << out;
}

TEST(CliAgainstAServer, ANewOpponentAtTheSameTableStartsOnAnEmptyBoard) {
    FakeServer server;
    ASSERT_NE(server.port, 0u);
    CliRun cli(server, "wait start\nwait end\nwait start\n");
    ASSERT_TRUE(server.Accept());
    server.SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 9});
    ASSERT_TRUE(server.NextInfoRequest());
    server.SendRecord(kMsgMoveChessMade, EVENT_MOVE_CHESS_T{11, GO_SIDE_BLACK, 2, 2, 0, 2, 0});
    server.InfoNotFound(2);
    server.SendRecord(kMsgPlayerExit, EVENT_GAME_NOTICE_T{kMsgPlayerExit, 2, 3});
    server.SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 9});
    ASSERT_TRUE(server.NextInfoRequest());
    server.InfoNotFound(2);
    ASSERT_TRUE(server.NextInfoRequest());  // before it leaves
    server.InfoNotFound(2);
    EXPECT_EQ(cli.Finish(), 0) << cli.output;
    EXPECT_NE(cli.output.find("the game is abandoned"), std::string::npos) << cli.output;
    // The second start draws an empty board: C7 is free again.
    const size_t second = cli.output.rfind("game 2 starts on 9 lines: you play black");
    ASSERT_NE(second, std::string::npos) << cli.output;
    EXPECT_NE(second, cli.output.find("game 2 starts on 9 lines: you play black")) << cli.output;
    EXPECT_NE(cli.output.find(" 7  . . + . .", second), std::string::npos) << cli.output;
}

// Names from the server reach the terminal with visible escapes: no ESC or OSC sequence,
// BEL, C1 control or bidirectional override gets through as itself.
TEST(CliAgainstAServer, OutsideTextReachesTheTerminalEscaped) {
    FakeServer server;
    ASSERT_NE(server.port, 0u);
    CliRun cli(server, "wait offer 10000\n");
    ASSERT_TRUE(server.Accept());
    EVENT_JOIN_GAME_T offer{};
    offer.type = kMsgJoinGame;
    offer.joinerSide = GO_SIDE_WHITE;
    offer.ownerSide = GO_SIDE_BLACK;
    const char name[] =
        "\x1b]0;pwned\x07\x1b[2J\xc2\x9b"
        "31m\xe2\x80\xae"
        "evil\xff";
    std::memcpy(offer.name, name, sizeof name);
    offer.gameId = 2;
    offer.joinerId = 5;
    offer.ownerId = 1;
    server.SendRecord(kMsgJoinGame, offer);
    ASSERT_TRUE(server.NextInfoRequest());  // the last question before it leaves
    server.InfoNotFound(0);
    cli.Finish();
    const std::string& out = cli.output;
    for (const char* raw : {"\x1b", "\x07", "\xc2\x9b", "\xe2\x80\xae", "\xff"})
        EXPECT_EQ(out.find(raw), std::string::npos) << out;
    EXPECT_NE(out.find("\\u{1B}]0;pwned\\u{7}\\u{1B}[2J\\u{9B}31m\\u{202E}evil\\xFF"),
              std::string::npos)
        << out;
}

// A move or pass for another game id does not land on the board shown.
TEST(CliAgainstAServer, MovesForAnotherGameAreIgnored) {
    FakeServer server;
    ASSERT_NE(server.port, 0u);
    CliRun cli(server, "wait start\nwait turn 3000\n");
    ASSERT_TRUE(server.Accept());
    server.SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 9});
    ASSERT_TRUE(server.NextInfoRequest());
    server.InfoNotFound(2);
    server.SendRecord(kMsgMoveChessMade, EVENT_MOVE_CHESS_T{11, GO_SIDE_WHITE, 2, 2, 0, 7, 0});
    server.SendRecord(kMsgPlayerPass, EVENT_PLAYER_PASS_T{kMsgPlayerPass, 0, GO_SIDE_WHITE, 7});
    server.SendRecord(kMsgMoveChessMade, EVENT_MOVE_CHESS_T{11, GO_SIDE_BLACK, 4, 4, 0, 2, 0});
    ASSERT_TRUE(server.NextInfoRequest());  // before it leaves
    server.InfoNotFound(2);
    cli.Finish();
    const std::string& out = cli.output;
    EXPECT_NE(out.find("(ignored a move for game 7, not ours)"), std::string::npos) << out;
    EXPECT_NE(out.find("(ignored a pass for game 7, not ours)"), std::string::npos) << out;
    EXPECT_EQ(out.find("white plays"), std::string::npos) << out;
    EXPECT_NE(out.find("black plays E5"), std::string::npos) << out;
    // No white stone drawn at C7, last move or not.
    EXPECT_EQ(out.find(" 7  . .(O)"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 7  . . O"), std::string::npos) << out;
}

// A message that begins and never ends: the program says so once the frame deadline has
// passed, instead of waiting silently until the server closes.
TEST(CliAgainstAServer, AMessageThatNeverEndsIsGivenUpAtTheDeadline) {
    FakeServer server;
    ASSERT_NE(server.port, 0u);
    CliRun cli(server, "wait start 20000\n", "--frame-timeout-s 1");
    ASSERT_TRUE(server.Accept());
    const auto frame = vexo::testing::Frame(kMsgStartGame, std::vector<unsigned char>(1000, 1));
    server.SendBytes(frame.data(), 56);  // the header's chunk only
    const auto t0 = std::chrono::steady_clock::now();
    cli.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(cli.output.find("the server began a message and sent nothing more of it for 1 s"),
              std::string::npos)
        << cli.output;
    EXPECT_LT(seconds, 10.0);
}
